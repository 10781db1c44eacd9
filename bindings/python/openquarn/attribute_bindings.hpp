// SPDX-License-Identifier: MIT
// Python access to the attributes of an attribute manager, shared by the
// grid and mesh bindings: double values as lists, and zero-copy views of
// the values through the buffer protocol.
#pragma once

#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include <quarn/basic/attribute_manager.hpp>

namespace quarn {
namespace python {

/// The values of a double attribute, as a list. Throws OpenQuarnException
/// (OpenQuarnError in Python) if the attribute is missing or not double.
std::vector<double> read_double_attribute(const AttributeManager& manager,
                                          const std::string& name);

/// Creates or overwrites a double attribute from one value per element.
/// Throws ValueError if the count differs from the number of elements.
void write_double_attribute(AttributeManager& manager,
                            const std::string& name,
                            const std::vector<double>& values);

/// A memoryview of the values of an attribute of the manager, without a
/// copy: writing to it changes the attribute. The view keeps owner (the
/// Python object of the mesh or grid that holds the manager) and the
/// attribute alive; read_only makes it a read-only view. Throws
/// OpenQuarnException if the attribute is missing, TypeError if its value
/// type has no view (see docs/python.md).
pybind11::memoryview attribute_view(pybind11::object owner,
                                    const AttributeManager& manager,
                                    const std::string& name,
                                    bool read_only = false);

/// Raises BufferError if a view of an attribute of the manager is alive:
/// a call that changes the number of elements would move the values from
/// under it. call names the refused call in the message.
void check_no_attribute_views(const AttributeManager& manager,
                              const char* call);

/// Registers the class of the objects that export the views, and publishes
/// check_no_attribute_views to the other modules as the private capsule
/// "_attribute_views_api" (see common/attribute_views_api.hpp).
void bind_attribute_views(pybind11::module_& module);

}  // namespace python
}  // namespace quarn
