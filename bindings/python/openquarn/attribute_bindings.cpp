// SPDX-License-Identifier: MIT
// Attribute values to and from Python lists, and views of them through the
// buffer protocol.
#include "attribute_bindings.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>

#include <quarn/basic/attribute.hpp>
#include <quarn/geometry/point.hpp>
#include <quarn/geometry/vector.hpp>

#include "../common/attribute_views_api.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

// Number of live exporters per attribute manager. Only touched with the
// interpreter lock held.
absl::flat_hash_map<const AttributeManager*, index_t>& live_views() {
    static auto* views =
        new absl::flat_hash_map<const AttributeManager*, index_t>;
    return *views;
}

// How the values of one attribute lie in memory: elements of `components`
// scalars of one struct format, contiguous, one element after the other.
struct ValueLayout {
    void* data{nullptr};
    index_t nb_elements{0};
    std::string format;
    py::ssize_t scalar_size{0};
    py::ssize_t components{1};
    bool is_readonly{false};
};

// Fills the layout if the attribute stores values of T, each made of
// `components` scalars of type Scalar.
template <typename T, typename Scalar = T, index_t components = 1>
bool find_layout(AttributeBase& attribute, ValueLayout& layout) {
    static_assert(sizeof(T) == components * sizeof(Scalar),
                  "values are packed scalars");
    auto* typed = dynamic_cast<VariableAttribute<T>*>(&attribute);
    if (typed == nullptr) {
        return false;
    }
    // The values of a VariableAttribute are contiguous, and the attribute
    // itself is not const: the address of the first value is the array's.
    static Scalar no_values[components]{};
    layout.nb_elements = typed->nb_elements();
    layout.data =
        layout.nb_elements == 0
            ? static_cast<void*>(no_values)
            : const_cast<void*>(static_cast<const void*>(&typed->value(0)));
    layout.format = py::format_descriptor<Scalar>::format();
    layout.scalar_size = sizeof(Scalar);
    layout.components = components;
    // A bool is a byte that must stay 0 or 1: a view cast to bytes could
    // write anything else, so bool views are read-only.
    layout.is_readonly = std::is_same_v<T, bool>;
    return true;
}

ValueLayout value_layout(AttributeBase& attribute) {
    ValueLayout layout;
    if (find_layout<double>(attribute, layout) ||
        find_layout<float>(attribute, layout) ||
        find_layout<std::int32_t>(attribute, layout) ||
        find_layout<std::uint32_t>(attribute, layout) ||
        find_layout<std::int64_t>(attribute, layout) ||
        find_layout<std::uint64_t>(attribute, layout) ||
        find_layout<std::uint8_t>(attribute, layout) ||
        find_layout<bool>(attribute, layout) ||
        find_layout<Point<2>, double, 2>(attribute, layout) ||
        find_layout<Point<3>, double, 3>(attribute, layout) ||
        find_layout<Vector<2>, double, 2>(attribute, layout) ||
        find_layout<Vector<3>, double, 3>(attribute, layout)) {
        return layout;
    }
    throw py::type_error(absl::StrCat(
        "attribute '", attribute.name(), "' holds values of type ",
        attribute.type(),
        ", which have no buffer view (views exist for float, double, "
        "8-bit unsigned, 32- and 64-bit integers, bool, and 2D and 3D "
        "points and vectors)"));
}

// The object behind the memoryviews of one attribute: every memoryview
// made from it holds a reference to it, and it holds the mesh or grid and
// the attribute. While it lives, the manager counts one more live view.
class AttributeBuffer {
public:
    AttributeBuffer(py::object owner,
                    const AttributeManager& manager,
                    std::shared_ptr<AttributeBase> attribute,
                    bool read_only)
        : owner_{std::move(owner)},
          manager_{&manager},
          attribute_{std::move(attribute)},
          read_only_{read_only} {
        ++live_views()[manager_];
    }
    ~AttributeBuffer() {
        auto& views = live_views();
        const auto found = views.find(manager_);
        if (found != views.end() && --found->second == 0) {
            views.erase(found);
        }
    }
    AttributeBuffer(const AttributeBuffer&) = delete;
    AttributeBuffer& operator=(const AttributeBuffer&) = delete;

