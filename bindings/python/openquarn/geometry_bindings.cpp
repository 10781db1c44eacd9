// SPDX-License-Identifier: MIT
// Points, vectors and boxes of the base library as Python value types:
// sequences of D floats that compare equal to tuples and lists.
#include <cstddef>
#include <string>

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

// Checks an axis passed as index_t against the dimension, so value and set_value reject negative
// axes, unlike the indexing methods below, which go through python_axis.
template <index_t dimension>
void check_axis(index_t axis) {
    check_index(axis, dimension, "axis");
}

// Python indexing: -1 is the last axis.
template <index_t dimension>
local_index_t python_axis(std::ptrdiff_t axis) {
    // The size is made signed before the comparison; comparing a negative axis with the unsigned
    // dimension would convert it into a huge positive number.
    const auto size = static_cast<std::ptrdiff_t>(dimension);
    // Valid axes run from -size to size - 1; in 3D that is -3 to 2.
    if (axis < -size || axis >= size) {
        throw py::index_error(absl::StrCat("axis index ", axis,
                                           " out of range (size ", size, ")"));
    }
    // A negative axis counts from the end: in 3D, -1 becomes 2 and -3 becomes 0.
    return static_cast<local_index_t>(axis < 0 ? axis + size : axis);
}

template <index_t dimension>
std::vector<double> coordinates(const Point<dimension>& p) {
    // Copies the coordinates into a std::vector, which pybind11/stl.h converts to a Python list
    // for values(), iteration, slicing and pickling.
    return {p.values().begin(), p.values().end()};
}

// The library refuses to divide by a number whose magnitude is not above
// 1e-30; a script expects the ZeroDivisionError of Python's own numbers.
template <typename Type>
Type divide(const Type& p, double divider) {
    // Only OpenQuarnException is turned into ZeroDivisionError. Setting the Python error and then
    // throwing error_already_set makes pybind11 raise exactly that error. Any other exception
    // passes through unchanged.
    try {
        return p / divider;
    } catch (const OpenQuarnException& e) {
        PyErr_SetString(PyExc_ZeroDivisionError, e.what());
        throw py::error_already_set();
    }
}

// Only dimension 2 gets "x, y"; every other dimension is described with "x, y, z", which matches
// the constructor chosen below.
template <index_t dimension>
std::string coordinates_doc(const char* name) {
    return absl::StrCat(
        "A ", name, " from its ", dimension,
        dimension == 2 ? " coordinates x, y." : " coordinates x, y, z.");
}

