// Python access to the double attributes of an attribute manager, shared by
// the grid and mesh bindings.
#pragma once

#include <string>
#include <vector>

#include <quarn/basic/attribute_manager.hpp>

namespace quarn {
namespace python {

/// The values of a double attribute, as a list. Throws OpenQuarnException
/// (RuntimeError in Python) if the attribute is missing or not double.
std::vector<double> read_double_attribute(const AttributeManager& manager,
                                          const std::string& name);

/// Creates or overwrites a double attribute from one value per element.
/// Throws ValueError if the count differs from the number of elements.
void write_double_attribute(AttributeManager& manager,
                            const std::string& name,
                            const std::vector<double>& values);

}  // namespace python
}  // namespace quarn
