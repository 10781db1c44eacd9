// Double attributes to and from Python lists.
#include "attribute_bindings.hpp"

#include <pybind11/pybind11.h>

namespace quarn {
namespace python {

std::vector<double> read_double_attribute(const AttributeManager& manager,
                                          const std::string& name) {
    const auto attribute = manager.find_attribute<double>(name);
    std::vector<double> values(manager.nb_elements());
    for (index_t e = 0; e < values.size(); ++e) {
        values[e] = attribute->value(e);
    }
    return values;
}

void write_double_attribute(AttributeManager& manager,
                            const std::string& name,
                            const std::vector<double>& values) {
    if (values.size() != manager.nb_elements()) {
        throw pybind11::value_error(
            "expected " + std::to_string(manager.nb_elements()) +
            " values, got " + std::to_string(values.size()));
    }
    auto attribute =
        manager.find_or_create_attribute<VariableAttribute, double>(name, 0.);
    for (index_t e = 0; e < values.size(); ++e) {
        attribute->set_value(e, values[e]);
    }
}

}  // namespace python
}  // namespace quarn
