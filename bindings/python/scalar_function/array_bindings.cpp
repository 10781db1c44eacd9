// SPDX-License-Identifier: MIT
// Float64 buffers in and out of the scalar-function module. Buffers are
// requested with their strides, so slices and transposed NumPy arrays are
// read where they lie, value by value (memcpy: a strided buffer need not be
// aligned); everything is read and checked before the caller changes
// anything.
#include "array_bindings.hpp"

#include <cstring>
#include <memory>
#include <utility>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include <quarn/mesh/light_regular_grid.hpp>

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

// The struct formats of native float64: plain, native, or with the
// machine's own explicit byte order.
bool is_native_float64(const py::buffer_info& info) {
    if (info.itemsize != static_cast<py::ssize_t>(sizeof(double))) {
        return false;
    }
    const auto& format = info.format;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr const char* EXPLICIT = "<d";
#else
    constexpr const char* EXPLICIT = ">d";
#endif
    return format == "d" || format == "@d" || format == "=d" ||
           format == EXPLICIT;
}

std::string shape_text(const py::buffer_info& info) {
    if (info.shape.size() == 1) {
        return absl::StrCat("(", info.shape[0], ",)");
    }
    return absl::StrCat("(", absl::StrJoin(info.shape, ", "), ")");
}

py::buffer_info request_float64(const py::buffer& buffer, const char* what) {
    auto info = buffer.request();
    if (!is_native_float64(info)) {
        throw py::type_error(absl::StrCat(
            what, " must hold float64 values (buffer format 'd'), not format '",
            info.format, "' of ", info.itemsize,
            "-byte items; convert with numpy.asarray(x, dtype=float) or "
            "array.array('d', x)"));
    }
    return info;
}

double read_double(const char* address) {
    double value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

// The exporter behind the memoryviews of evaluate_scalar_function: values
// the module computed, owned here, C-ordered.
class EvaluationBuffer {
public:
    EvaluationBuffer(std::vector<double> values, std::vector<py::ssize_t> shape)
        : values_{std::move(values)}, shape_{std::move(shape)} {
        strides_.assign(shape_.size(), sizeof(double));
        for (auto axis = shape_.size(); axis-- > 1;) {
            strides_[axis - 1] = strides_[axis] * shape_[axis];
        }
    }

    py::buffer_info buffer() {
        // An empty vector may have no storage: the buffer still needs an
        // address.
        static double no_values[1]{};
        return py::buffer_info{values_.empty() ? no_values : values_.data(),
                               sizeof(double),
                               py::format_descriptor<double>::format(),
                               static_cast<py::ssize_t>(shape_.size()),
                               shape_,
                               strides_,
                               false};
    }

private:
    std::vector<double> values_;
    std::vector<py::ssize_t> shape_;
    std::vector<py::ssize_t> strides_;
};

// The exporter behind a grid-shaped view of a grid-vertex attribute. It
// holds openquarn's flat memoryview of the attribute, whose exporter keeps
// the grid and the attribute alive and is counted as a live view of the
// grid's vertex attributes; this one only lays the same memory out along
// the axes. Vertex index i + n0 (j + n1 k) puts axis 0 first in memory.
class NodeValuesBuffer {
public:
    NodeValuesBuffer(py::object flat_view,
                     std::vector<py::ssize_t> shape,
                     bool read_only)
        : flat_view_{std::move(flat_view)},
          shape_{std::move(shape)},
          read_only_{read_only} {
        py::ssize_t stride = sizeof(double);
        for (const auto extent : shape_) {
            strides_.push_back(stride);
            stride *= extent;
        }
    }

    py::buffer_info buffer() const {
        const Py_buffer* flat = PyMemoryView_GET_BUFFER(flat_view_.ptr());
        return py::buffer_info{flat->buf,
                               sizeof(double),
                               py::format_descriptor<double>::format(),
                               static_cast<py::ssize_t>(shape_.size()),
                               shape_,
                               strides_,
                               read_only_};
    }

    py::object exporter() const { return flat_view_.attr("obj"); }

private:
    py::object flat_view_;
    std::vector<py::ssize_t> shape_;
    std::vector<py::ssize_t> strides_;
    bool read_only_;
};

}  // namespace