// Everything a point and a vector share: construction, indexing,
// comparison, text, copies and pickling.
template <typename Type, index_t dimension, typename Class>
void bind_coordinates(Class& type, const char* name) {
    using Coordinates = std::array<double, dimension>;
    // Built at run time because it contains the dimension.
    const auto sequence_doc =
        absl::StrCat("A ", name, " from a sequence of exactly ", dimension,
                     " numbers (a list, a tuple, another point).");
    // The sequence constructor relies on the std::array caster, which accepts only a sequence of
    // exactly D numbers; any other length fails conversion and raises TypeError.
    type.def(py::init<>(), "The origin: every coordinate 0.")
        .def(py::init<const Coordinates&>(), py::arg("coordinates"),
             sequence_doc.c_str());
    // Picks the constructor's arity at compile time: dimension 2 takes (x, y), any other dimension
    // takes (x, y, z).
    if constexpr (dimension == 2) {
        type.def(py::init([](double x, double y) {
                     return Type{Coordinates{x, y}};
                 }),
                 py::arg("x"), py::arg("y"),
                 coordinates_doc<dimension>(name).c_str());
    } else {
        type.def(py::init([](double x, double y, double z) {
                     return Type{Coordinates{x, y, z}};
                 }),
                 py::arg("x"), py::arg("y"), py::arg("z"),
                 coordinates_doc<dimension>(name).c_str());
    }
    // value and set_value take only 0 to D - 1 through check_axis; p.value(-1) raises instead of
    // reading the last axis.
    type.def(
            "value",
            [](const Type& p, index_t axis) {
                check_axis<dimension>(axis);
                return p.value(static_cast<local_index_t>(axis));
            },
            py::arg("axis"),
            "The coordinate along an axis (0 to D - 1); IndexError beyond.")
        .def(
            "set_value",
            [](Type& p, index_t axis, double value) {
                check_axis<dimension>(axis);
                p.set_value(static_cast<local_index_t>(axis), value);
            },
            py::arg("axis"), py::arg("value"),
            "Changes the coordinate along an axis (0 to D - 1).")
        .def(
            "__getitem__",
            [](const Type& p, std::ptrdiff_t axis) {
                // In 3D, p[-1] reads axis 2 after python_axis maps it.
                return p.value(python_axis<dimension>(axis));
            },
            py::arg("axis"),
            "The coordinate along an axis; negative axes count from the "
            "end.")
        .def(
            "__getitem__",
            [](const Type& p, const py::slice& axes) {
                // Slicing goes through a Python list, so it follows list rules: p[::-1] gives the
                // coordinates reversed, and bounds beyond the end are clipped instead of raising.
                const py::list values = py::cast(coordinates(p));
                // values[axes] is only an accessor; wrapping it in py::list turns the result into
                // a real list.
                return py::list{values[axes]};
            },
            py::arg("axes"), "The coordinates of a slice of axes, as a list.")
        .def(
            "__setitem__",
            [](Type& p, std::ptrdiff_t axis, double value) {
                p.set_value(python_axis<dimension>(axis), value);
            },
            py::arg("axis"), py::arg("value"),
            "Changes the coordinate along an axis; negative axes count from "
            "the end.")
        .def(
            "__len__", [](const Type&) { return dimension; },
            "The dimension D.")
        .def(
            "__iter__",
            [](const Type& p) { return py::iter(py::cast(coordinates(p))); },
            "The coordinates in axis order.")
        .def(
            "values", [](const Type& p) { return coordinates(p); },
            "The coordinates, as a list.")
        .def(
            "string", [](const Type& p) { return p.string(); },
            "The coordinates separated by spaces, as in \"1.5 2 -3\".")
        .def("__repr__",
             [name](const Type& p) {
                 // Gives text such as Point2D([1.5, 2]); each double is formatted by absl.
                 return absl::StrCat(name, "([",
                                     absl::StrJoin(p.values(), ", "), "])");
             })
        // Equal to a point of the same dimension or to a sequence of D
        // numbers with the same coordinates. Points are mutable, so they
        // define no hash: defining __eq__ alone leaves __hash__ None.
        .def(
            "__eq__",
            [](const Type& p, const Point<dimension>& other) {
                // pybind11 tries overloads in registration order. A point or vector matches this
                // one first; a tuple or list falls through to the Coordinates overload. With
                // py::is_operator, an operand matching neither overload gives NotImplemented, so
                // Python's fallback makes p == "a" False instead of raising.
                return p.values() == other.values();
            },
            py::is_operator(), py::arg("other"),
            "Whether the coordinates are exactly equal.")
        .def(
            "__eq__",
            [](const Type& p, const Coordinates& other) {
                // Exact comparison with no epsilon; inexact_equal gives a tolerant test for
                // points.
                return p.values() == other;
            },
            py::is_operator(), py::arg("other"),
            "Whether the coordinates equal a sequence of D numbers.")
        .def(
            "__ne__",
            [](const Type& p, const Point<dimension>& other) {
                // __ne__ is defined explicitly with the same two overloads, so != agrees with ==
                // for points and for sequences.
                return p.values() != other.values();
            },
            py::is_operator(), py::arg("other"))
        .def(
            "__ne__",
            [](const Type& p, const Coordinates& other) {
                return p.values() != other;
            },
            py::is_operator(), py::arg("other"))
        .def(
            "__copy__", [](const Type& p) { return p; }, "An independent copy.")
        .def(
            "__deepcopy__", [](const Type& p, py::dict) { return p; },
            py::arg("memo"), "An independent copy.")
        .def(py::pickle(
            [](const Type& p) { return py::tuple(py::cast(coordinates(p))); },
            [](const py::tuple& state) {
                // Unpickling casts the saved tuple back to D coordinates; a tuple of another
                // length fails the cast.
                return Type{state.cast<Coordinates>()};
            }));
}

template <index_t dimension>
void bind_point(py::module_& module, const char* name) {
    using P = Point<dimension>;
    // Built at run time because the text contains the dimension.
    const auto doc = absl::StrCat(
        "A point of the ", dimension, "D space: a mutable sequence of ",
        dimension,
        " floats. Built from coordinates or from a sequence; indexing, "
        "iteration and len() work as for a tuple, and a point compares equal "
        "to a tuple or list of the same coordinates. Not hashable, since it "
        "can change.");
    // The point class has no Python base; the vector class below derives from it.
    py::class_<P> point{module, name, doc.c_str()};
    // Binds the shared methods first, then adds the point arithmetic.
    bind_coordinates<P, dimension>(point, name);
    // py::self * double() gives __mul__ and double() * py::self gives __rmul__, so both p * 2 and
    // 2 * p work.
    point.def(py::self + py::self, "Coordinate-wise sum.")
        .def(py::self - py::self, "Coordinate-wise difference.")
        .def(py::self * double(), "Every coordinate multiplied.")
        .def(double() * py::self, "Every coordinate multiplied.")
        .def("__truediv__", &divide<P>, py::is_operator(), py::arg("divider"),
             "Every coordinate divided; ZeroDivisionError when the divider's "
             "magnitude is not above 1e-30.")
        .def("inexact_equal", &P::inexact_equal, py::arg("other"),
             py::arg("epsilon") = GLOBAL_EPSILON,
             "Whether the distance to the other point is at most epsilon.");
}

