// Points, vectors and boxes of the base library as Python value types.
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/point.hpp>
#include <quarn/geometry/vector.hpp>

#include "openquarn_bindings.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

template <index_t dimension>
void check_axis(index_t axis) {
    check_index(axis, dimension, "axis");
}

template <typename Type, index_t dimension, typename Class>
void bind_coordinates(Class& type, const char* name) {
    type.def(py::init<>())
        .def(py::init<const std::array<double, dimension>&>(),
             py::arg("coordinates"),
             "From a sequence of exactly D coordinates.")
        .def("value",
             [](const Type& p, index_t axis) {
                 check_axis<dimension>(axis);
                 return p.value(static_cast<local_index_t>(axis));
             })
        .def("set_value",
             [](Type& p, index_t axis, double value) {
                 check_axis<dimension>(axis);
                 p.set_value(static_cast<local_index_t>(axis), value);
             })
        .def("__getitem__",
             [](const Type& p, index_t axis) {
                 check_axis<dimension>(axis);
                 return p.value(static_cast<local_index_t>(axis));
             })
        .def("__len__", [](const Type&) { return dimension; })
        .def("__iter__",
             [](const Type& p) {
                 return py::iter(py::cast(std::vector<double>(
                     p.values().begin(), p.values().end())));
             })
        .def("values",
             [](const Type& p) {
                 return std::vector<double>(p.values().begin(),
                                            p.values().end());
             })
        .def("string", [](const Type& p) { return p.string(); })
        .def("__repr__",
             [name](const Type& p) {
                 return absl::StrCat(name, "([",
                                     absl::StrJoin(p.values(), ", "), "])");
             })
        .def(py::self == py::self)
        .def(py::self != py::self)
        .def("__hash__", [](const Type& p) {
            return py::hash(py::tuple(py::cast(
                std::vector<double>(p.values().begin(), p.values().end()))));
        });
}

template <index_t dimension>
void bind_point(py::module_& module, const char* name) {
    using P = Point<dimension>;
    py::class_<P> point{module, name};
    bind_coordinates<P, dimension>(point, name);
    point.def(py::self + py::self)
        .def(py::self - py::self)
        .def(py::self * double())
        .def(double() * py::self)
        .def(py::self / double())
        .def("inexact_equal", &P::inexact_equal, py::arg("other"),
             py::arg("epsilon") = GLOBAL_EPSILON);
}

template <index_t dimension>
void bind_vector(py::module_& module, const char* name) {
    using V = Vector<dimension>;
    py::class_<V, Point<dimension>> vector{module, name};
    bind_coordinates<V, dimension>(vector, name);
    vector
        .def(py::init<const Point<dimension>&, const Point<dimension>&>(),
             py::arg("origin"), py::arg("end"),
             "The vector from origin to end.")
        .def(py::self + py::self)
        .def(py::self - py::self)
        .def(-py::self)
        .def(py::self * double())
        .def(double() * py::self)
        .def(py::self / double())
        .def("length", &V::length)
        .def("length2", &V::length2)
        .def("normalize", &V::normalize)
        .def("dot", &V::dot);
    if constexpr (dimension == 3) {
        vector.def("cross", [](const V& a, const V& b) { return a.cross(b); });
    }
}

template <index_t dimension>
void bind_bounding_box(py::module_& module, const char* name) {
    using B = BoundingBox<dimension>;
    py::class_<B>{module, name}
        .def(py::init<>())
        .def("add_point", &B::add_point)
        .def("add_box", &B::add_box)
        .def("min", &B::min)
        .def("max", &B::max)
        .def("is_empty", &B::is_empty)
        .def("contains", &B::contains)
        .def("intersects",
             [](const B& box, const B& other) { return box.intersects(other); })
        .def("center", &B::center)
        .def("diagonal", &B::diagonal)
        .def("__repr__", [name](const B& box) {
            if (box.is_empty()) {
                return absl::StrCat(name, "(empty)");
            }
            return absl::StrCat(name, "(min=[", box.min().string(), "], max=[",
                                box.max().string(), "])");
        });
}

}  // namespace

void bind_geometry(py::module_& module) {
    bind_point<2>(module, "Point2D");
    bind_point<3>(module, "Point3D");
    bind_vector<2>(module, "Vector2D");
    bind_vector<3>(module, "Vector3D");
    bind_bounding_box<2>(module, "BoundingBox2D");
    bind_bounding_box<3>(module, "BoundingBox3D");
}

}  // namespace python
}  // namespace quarn