    const std::string& name() const { return attribute_->name(); }
    const py::object& owner() const { return owner_; }

    py::buffer_info buffer() const {
        auto layout = value_layout(*attribute_);
        layout.is_readonly = layout.is_readonly || read_only_;
        const auto element_size = layout.scalar_size * layout.components;
        if (layout.components == 1) {
            return py::buffer_info{
                layout.data,
                layout.scalar_size,
                layout.format,
                1,
                {static_cast<py::ssize_t>(layout.nb_elements)},
                {element_size},
                layout.is_readonly};
        }
        return py::buffer_info{
            layout.data,
            layout.scalar_size,
            layout.format,
            2,
            {static_cast<py::ssize_t>(layout.nb_elements), layout.components},
            {element_size, layout.scalar_size},
            layout.is_readonly};
    }

private:
    py::object owner_;
    const AttributeManager* manager_;
    std::shared_ptr<AttributeBase> attribute_;
    bool read_only_;
};

// The check of check_no_attribute_views for the other modules (see
// attribute_views_api.hpp): the error becomes the Python error indicator
// here, so no C++ exception leaves this module.
int check_no_attribute_views_entry(const void* manager,
                                   const char* call) noexcept {
    try {
        check_no_attribute_views(*static_cast<const AttributeManager*>(manager),
                                 call);
        return 0;
    } catch (const py::builtin_exception& error) {
        error.set_error();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError,
                        "unknown error while checking for attribute views");
    }
    return -1;
}

}  // namespace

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
        throw py::value_error("expected " +
                              std::to_string(manager.nb_elements()) +
                              " values, got " + std::to_string(values.size()));
    }
    auto attribute =
        manager.find_or_create_attribute<VariableAttribute, double>(name, 0.);
    for (index_t e = 0; e < values.size(); ++e) {
        attribute->set_value(e, values[e]);
    }
}

py::memoryview attribute_view(py::object owner,
                              const AttributeManager& manager,
                              const std::string& name,
                              bool read_only) {
    auto attribute = manager.find_attribute_base(name);
    // Refuses unsupported types before anything is exported.
    value_layout(*attribute);
    auto exporter = py::cast(std::make_unique<AttributeBuffer>(
        std::move(owner), manager, std::move(attribute), read_only));
    return py::memoryview(exporter);
}

void check_no_attribute_views(const AttributeManager& manager,
                              const char* call) {
    const auto& views = live_views();
    const auto found = views.find(&manager);
    if (found != views.end()) {
        throw py::buffer_error(absl::StrCat(
            call, ": ", found->second,
            " attribute view(s) of these elements are alive and would be "
            "left pointing to freed memory; release them first "
            "(memoryview.release(), or del)"));
    }
}

void bind_attribute_views(py::module_& module) {
    py::class_<AttributeBuffer>{
        module, "AttributeBuffer", py::buffer_protocol(),
        "The exporter behind the memoryviews of an attribute's values "
        "(memoryview.obj); it keeps the mesh or grid and the attribute "
        "alive. Made by the *_attribute_view methods (and behind the "
        "scalar-function module's node_values_view), never directly. While "
        "one exists, calls that would change the number of elements of the "
        "same mesh raise BufferError (create_point, and add_data_point, "
        "add_data_points, remove_data_point and load_data_points of the "
        "scalar-function module on the point set of data_points())."}
        .def_buffer(
            [](const AttributeBuffer& buffer) { return buffer.buffer(); })
        .def_property_readonly("name", &AttributeBuffer::name,
                               "The name of the attribute.")
        .def_property_readonly("owner", &AttributeBuffer::owner,
                               "The mesh or grid that holds the attribute.");
    // Private: the scalar-function module refuses its own resizing calls
    // through it. The pointer outlives every capsule: it is this module's
    // code, never unloaded.
    const CheckNoAttributeViews entry = &check_no_attribute_views_entry;
    module.attr(ATTRIBUTE_VIEWS_API_ATTRIBUTE) = py::capsule(
        reinterpret_cast<const void*>(entry), ATTRIBUTE_VIEWS_API_CAPSULE);
}

}  // namespace python
}  // namespace quarn
