// The scalar-function library for Python scripts: its initialization,
// computation grids, data points and the curvature minimization, each in 2D
// and 3D. Points, point sets and grids are the types of "openquarn".
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>

#include "../common/error_translation.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

template <index_t dimension>
std::string suffixed(const char* name) {
    return std::string{name} + std::to_string(dimension) + "D";
}

template <index_t dimension>
void check_data_point(const DataConstraintsManager<dimension>& manager,
                      index_t id) {
    check_index(id, manager.nb_data_points(), "data point");
}

// The five queries, bound on the interface class and again on the manager.
template <index_t dimension, typename Class>
void bind_constraint_queries(Class& type) {
    using M = DataConstraintsManager<dimension>;
    type.def("nb_data_points", [](const M& m) { return m.nb_data_points(); })
        .def("data_points_mean_value",
             [](const M& m) { return m.data_points_mean_value(); })
        .def("data_point_position",
             [](const M& m, index_t id) {
                 check_data_point(m, id);
                 // A copy: changing it must not move the data point.
                 return Point<dimension>{m.data_point_position(id)};
             })
        .def("data_point_value",
             [](const M& m, index_t id) {
                 check_data_point(m, id);
                 return m.data_point_value(id);
             })
        .def("data_point_weight", [](const M& m, index_t id) {
            check_data_point(m, id);
            return m.data_point_weight(id);
        });
}

template <index_t dimension>
void bind_grid(py::module_& module) {
    using Grid = ComputationGrid<dimension>;
    py::class_<Grid, LightRegularGrid<dimension>>{
        module, suffixed<dimension>("ComputationGrid").c_str()}
        .def(py::init<const Point<dimension>&,
                      const std::array<index_t, dimension>&,
                      const std::array<double, dimension>&>(),
             py::arg("origin"), py::arg("cells_number"),
             py::arg("cells_length"));
}

template <index_t dimension>
void bind_constraints(py::module_& module) {
    using Constraints = DataConstraintsManager<dimension>;
    py::class_<Constraints> constraints{
        module, suffixed<dimension>("DataConstraintsManager").c_str()};
    bind_constraint_queries<dimension>(constraints);
}

template <index_t dimension>
void bind_points(py::module_& module) {
    using Points = DataPointsManager<dimension>;
    py::class_<Points, DataConstraintsManager<dimension>> points{
        module, suffixed<dimension>("DataPointsManager").c_str()};
    points.def(py::init<>())
        .def("load_data_points",
             [](Points& m, const std::string& filename) {
                 m.load_data_points(filename);
             })
        .def("add_data_point",
             [](Points& m, const Point<dimension>& point, double value,
                double weight) {
                 return m.add_data_point(point, value, weight);
             })
        .def("remove_data_point",
             [](Points& m, index_t id) {
                 check_data_point(m, id);
                 m.remove_data_point(id);
             })
        .def("change_data_point_value",
             [](Points& m, index_t id, double value) {
                 check_data_point(m, id);
                 m.change_data_point_value(id, value);
             })
        .def("change_data_point_weight",
             [](Points& m, index_t id, double weight) {
                 check_data_point(m, id);
                 m.change_data_point_weight(id, weight);
             })
        // The point set lives in the manager: the manager is kept alive as
        // long as the returned point set.
        .def("data_points", &Points::data_points,
             py::return_value_policy::reference_internal);
    bind_constraint_queries<dimension>(points);
}

template <index_t dimension>
void bind_minimization(py::module_& module) {
    using Minimization = FDMCurvatureMinimization<dimension>;
    // The minimization refers to its grid and data: both are kept alive as
    // long as it is.
    py::class_<Minimization>{
        module, suffixed<dimension>("FDMCurvatureMinimization").c_str()}
        .def(py::init<ComputationGrid<dimension>&,
                      const DataConstraintsManager<dimension>&>(),
             py::arg("grid"), py::arg("constraints"), py::keep_alive<1, 2>(),
             py::keep_alive<1, 3>())
        .def("use_scalar_function_preconditioning",
             [](Minimization& m, const std::string& name) {
                 m.use_scalar_function_preconditioning(name);
             })
        .def("compute_scalar_function",
             [](Minimization& m, const std::string& name) {
                 m.compute_scalar_function(name);
             });
}

}  // namespace
}  // namespace python
}  // namespace quarn

PYBIND11_MODULE(quarn_numerics_py_scalar_function, module) {
    module.doc() = "Quarn-Numerics Python binding for scalar_function";
    // The base library's types, and the exception class that library errors
    // become in both modules.
    const auto openquarn = py::module_::import("openquarn");
    quarn::python::register_error_translation(openquarn.attr("OpenQuarnError"));
    py::class_<quarn::NumericsScalarFunctionLibrary>{
        module, "NumericsScalarFunctionLibrary"}
        .def_static("initialize",
                    &quarn::NumericsScalarFunctionLibrary::initialize);
    quarn::python::bind_grid<2>(module);
    quarn::python::bind_grid<3>(module);
    quarn::python::bind_constraints<2>(module);
    quarn::python::bind_constraints<3>(module);
    quarn::python::bind_points<2>(module);
    quarn::python::bind_points<3>(module);
    quarn::python::bind_minimization<2>(module);
    quarn::python::bind_minimization<3>(module);
}