template <index_t dimension>
void bind_vector(py::module_& module, const char* name) {
    using V = Vector<dimension>;
    // Built at run time because the text contains the dimension.
    const auto doc = absl::StrCat(
        "A vector of the ", dimension,
        "D space: a point with a length, a direction and products. Built "
        "from coordinates, from a sequence, or from two points.");
    // Registered with Point<dimension> as its Python base, so isinstance(v, Point3D) holds and a
    // vector is accepted wherever a point is. The point class must therefore be registered before
    // this line.
    py::class_<V, Point<dimension>> vector{module, name, doc.c_str()};
    // Rebinds the shared methods on the vector class so that constructors, copies and pickling
    // produce vectors rather than points.
    bind_coordinates<V, dimension>(vector, name);
    // Adds the vector-only constructor from two points, the negation and the products.
    vector
        .def(py::init<const Point<dimension>&, const Point<dimension>&>(),
             py::arg("origin"), py::arg("end"),
             "The vector from origin to end.")
        .def(py::self + py::self, "Coordinate-wise sum.")
        .def(py::self - py::self, "Coordinate-wise difference.")
        .def(-py::self, "The opposite vector.")
        .def(py::self * double(), "Every coordinate multiplied.")
        .def(double() * py::self, "Every coordinate multiplied.")
        .def("__truediv__", &divide<V>, py::is_operator(), py::arg("divider"),
             "Every coordinate divided; ZeroDivisionError when the divider's "
             "magnitude is not above 1e-30.")
        .def("length", &V::length, "The Euclidean length.")
        .def("length2", &V::length2, "The squared Euclidean length.")
        .def(
            "normalize", [](const V& v) { return divide(v, v.length()); },
            "The unit vector of the same direction; ZeroDivisionError for a "
            "vector of length not above 1e-30.")
        .def("dot", &V::dot, py::arg("other"), "The dot product.");
    // The cross product exists only for 3D vectors; Vector2D has no cross method.
    if constexpr (dimension == 3) {
        vector.def(
            "cross", [](const V& a, const V& b) { return a.cross(b); },
            py::arg("other"), "The cross product.");
    }
}

// Binds an axis-aligned box that starts empty and grows by adding points and boxes.
template <index_t dimension>
void bind_bounding_box(py::module_& module, const char* name) {
    using B = BoundingBox<dimension>;
    using P = Point<dimension>;
    // Built at run time because the text contains the dimension.
    const auto doc =
        absl::StrCat("An axis-aligned box of the ", dimension,
                     "D space, closed: its boundary is inside. Starts empty "
                     "and grows with the points and boxes added to it.");
    // The class takes the name given by the caller.
    py::class_<B>{module, name, doc.c_str()}
        .def(py::init<>(), "An empty box.")
        .def("add_point", &B::add_point, py::arg("point"),
             "Grows the box to contain the point.")
        .def("add_box", &B::add_box, py::arg("box"),
             "Grows the box to contain the other box.")
        .def("min", &B::min, "The lower corner.")
        .def("max", &B::max, "The upper corner.")
        .def("is_empty", &B::is_empty, "Whether nothing was added yet.")
        .def("contains", &B::contains, py::arg("point"),
             "Whether the point is inside or on the boundary.")
        .def(
            "__contains__",
            [](const B& box, const P& point) { return box.contains(point); },
            py::arg("point"), "`point in box`: same as contains(point).")
        .def(
            "intersects",
            [](const B& box, const B& other) { return box.intersects(other); },
            py::arg("other"), "Whether the boxes meet (touching counts).")
        .def("center", &B::center, "The middle of the box.")
        .def("diagonal", &B::diagonal, "The vector from min() to max().")
        .def("__repr__", [name](const B& box) {
            // An empty box prints as BoundingBox2D(empty), without reading its corners.
            if (box.is_empty()) {
                return absl::StrCat(name, "(empty)");
            }
            // The corners use Point::string, so the coordinates are space-separated, as in
            // BoundingBox2D(min=[0 0], max=[1 2]).
            return absl::StrCat(name, "(min=[", box.min().string(), "], max=[",
                                box.max().string(), "])");
        });
}

}  // namespace

// The point classes are registered before the vector classes: each Vector class names
// Point<dimension> as its base, and pybind11 refuses a base type that is not yet registered.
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