template <index_t dimension>
std::vector<Point<dimension>> read_points(const py::buffer& buffer,
                                          const char* what) {
    const auto info = request_float64(buffer, what);
    const auto* data = static_cast<const char*>(info.ptr);
    const bool is_flat = info.ndim == 1 && info.shape[0] % dimension == 0;
    const bool is_table = info.ndim == 2 && info.shape[1] == dimension;
    if (!is_flat && !is_table) {
        throw py::value_error(absl::StrCat(
            what, " must have shape (n, ", dimension, "), or be flat with ",
            dimension, " coordinates per point; got shape ", shape_text(info)));
    }
    // A flat buffer is read as n rows of dimension values that follow one
    // another by its one stride.
    const auto nb_points = is_flat ? info.shape[0] / dimension : info.shape[0];
    const auto row_stride =
        is_flat ? info.strides[0] * dimension : info.strides[0];
    const auto column_stride = info.strides[is_flat ? 0 : 1];
    std::vector<Point<dimension>> points(static_cast<std::size_t>(nb_points));
    for (py::ssize_t p = 0; p < nb_points; ++p) {
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            points[p].set_value(axis, read_double(data + p * row_stride +
                                                  axis * column_stride));
        }
    }
    return points;
}

std::vector<double> read_values(const py::buffer& buffer, const char* what) {
    const auto info = request_float64(buffer, what);
    if (info.ndim != 1) {
        throw py::value_error(absl::StrCat(what, " must have shape (n,); got ",
                                           "shape ", shape_text(info)));
    }
    const auto* data = static_cast<const char*>(info.ptr);
    std::vector<double> values(static_cast<std::size_t>(info.shape[0]));
    for (py::ssize_t v = 0; v < info.shape[0]; ++v) {
        values[v] = read_double(data + v * info.strides[0]);
    }
    return values;
}

py::memoryview owned_view(std::vector<double> values,
                          std::vector<py::ssize_t> shape) {
    return py::memoryview(py::cast(std::make_unique<EvaluationBuffer>(
        std::move(values), std::move(shape))));
}

template <index_t dimension>
py::memoryview grid_shaped_view(py::object grid,
                                const std::string& name,
                                bool writable) {
    const auto& regular = grid.cast<const LightRegularGrid<dimension>&>();
    // The base class's method, whatever a Python subclass does with the
    // name.
    py::object flat = py::type::of<LightRegularGrid<dimension>>().attr(
        "grid_vertex_attribute_view")(grid, name);
    std::vector<py::ssize_t> shape;
    py::ssize_t nb_values{1};
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        shape.push_back(regular.nb_vertices_in_direction(axis));
        nb_values *= shape.back();
    }
    // Checked so that the layout above can never reach past the values.
    const Py_buffer* view = PyMemoryView_Check(flat.ptr())
                                ? PyMemoryView_GET_BUFFER(flat.ptr())
                                : nullptr;
    if (view == nullptr || view->ndim != 1 ||
        view->itemsize != static_cast<py::ssize_t>(sizeof(double)) ||
        view->len != nb_values * view->itemsize) {
        throw py::type_error(absl::StrCat("grid-vertex attribute '", name,
                                          "' does not hold one double per "
                                          "grid vertex"));
    }
    return py::memoryview(py::cast(std::make_unique<NodeValuesBuffer>(
        std::move(flat), std::move(shape), !writable)));
}

void bind_array_buffers(py::module_& module) {
    py::class_<EvaluationBuffer>{
        module, "EvaluationBuffer", py::buffer_protocol(),
        "The storage behind the memoryviews of values and gradients that "
        "evaluate_scalar_function returns for many points (memoryview.obj): "
        "float64 values owned by this object, C-ordered, writable. Never "
        "made directly."}
        .def_buffer([](EvaluationBuffer& buffer) { return buffer.buffer(); });
    py::class_<NodeValuesBuffer>{
        module, "NodeValuesBuffer", py::buffer_protocol(),
        "The exporter behind ComputationGrid2D/3D.node_values_view() "
        "(memoryview.obj): the grid's node-value attribute laid out along "
        "the grid's axes, without a copy. It holds openquarn's view of the "
        "attribute, and so the grid and the attribute. Never made directly."}
        .def_buffer(
            [](const NodeValuesBuffer& buffer) { return buffer.buffer(); })
        .def_property_readonly(
            "attribute_buffer", &NodeValuesBuffer::exporter,
            "openquarn's AttributeBuffer of the attribute, with its name and "
            "owner (the grid).");
}

template std::vector<Point<2>> read_points<2>(const py::buffer&, const char*);
template std::vector<Point<3>> read_points<3>(const py::buffer&, const char*);
template py::memoryview grid_shaped_view<2>(py::object,
                                            const std::string&,
                                            bool);
template py::memoryview grid_shaped_view<3>(py::object,
                                            const std::string&,
                                            bool);

}  // namespace python
}  // namespace quarn
