// SPDX-License-Identifier: MIT
// The scalar-function library for Python scripts: its initialization,
// computation grids, data points, the curvature minimization with its
// summary, cut grids (a plane fault, faults drawn as meshes) with their
// curvature minimization, and the evaluation of a computed field, each in 2D
// and 3D.
// Points, vectors, point sets and grids are the types of "openquarn"; arrays
// of points and values go through the buffer protocol (array_bindings.hpp).
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <absl/strings/str_cat.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/cut_grid.hpp>
#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/cut_grid_scalar_function.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/fault_cut_grid.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function/scalar_function_evaluation.hpp>
#include <quarn/numerics/scalar_function/surface_fault_cut_grid.hpp>

#include "../common/attribute_views_api.hpp"
#include "../common/error_translation.hpp"
#include "array_bindings.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

// Builds the Python class name of one dimension by appending the dimension and "D" to the base
// name, for example suffixed<3>("CutGrid") gives "CutGrid3D", so the 2D and 3D instantiations of
// each template register under distinct names in the same module.
template <index_t dimension>
std::string suffixed(const char* name) {
    return std::string{name} + std::to_string(dimension) + "D";
}

// Bounds a data-point id against the manager's current count before any per-point query, change or
// removal reaches the manager; with 5 data points, ids 0 to 4 pass and 5 is refused.
template <index_t dimension>
void check_data_point(const DataConstraintsManager<dimension>& manager,
                      index_t id) {
    check_index(id, manager.nb_data_points(), "data point");
}

// openquarn's check for live attribute views, taken from its capsule at
// import.
CheckNoAttributeViews check_no_attribute_views = nullptr;

// Must run during module initialization, before any call that reaches
// check_data_points_can_change, because that function calls through check_no_attribute_views,
// which stays null until this has filled it.
void import_attribute_views_api() {
    void* entry = PyCapsule_Import(ATTRIBUTE_VIEWS_API_CAPSULE, 0);
    // PyCapsule_Import returns null with a Python exception already set when openquarn does not
    // export the capsule; rethrowing that exception makes the import of this module fail instead
    // of leaving a null check behind.
    if (entry == nullptr) {
        throw py::error_already_set();
    }
    // The capsule carries the address of openquarn's function; it is stored under the
    // function-pointer type declared in attribute_views_api.hpp.
    check_no_attribute_views = reinterpret_cast<CheckNoAttributeViews>(entry);
}

// Adding, removing or loading data points resizes the vertex attributes of
// the point set of data_points(), which would leave a live openquarn view
// of them pointing to freed memory: such calls raise BufferError instead.
template <index_t dimension>
void check_data_points_can_change(const DataPointsManager<dimension>& manager,
                                  const char* call) {
    // A nonzero result means a live view exists and the check has already set the Python
    // exception, which error_already_set carries to the caller; the name in call is passed on for
    // that exception.
    if (check_no_attribute_views(
            &manager.data_points().vertex_attribute_manager(), call) != 0) {
        throw py::error_already_set();
    }
}

// The five queries, bound on the interface class and again on the manager.
template <index_t dimension, typename Class>
void bind_constraint_queries(Class& type) {
    using M = DataConstraintsManager<dimension>;
    // The lambdas take the interface class by const reference, so the same definitions serve the
    // interface class and, through pybind11's base-class conversion, the derived manager.
    type.def("nb_data_points", [](const M& m) { return m.nb_data_points(); })
        .def("data_points_mean_value",
             [](const M& m) { return m.data_points_mean_value(); })
        .def("data_point_position",
             [](const M& m, index_t id) {
                 // Each per-point query checks its id first, so a script's out-of-range id is
                 // refused here rather than handed to the manager.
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

// Vertex and cell indices of a script are checked axis by axis: the grid
// does not check them.
template <index_t dimension>
void check_vertex(const ComputationGrid<dimension>& grid,
                  const std::array<index_t, dimension>& vertex) {
    // Each axis is bounded by its own vertex count; on a 2D grid of 4 by 2 cells, with 5 by 3
    // vertices, vertex (4, 2) passes while (4, 3) is refused on axis 1.
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        check_index(vertex[axis], grid.nb_vertices_in_direction(axis),
                    "vertex along axis");
    }
}

// Cells use the per-axis cell count, one less than the vertex count in the example above, so on
// that grid cell (3, 1) is the last valid one and (4, 0) is refused where vertex (4, 0) passes.
template <index_t dimension>
void check_cell(const ComputationGrid<dimension>& grid,
                const std::array<index_t, dimension>& cell) {
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        check_index(cell[axis], grid.nb_cells_in_direction(axis),
                    "cell along axis");
    }
}

// Guards the calls that read node values or their attribute name; method only names the caller in
// the message.
template <index_t dimension>
void check_node_values(const ComputationGrid<dimension>& grid,
                       const char* method) {
    if (!grid.node_values_are_set()) {
        // With method "node_values" the message begins "[ComputationGrid::node_values]", so the
        // error names the Python method that was called.
        throw OpenQuarnException{
            "[ComputationGrid::", method,
            "] No node value has been set or computed on the computation "
            "grid."};
    }
}

// Read-only queries of the grid's cells, nodes and node values, added to
// the grid classes besides their constructor.
template <index_t dimension, typename Class>
void bind_grid_queries(Class& type) {
    using Grid = ComputationGrid<dimension>;
    using Indices = std::array<index_t, dimension>;
    // pybind11's stl conversion turns the script's sequence of indices into the std::array of the
    // grid's dimension; a sequence of another length does not match this signature.
    type.def(
            "is_cell_active",
            [](const Grid& grid, const Indices& cell) {
                check_cell<dimension>(grid, cell);
                return grid.is_cell_active(cell);
            },
            py::arg("cell"))
        .def("nb_active_cells", &Grid::nb_active_cells)
        .def("nb_inactive_cells",
             [](const Grid& grid) {
                 // Derived from the total cell count and the active count rather than by counting
                 // inactive cells, so it costs nothing per cell.
                 return grid.nb_cells() - grid.nb_active_cells();
             })
        .def(
            "inactive_cells",
            [](const Grid& grid) {
                // Walks every linear cell index from 0 up, converting each to its per-axis
                // indices, so the list comes out in increasing cell index and the call costs one
                // activity test per grid cell.
                std::vector<Indices> cells;
                for (index_t c = 0; c < grid.nb_cells(); ++c) {
                    const auto cell = grid.cell_indices(c);
                    if (!grid.is_cell_active(cell)) {
                        cells.push_back(cell);
                    }
                }
                return cells;
            },
            "The inactive cells, by increasing cell index.")
        .def("nb_value_nodes",
             [](const Grid& grid) { return grid.nb_value_nodes(); })
        .def("nb_computation_nodes", &Grid::nb_computation_nodes)
        .def(
            "value_node_from_grid_vertex_indices",
            [](const Grid& grid, const Indices& vertex) {
                // The grid's optional result becomes None in Python for a vertex that carries no
                // unknown, once the indices have passed the per-axis check.
                check_vertex<dimension>(grid, vertex);
                return grid.value_node_from_grid_vertex_indices(vertex);
            },
            py::arg("vertex"),
            "The value-node id of the vertex, or None if it carries no "
            "unknown.")
        .def(
            "computation_node_from_grid_vertex_indices",
            [](const Grid& grid, const Indices& vertex) {
                check_vertex<dimension>(grid, vertex);
                return grid.computation_node_from_grid_vertex_indices(vertex);
            },
            py::arg("vertex"),
            "The computation-node id of the vertex, or None.")
        .def(
            "grid_vertex_indices_from_value_node",
            [](const Grid& grid, index_t id) {
                // Value-node ids run from 0 to nb_value_nodes() - 1; this bound is checked here
                // before the grid converts the id back to vertex indices.
                check_index(id, grid.nb_value_nodes(), "value node");
                return grid.grid_vertex_indices_from_value_node(id);
            },
            py::arg("id"))
        .def(
            "grid_vertex_indices_from_computation_node",
            [](const Grid& grid, index_t id) {
                // Computation-node ids have their own range, nb_computation_nodes(), checked
                // separately from value-node ids.
                check_index(id, grid.nb_computation_nodes(),
                            "computation node");
                return grid.grid_vertex_indices_from_computation_node(id);
            },
            py::arg("id"))
        .def("node_values_are_set", &Grid::node_values_are_set)
        .def(
            "node_values_attribute_name",
            [](const Grid& grid) {
                // The check comes first, since the attribute name is only read once node values
                // exist; the name is copied into a std::string so that Python receives its own
                // str.
                check_node_values(grid, "node_values_attribute_name");
                return std::string{grid.node_values_attribute_name()};
            },
            "The grid-vertex attribute holding the node values; RuntimeError "
            "if none was set or computed.")
        .def(
            "get_node_value",
            [](const Grid& grid, index_t id) {
                // Only the id range is checked here, against the number of value nodes.
                check_index(id, grid.nb_value_nodes(), "value node");
                return grid.get_node_value(id);
            },
            py::arg("id"))
        .def(
            "node_values",
            [](const Grid& grid) {
                // Copies every node value into a new list indexed by value-node id, unlike
                // node_values_view, which reads the attribute in place; later computations do not
                // change this copy.
                check_node_values(grid, "node_values");
                std::vector<double> values(grid.nb_value_nodes());
                for (index_t id = 0; id < grid.nb_value_nodes(); ++id) {
                    values[id] = grid.get_node_value(id);
                }
                return values;
            },
            "The node values by value-node id; RuntimeError if none was set "
            "or computed.")
        .def(
            "node_values_view",
            [](py::object self, bool writable) {
                // The grid comes in as a Python object so that the same object can be passed on to
                // grid_shaped_view, which keeps it alive with the view; the cast gives the C++
                // grid for the checks.
                const auto& grid = self.cast<const Grid&>();
                check_node_values(grid, "node_values_view");
                return grid_shaped_view<dimension>(
                    self, std::string{grid.node_values_attribute_name()},
                    writable);
            },
            py::kw_only(), py::arg("writable") = false,
            "The node values without a copy: a float64 memoryview of shape "
            "(nx + 1, ny + 1[, nz + 1]) over the node-value attribute, item "
            "[i, j(, k)] the value at grid vertex (i, j(, k)), NaN where the "
            "vertex has no value node. A later computation into the same "
            "attribute shows through it. It keeps the grid alive. Read-only "
            "unless writable=True (writes then change the field). "
            "RuntimeError if no node value was set or computed.")
        .def(
            "isovalue_goes_through_cell",
            [](const Grid& grid, const Indices& cell, double isovalue) {
                // The cell indices are checked before the node values, so a bad cell is reported
                // even on a grid without values.
                check_cell<dimension>(grid, cell);
                check_node_values(grid, "isovalue_goes_through_cell");
                return grid.isovalue_goes_through_cell(cell, isovalue);
            },
            py::arg("cell"), py::arg("isovalue"),
            "Whether some corner value is at most and some at least the "
            "isovalue; False for an inactive cell.");
}

// Registers one ComputationGrid class with openquarn's LightRegularGrid of the same dimension as
// its Python base, which is why the module imports openquarn before calling this.
template <index_t dimension>
void bind_grid(py::module_& module) {
    using Grid = ComputationGrid<dimension>;
    py::class_<Grid, LightRegularGrid<dimension>> grid{
        module, suffixed<dimension>("ComputationGrid").c_str()};
    // The constructor takes the origin point, the number of cells along each axis and the cell
    // length along each axis, each converted from a Python sequence of the grid's dimension.
    grid.def(
        py::init<const Point<dimension>&, const std::array<index_t, dimension>&,
                 const std::array<double, dimension>&>(),
        py::arg("origin"), py::arg("cells_number"), py::arg("cells_length"));
    bind_grid_queries<dimension>(grid);
}

// The interface class gets no constructor, only the five queries; scripts receive it through a
// derived manager.
template <index_t dimension>
void bind_constraints(py::module_& module) {
    using Constraints = DataConstraintsManager<dimension>;
    py::class_<Constraints> constraints{
        module, suffixed<dimension>("DataConstraintsManager").c_str()};
    bind_constraint_queries<dimension>(constraints);
}

// Binds the concrete manager, derived from the interface class so that it can be passed wherever
// the curvature minimization expects constraints.
template <index_t dimension>
void bind_points(py::module_& module) {
    using Points = DataPointsManager<dimension>;
    py::class_<Points, DataConstraintsManager<dimension>> points{
        module, suffixed<dimension>("DataPointsManager").c_str()};
    points.def(py::init<>())
        .def("load_data_points",
             [](Points& m, const std::string& filename) {
                 // Loading resizes the data points' vertex attributes, so the view check comes
                 // before the load is attempted.
                 check_data_points_can_change(m, "load_data_points");
                 m.load_data_points(filename);
             })
        .def("add_data_point",
             [](Points& m, const Point<dimension>& point, double value,
                double weight) {
                 // The check precedes the add; the id that add_data_point returns is handed back
                 // to the script.
                 check_data_points_can_change(m, "add_data_point");
                 return m.add_data_point(point, value, weight);
             })
        .def(
            "add_data_points",
            [](Points& m, const py::buffer& positions, const py::buffer& values,
               const std::optional<py::buffer>& weights) {
                // Everything is read and checked before the first point is
                // added: a bad argument adds nothing.
                const auto new_points =
                    read_points<dimension>(positions, "positions");
                // values and weights share the same reader, each naming its own argument in its
                // errors.
                const auto point_values = read_values(values, "values");
                // Without weights every point gets weight 1, one per position, so this default
                // never fails the length check that follows.
                const auto point_weights =
                    weights ? read_values(*weights, "weights")
                            : std::vector<double>(new_points.size(), 1.);
                // Compares both counts with the number of positions; with 4 positions and 3 values
                // the message reads "add_data_points: 4 positions but 3 values; one per point is
                // needed".
                for (const auto& [what, count] :
                     {std::pair{"values", point_values.size()},
                      std::pair{"weights", point_weights.size()}}) {
                    if (count != new_points.size()) {
                        throw py::value_error(
                            absl::StrCat("add_data_points: ", new_points.size(),
                                         " positions but ", count, " ", what,
                                         "; one per point is needed"));
                    }
                }
                // The view check comes after the arguments are validated, so a bad argument gives
                // its TypeError or ValueError even while a view is alive; it still comes before
                // any point is added.
                check_data_points_can_change(m, "add_data_points");
                // The manager returns the id of the first new point; with first 10 and 3 points
                // the script gets range(10, 13), the ids 10, 11 and 12, and an empty range for no
                // point.
                const auto first =
                    m.add_data_points(new_points, point_values, point_weights);
                // A Python range object is built through the builtins module rather than a list,
                // so its size does not grow with n.
                return py::module_::import("builtins")
                    .attr("range")(first, first + new_points.size());
            },
            py::arg("positions"), py::arg("values"),
            py::arg("weights") = py::none(),
            "Appends n data points in one call and returns the range of their "
            "ids. positions: float64 buffer of shape (n, D), or flat with D "
            "coordinates per point; values and weights: shape (n,); weights "
            "default to 1. Any strides. TypeError for another dtype, "
            "ValueError for a wrong shape or length; BufferError while a view "
            "of data_points() is alive. On error nothing is added.")
        .def("remove_data_point",
             [](Points& m, index_t id) {
                 // The id check comes before the view check, so an out-of-range id is reported
                 // even while a view is alive; removing resizes the attributes, hence the view
                 // check.
                 check_data_point(m, id);
                 check_data_points_can_change(m, "remove_data_point");
                 m.remove_data_point(id);
             })
        .def("change_data_point_value",
             [](Points& m, index_t id, double value) {
                 // Changing a value or a weight leaves the attributes' size alone, so these calls
                 // need only the id check and no view check.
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
    // The queries are bound again on the manager class itself, so they appear on its own class as
    // well as on the interface class.
    bind_constraint_queries<dimension>(points);
}

// The options as keywords of compute_scalar_function; keywords left out keep
// the current options.
template <typename Minimization>
void compute_with_options(
    Minimization& m,
    const std::string& name,
    const std::optional<std::string>& method,
    std::optional<double> tolerance,
    std::optional<index_t> max_iterations,
    std::optional<index_t> nb_threads,
    const std::optional<std::variant<double, std::string>>& smoothing_strength,
    std::optional<index_t> nb_cross_validation_folds,
    const std::optional<std::string>& curvature_operator,
    std::optional<double> axis_curvature_weight,
    std::optional<bool> enlarged_data_rows) {
    // Each test is on the optional being present, not on its value, so tolerance=0 or
    // enlarged_data_rows=False still counts as given; with no keyword at all the options are
    // neither read nor set.
    if (method || tolerance || max_iterations || nb_threads ||
        smoothing_strength || nb_cross_validation_folds || curvature_operator ||
        axis_curvature_weight || enlarged_data_rows) {
        // The current options are copied, changed field by field and stored once by set_options,
        // so the keywords of one call stay in effect for later calls that leave them out.
        auto options = m.options();
        if (method) {
            options.method =
                FDMCurvatureMinimizationOptions::method_from_name(*method);
        }
        if (tolerance) {
            options.tolerance = *tolerance;
        }
        if (max_iterations) {
            options.max_iterations = *max_iterations;
        }
        if (nb_threads) {
            options.nb_threads = *nb_threads;
        }
        if (smoothing_strength) {
            // pybind11 tries the double alternative first, so 2 or 0.5 becomes a number; only a
            // str ends up here, and only "auto" is accepted.
            if (const auto* text =
                    std::get_if<std::string>(&*smoothing_strength)) {
                if (*text != "auto") {
                    // Thrown before set_options, so a bad smoothing_strength leaves every option
                    // unchanged, including the keywords of the same call that were already copied
                    // into options.
                    throw OpenQuarnException{
                        "[FDMCurvatureMinimization::compute_scalar_function] "
                        "smoothing_strength is a number or \"auto\", not \"",
                        *text, "\"."};
                }
                options.automatic_smoothing_strength = true;
            } else {
                // A number given explicitly switches the automatic choice off, even if an earlier
                // call had set "auto".
                options.automatic_smoothing_strength = false;
                options.smoothing_strength =
                    std::get<double>(*smoothing_strength);
            }
        }
        if (nb_cross_validation_folds) {
            options.nb_cross_validation_folds = *nb_cross_validation_folds;
        }
        if (curvature_operator) {
            using Operator = FDMCurvatureMinimizationOptions::CurvatureOperator;
            // Only the two names below are accepted; any other string throws before the options
            // are stored, as for smoothing_strength.
            if (*curvature_operator == "directional") {
                options.curvature_operator = Operator::directional;
            } else if (*curvature_operator == "full_hessian") {
                options.curvature_operator = Operator::full_hessian;
            } else {
                throw OpenQuarnException{
                    "[FDMCurvatureMinimization::compute_scalar_function] "
                    "curvature_operator is \"directional\" or "
                    "\"full_hessian\", not \"",
                    *curvature_operator, "\"."};
            }
        }
        if (axis_curvature_weight) {
            options.axis_curvature_weight = *axis_curvature_weight;
        }
        if (enlarged_data_rows) {
            options.enlarged_data_rows = *enlarged_data_rows;
        }
        // Reached only when some keyword was given; the whole changed copy replaces the options in
        // one step.
        m.set_options(options);
    }
    // The computation runs on every call, with or without keywords, writing the field into the
    // grid-vertex attribute of that name.
    m.compute_scalar_function(name);
}

// The methods both front ends share, on a class that refers to its grid and
// data: both are kept alive as long as it is.
template <index_t dimension, typename Minimization, typename Grid>
py::class_<Minimization> bind_minimization_class(py::module_& module,
                                                 const char* name) {
    // The minimization classes get no Python base class; each dimension and front end is a
    // separate class.
    py::class_<Minimization> type{module, suffixed<dimension>(name).c_str()};
    // The constructor takes references to the grid and the constraints; keep_alive<1, 2> and
    // keep_alive<1, 3> tie the grid and constraints objects to the new object (argument 1), so
    // neither can be collected while the minimization exists.
    type.def(py::init<Grid&, const DataConstraintsManager<dimension>&>(),
             py::arg("grid"), py::arg("constraints"), py::keep_alive<1, 2>(),
             py::keep_alive<1, 3>())
        .def("use_scalar_function_preconditioning",
             [](Minimization& m, const std::string& attribute) {
                 // Passes the attribute name on to the minimization unchanged.
                 m.use_scalar_function_preconditioning(attribute);
             })
        .def("compute_scalar_function", &compute_with_options<Minimization>,
             py::arg("name"), py::pos_only(), py::kw_only(),
             py::arg("method") = py::none(), py::arg("tolerance") = py::none(),
             py::arg("max_iterations") = py::none(),
             py::arg("nb_threads") = py::none(),
             py::arg("smoothing_strength") = py::none(),
             py::arg("nb_cross_validation_folds") = py::none(),
             py::arg("curvature_operator") = py::none(),
             py::arg("axis_curvature_weight") = py::none(),
             py::arg("enlarged_data_rows") = py::none(),
             "Computes the field into the grid-vertex attribute of that name. "
             "method: \"least_squares_conjugate_gradient\" (the default) or "
             "\"multilevel\" (much faster on large grids); tolerance, "
             "max_iterations and nb_threads apply to the multilevel method; "
             "smoothing_strength scales the curvature weight (1 keeps it), or "
             "\"auto\" chooses it by k-fold cross-validation over the data "
             "points (k = nb_cross_validation_folds, 5 by default; the choice "
             "and the trials are in summary()); curvature_operator: "
             "\"directional\" (the default) or \"full_hessian\" (plain grids "
             "only); axis_curvature_weight scales the second differences "
             "along the axes against the others (1 keeps them); "
             "enlarged_data_rows=False leaves out the enlarged data rows.")
        .def(
            "summary", [](const Minimization& m) { return m.summary(); },
            "A copy of what the computation did: the system's size from "
            "construction on, the solver's figures and times once "
            "compute_scalar_function has run (also when it raised).");
    // The class is returned so that a caller can add methods and documentation for its own front
    // end, as the cut-grid minimization does.
    return type;
}

// The plain front end solves on a ComputationGrid; the cut-grid front end reuses the same template
// with CutGrid.
template <index_t dimension>
void bind_minimization(py::module_& module) {
    bind_minimization_class<dimension, FDMCurvatureMinimization<dimension>,
                            ComputationGrid<dimension>>(
        module, "FDMCurvatureMinimization");
}

// Cut grids: the plane-fault grid and the grid cut by faults drawn as meshes,
// with the curvature minimization that solves on them and the evaluation of
// their fields.

template <index_t dimension>
void check_corner(local_index_t corner) {
    // A cell has 2^dimension corners, 4 in 2D and 8 in 3D, so corner ids 0 to 3 or 0 to 7 pass.
    check_index(corner, std::size_t{1} << dimension, "cell corner");
}

template <index_t dimension>
void bind_cut_grid(py::module_& module) {
    using Grid = CutGrid<dimension>;
    using Indices = std::array<index_t, dimension>;
    // Declared without an init, so Python cannot construct a CutGrid directly; instances come from
    // the derived classes registered after it.
    py::class_<Grid, ComputationGrid<dimension>>{
        module, suffixed<dimension>("CutGrid").c_str(),
        "A computation grid whose cut cells are split into duplicates; ghost "
        "nodes, numbered after the grid's value nodes, carry the field on the "
        "far side of a cut. No constructor: FaultCutGrid and "
        "SurfaceFaultCutGrid build one."}
        .def("nb_ghost_nodes", &Grid::nb_ghost_nodes)
        .def(
            "is_cell_cut",
            [](const Grid& grid, const Indices& cell) {
                // Every cut-grid query checks the cell's per-axis indices before calling into the
                // grid.
                check_cell<dimension>(grid, cell);
                return grid.is_cell_cut(cell);
            },
            py::arg("cell"))
        .def(
            "nb_cell_duplicates",
            [](const Grid& grid, const Indices& cell) {
                check_cell<dimension>(grid, cell);
                return grid.nb_cell_duplicates(cell);
            },
            py::arg("cell"))
        .def(
            "cell_duplicate_value_node",
            [](const Grid& grid, const Indices& cell, local_index_t corner,
               index_t duplicate) {
                // The corner is checked against 2^dimension after the cell; the duplicate index is
                // passed on as given.
                check_cell<dimension>(grid, cell);
                check_corner<dimension>(corner);
                return grid.cell_duplicate_value_node(cell, corner, duplicate);
            },
            py::arg("cell"), py::arg("corner"), py::arg("duplicate"),
            "The value node (grid value node or ghost node) of that corner in "
            "that duplicate, or None.")
        .def(
            "cell_vertex_duplicate",
            [](const Grid& grid, const Indices& cell, local_index_t corner) {
                check_cell<dimension>(grid, cell);
                check_corner<dimension>(corner);
                return grid.cell_vertex_duplicate(cell, corner);
            },
            py::arg("cell"), py::arg("corner"),
            "The duplicate holding the corner's own grid value node.")
        .def(
            "cell_duplicates_containing_point",
            [](const Grid& grid, const Indices& cell,
               const Point<dimension>& point) {
                check_cell<dimension>(grid, cell);
                const auto duplicates =
                    grid.cell_duplicates_containing_point(cell, point);
                // The duplicates are copied into a std::vector, which pybind11's stl conversion
                // returns to Python as a list.
                return std::vector<index_t>(duplicates.begin(),
                                            duplicates.end());
            },
            py::arg("cell"), py::arg("point"),
            "The duplicates of the cell holding the point (the first is the "
            "one used).");
}

template <index_t dimension>
void bind_fault_cut_grid(py::module_& module) {
    using Grid = FaultCutGrid<dimension>;
    // Registered with CutGrid as its base, so the cut-grid queries and the computation-grid
    // queries are available on it.
    py::class_<Grid, CutGrid<dimension>>{
        module, suffixed<dimension>("FaultCutGrid").c_str(),
        "A cut grid cut by one fault across the whole grid: the plane (line "
        "in 2D) through fault_point with normal fault_normal. Side 1 is "
        "where the normal points."}
        .def(py::init<const Point<dimension>&,
                      const std::array<index_t, dimension>&,
                      const std::array<double, dimension>&,
                      const Point<dimension>&, const Vector<dimension>&>(),
             py::arg("origin"), py::arg("cells_number"),
             py::arg("cells_length"), py::arg("fault_point"),
             py::arg("fault_normal"))
        .def("fault_side", &Grid::fault_side, py::arg("point"))
        .def(
            "vertex_side",
            [](const Grid& grid, const std::array<index_t, dimension>& vertex) {
                // Vertex indices are checked axis by axis before the grid reports the vertex's
                // side.
                check_vertex<dimension>(grid, vertex);
                return grid.vertex_side(vertex);
            },
            py::arg("vertex"))
        .def("nb_cut_cells", &Grid::nb_cut_cells);
}

// A conversion whose failure names the argument, as a TypeError.
template <typename T>
T cast_or_type_error(py::handle object,
                     const std::string& where,
                     const char* expected) {
    // Wraps a pybind11 conversion so that its failure reports which fault and what was expected,
    // for example "faults[2]: expected segments: pairs of non-negative vertex ids".
    try {
        return object.cast<T>();
    } catch (const py::cast_error&) {
        throw py::type_error(absl::StrCat(where, ": expected ", expected));
    }
}

template <index_t dimension>
constexpr const char* elements_text() {
    // The expected-elements text shared by both paths of read_fault.
    return dimension == 3 ? "triangles: triples of non-negative vertex ids"
                          : "segments: pairs of non-negative vertex ids";
}

// A fault from Python: (vertices, elements), vertices a float64 buffer of
// shape (n, D) or a sequence of n coordinate sequences, elements a sequence
// of triangles (3D) or segments (2D) of vertex ids; in 3D also an openquarn
// TriangulatedSurface3D.
template <index_t dimension>
FaultMeshData<dimension> read_fault(py::handle fault, std::size_t index) {
    // Only the 3D reader accepts an openquarn triangulated surface; it is converted whole and
    // skips the pair checks below.
    if constexpr (dimension == 3) {
        if (py::isinstance<TriangulatedSurface<3>>(fault)) {
            return fault_mesh_data(fault.cast<const TriangulatedSurface<3>&>());
        }
    }
    // index is the fault's position in the script's sequence, so every message of this fault names
    // it.
    const auto where = absl::StrCat("faults[", index, "]");
    // A str is itself a sequence, so it is refused explicitly; anything else must have exactly two
    // items, the vertices and the elements.
    if (!py::isinstance<py::sequence>(fault) ||
        py::isinstance<py::str>(fault) || py::len(fault) != 2) {
        throw py::type_error(absl::StrCat(
            where, " must be a pair (vertices, ",
            dimension == 3 ? "triangles) or an openquarn.TriangulatedSurface3D"
                           : "segments)"));
    }
    const auto items = fault.cast<py::sequence>();
    FaultMeshData<dimension> data;
    const py::object vertices = items[0];
    // Any buffer goes through read_points, with its float64 and shape checks; other objects fall
    // through to the sequence path below.
    if (py::isinstance<py::buffer>(vertices)) {
        data.vertices = read_points<dimension>(vertices.cast<py::buffer>(),
                                               "fault vertices");
        data.elements =
            cast_or_type_error<std::vector<std::array<index_t, dimension>>>(
                items[1], where, elements_text<dimension>());
        return data;
    }
    // Without a buffer the vertices must convert to a list of coordinate arrays of the grid's
    // dimension; each array then becomes a Point.
    for (const auto& coordinates :
         cast_or_type_error<std::vector<std::array<double, dimension>>>(
             vertices, where,
             dimension == 3 ? "vertices: (x, y, z) coordinates"
                            : "vertices: (x, y) coordinates")) {
        data.vertices.emplace_back(coordinates);
    }
    data.elements =
        cast_or_type_error<std::vector<std::array<index_t, dimension>>>(
            items[1], where, elements_text<dimension>());
    return data;
}

template <index_t dimension>
void bind_surface_fault_cut_grid(py::module_& module) {
    using Grid = SurfaceFaultCutGrid<dimension>;
    // The element word used in the constructor's documentation.
    const char* const elements = dimension == 3 ? "triangles" : "segments";
    py::class_<Grid, CutGrid<dimension>>{
        module, suffixed<dimension>("SurfaceFaultCutGrid").c_str(),
        dimension == 3
            ? "A cut grid cut by faults drawn as triangulated surfaces, which "
              "may end inside the grid, cross or abut each other. A cell is "
              "cut where the faults separate its corners, one duplicate per "
              "region; the field is continuous past a fault's edge. Side 1 "
              "of a triangle (p0, p1, p2) is where (p1 - p0) x (p2 - p0) "
              "points."
            : "A cut grid cut by faults drawn as polylines, which may end "
              "inside the grid, cross or abut each other. A cell is cut where "
              "the faults separate its corners, one duplicate per region; the "
              "field is continuous past a fault's end. Side 1 of a segment is "
              "on its left."}
        .def(
            py::init([](const Point<dimension>& origin,
                        const std::array<index_t, dimension>& cells_number,
                        const std::array<double, dimension>& cells_length,
                        const py::sequence& faults) {
                // The faults are read in order and all of them before the grid is built, so a
                // malformed entry raises before any grid exists, naming its position.
                std::vector<FaultMeshData<dimension>> data;
                for (std::size_t f = 0; f < faults.size(); ++f) {
                    data.push_back(read_fault<dimension>(faults[f], f));
                }
                // The grid is built from the copied fault data, so later changes to the script's
                // objects do not reach it.
                return std::make_unique<Grid>(origin, cells_number,
                                              cells_length, std::move(data));
            }),
            py::arg("origin"), py::arg("cells_number"), py::arg("cells_length"),
            py::arg("faults"),
            absl::StrCat(
                "faults: a sequence of faults, each a pair (vertices, ",
                elements,
                "): vertices a float64 buffer of shape (n, D) or a sequence "
                "of coordinate sequences, ",
                elements, " a sequence of vertex-id ",
                dimension == 3 ? "triples" : "pairs",
                dimension == 3 ? "; or an openquarn.TriangulatedSurface3D" : "",
                ". The faults are copied. OpenQuarnError for a malformed "
                "fault (empty, out-of-range id, non-finite coordinate, "
                "degenerate element, non-manifold, inconsistently oriented, "
                "self-intersecting).")
                .c_str())
        .def("nb_faults", &Grid::nb_faults)
        .def("nb_cut_cells", &Grid::nb_cut_cells)
        .def(
            "is_edge_crossed",
            [](const Grid& grid, const std::array<index_t, dimension>& vertex,
               local_index_t axis) {
                // The vertex is checked per axis and the axis against the dimension, so in 3D axes
                // 0, 1 and 2 pass.
                check_vertex<dimension>(grid, vertex);
                check_index(axis, dimension, "axis");
                return grid.is_edge_crossed(vertex, axis);
            },
            py::arg("vertex"), py::arg("axis"),
            "Whether a fault crosses the grid edge from the vertex one step "
            "up along the axis.");
}

template <index_t dimension>
void bind_cut_grid_minimization(py::module_& module) {
    using Minimization = CutGridFDMCurvatureMinimization<dimension>;
    // Reuses the shared constructor, options and summary, with CutGrid as the grid type, then adds
    // its own documentation and method.
    auto type =
        bind_minimization_class<dimension, Minimization, CutGrid<dimension>>(
            module, "CutGridFDMCurvatureMinimization");
    type.doc() =
        "The curvature minimization on a cut grid: one unknown per grid value "
        "node and per ghost node. It keeps its grid and data alive.";
    type.def(
        "add_boundary_value_condition",
        [](Minimization& m, double value) {
            // Passes the value to the minimization; this binding adds no check of its own.
            m.add_boundary_value_condition(value);
        },
        py::arg("value"),
        "Holds every grid value node that is not a computation node at the "
        "value; before compute_scalar_function only.");
}

// The field of a cut grid at a point: in the first active cell holding it,
// in the duplicate of that cell holding it.
template <index_t dimension>
std::optional<ScalarFunctionSample<dimension>> evaluate_on_cut_grid(
    const CutGrid<dimension>& grid,
    const CutGridScalarFunction<dimension>& function,
    const Point<dimension>& point) {
    // A point on a shared face or corner lies in several cells; each is tried in the order the
    // grid gives them.
    for (const auto& cell : grid.cells(point)) {
        if (!grid.is_cell_active(cell)) {
            continue;
        }
        const auto duplicates =
            grid.cell_duplicates_containing_point(cell, point);
        // A cell with no duplicate holding the point is skipped like an inactive one.
        if (duplicates.empty()) {
            continue;
        }
        // The first duplicate is the one evaluated, as the documentation of
        // cell_duplicates_containing_point states.
        const auto value = function.value(point, cell, duplicates.front());
        const auto gradient =
            function.gradient_value(point, cell, duplicates.front());
        // A sample needs both the value and the gradient; if either is missing, the next cell is
        // tried.
        if (value && gradient) {
            return ScalarFunctionSample<dimension>{*value, *gradient};
        }
    }
    // No cell produced a sample, which the one-point call returns as None.
    return std::nullopt;
}

template <index_t dimension>
void check_cut_node_values(const CutGrid<dimension>& grid) {
    // Mirrors the plain grid's check, with a message naming the cut grid.
    if (!grid.node_values_are_set()) {
        throw OpenQuarnException{
            "[evaluate_scalar_function] No node value has been set or "
            "computed on the cut grid."};
    }
}

// Registered before the plain grid's overloads, which would otherwise take a
// cut grid as a plain one and ignore its duplicates.
template <index_t dimension>
void bind_cut_grid_evaluation(py::module_& module) {
    using Grid = CutGrid<dimension>;
    module.def(
        "evaluate_scalar_function",
        [](const Grid& grid, const Point<dimension>& point) {
            // Checked before the cut-grid function is built from the grid's node values.
            check_cut_node_values(grid);
            const CutGridScalarFunction<dimension> function{grid};
            return evaluate_on_cut_grid(grid, function, point);
        },
        py::arg("grid"), py::arg("point"),
        "On a cut grid: the field of the duplicate holding the point (on its "
        "side of the cuts), with its gradient, or None outside the grid or "
        "the active cells. RuntimeError if no node value has been set or "
        "computed.");
    module.def(
        "evaluate_scalar_function",
        [](const Grid& grid, const py::buffer& points) {
            // The points are read first, so a bad buffer raises TypeError or ValueError before the
            // node-value check.
            const auto positions = read_points<dimension>(points, "points");
            check_cut_node_values(grid);
            const CutGridScalarFunction<dimension> function{grid};
            // Every entry starts as NaN, so a point that gets no sample keeps NaN in its value and
            // in all its gradient components.
            constexpr auto NO_VALUE = std::numeric_limits<double>::quiet_NaN();
            const auto nb_points = positions.size();
            std::vector<double> values(nb_points, NO_VALUE);
            // Gradients are stored flat, point by point; in 3D component 1 of point 2 sits at
            // index 2 * 3 + 1 = 7, which matches the (n, D) C-ordered shape given to owned_view.
            std::vector<double> gradients(nb_points * dimension, NO_VALUE);
            for (std::size_t p = 0; p < nb_points; ++p) {
                const auto sample =
                    evaluate_on_cut_grid(grid, function, positions[p]);
                if (!sample) {
                    continue;
                }
                values[p] = sample->value;
                for (local_index_t axis = 0; axis < dimension; ++axis) {
                    gradients[p * dimension + axis] =
                        sample->gradient.value(axis);
                }
            }
            // The shapes are given in Python's signed size type, as owned_view takes them.
            const auto n = static_cast<py::ssize_t>(nb_points);
            // The vectors are moved into owned_view, whose views own that storage, and both views
            // are returned as one tuple.
            return py::make_tuple(
                owned_view(std::move(values), {n}),
                owned_view(std::move(gradients), {n, dimension}));
        },
        py::arg("grid"), py::arg("points"),
        "On a cut grid, the field at many points, as for a plain grid: "
        "(values, gradients), NaN where the one-point call gives None.");
}

// The summary classes are shared by 2D and 3D and by both front ends, so they are registered once
// without a suffix.
void bind_summary(py::module_& module) {
    using Summary = FDMCurvatureMinimizationSummary;
    using Trial = Summary::SmoothingStrengthTrial;
    // The trials are read-only attributes; the script reads but cannot change them.
    py::class_<Trial>{module, "SmoothingStrengthTrial",
                      "One trial of the automatic smoothing strength."}
        .def_readonly("smoothing_strength", &Trial::smoothing_strength)
        .def_readonly("relative_strength", &Trial::relative_strength)
        .def_readonly("cross_validation_error", &Trial::cross_validation_error)
        .def("__repr__", [](const Trial& trial) {
            // The repr shows the tried strength and its error, not the relative strength.
            return absl::StrCat(
                "<SmoothingStrengthTrial smoothing_strength=",
                trial.smoothing_strength,
                " cross_validation_error=", trial.cross_validation_error, ">");
        });
    // Every field is read-only; summary() returns a copy, so these attributes do not follow later
    // computations.
    py::class_<Summary>{module, "FDMCurvatureMinimizationSummary",
                        "What a curvature minimization did; returned by "
                        "FDMCurvatureMinimization2D/3D.summary()."}
        .def_readonly("method", &Summary::method)
        .def_readonly("field_is_computed", &Summary::field_is_computed)
        .def_readonly("nb_variables", &Summary::nb_variables)
        .def_readonly("nb_rows", &Summary::nb_rows)
        .def_readonly("nb_curvature_rows", &Summary::nb_curvature_rows)
        .def_readonly("nb_data_rows", &Summary::nb_data_rows)
        .def_readonly("nb_data_points", &Summary::nb_data_points)
        .def_readonly("nb_skipped_data_points",
                      &Summary::nb_skipped_data_points)
        .def_readonly("node_weight", &Summary::node_weight)
        .def_readonly("smoothing_strength", &Summary::smoothing_strength)
        .def_readonly("smoothing_strength_is_automatic",
                      &Summary::smoothing_strength_is_automatic)
        .def_readonly("relative_smoothing_strength",
                      &Summary::relative_smoothing_strength)
        .def_readonly("nb_cross_validation_folds",
                      &Summary::nb_cross_validation_folds)
        .def_readonly("smoothing_strength_trials",
                      &Summary::smoothing_strength_trials)
        .def_readonly("cross_validation_seconds",
                      &Summary::cross_validation_seconds)
        .def_readonly("cross_validation_setup_seconds",
                      &Summary::cross_validation_setup_seconds)
        .def_readonly("nb_cross_validation_iterations",
                      &Summary::nb_cross_validation_iterations)
        .def_readonly("nb_iterations", &Summary::nb_iterations)
        .def_readonly("estimated_error", &Summary::estimated_error)
        .def_readonly("assembly_seconds", &Summary::assembly_seconds)
        .def_readonly("solve_seconds", &Summary::solve_seconds)
        .def_readonly("total_seconds", &Summary::total_seconds)
        .def_readonly("initial_error", &Summary::initial_error)
        .def_readonly("nb_levels", &Summary::nb_levels)
        .def_readonly("nb_coarsest_unknowns", &Summary::nb_coarsest_unknowns)
        .def_readonly("setup_seconds", &Summary::setup_seconds)
        .def_readonly("nb_operator_bytes", &Summary::nb_operator_bytes)
        .def("brief_report", &Summary::brief_report)
        .def("__repr__", [](const Summary& summary) {
            // The repr wraps the summary's own brief report.
            return absl::StrCat("<FDMCurvatureMinimizationSummary ",
                                summary.brief_report(), ">");
        });
}

// One sample class per dimension, since the gradient's type depends on it.
template <index_t dimension>
void bind_sample(py::module_& module) {
    using Sample = ScalarFunctionSample<dimension>;
    // The gradient is exposed through a lambda returning it by value, so the script gets a copy
    // and changing it does not change the sample.
    py::class_<Sample>{module,
                       suffixed<dimension>("ScalarFunctionSample").c_str(),
                       "The field at a point and its gradient."}
        .def_readonly("value", &Sample::value)
        .def_property_readonly(
            "gradient", [](const Sample& sample) { return sample.gradient; })
        .def("__repr__", [](const Sample& sample) {
            // The gradient is shown with openquarn's own repr of the vector type, obtained by
            // casting it to a Python object.
            return absl::StrCat(suffixed<dimension>("ScalarFunctionSample"),
                                "(value=", sample.value, ", gradient=",
                                py::repr(py::cast(sample.gradient))
                                    .template cast<std::string>(),
                                ")");
        });
}

// Registered after the cut grids' overloads, so a cut grid reaches these only if no cut-grid
// overload matched.
template <index_t dimension>
void bind_evaluation(py::module_& module) {
    module.def(
        "evaluate_scalar_function",
        [](const ComputationGrid<dimension>& grid,
           const Point<dimension>& point) {
            // Calls the library's evaluation directly; this binding adds no node-value check to
            // the one-point call.
            return evaluate_scalar_function(grid, point);
        },
        py::arg("grid"), py::arg("point"),
        "The grid's node values interpolated multilinearly at the point, "
        "with their gradient, or None outside the grid or the active cells. "
        "RuntimeError if no node value has been set or computed.");
    module.def(
        "evaluate_scalar_function",
        [](const ComputationGrid<dimension>& grid, const py::buffer& points) {
            // As for cut grids, the buffer is read before the node values are checked, so argument
            // errors come first.
            const auto positions = read_points<dimension>(points, "points");
            // The check of the one-point call, also for no point.
            if (!grid.node_values_are_set()) {
                throw OpenQuarnException{
                    "[evaluate_scalar_function] No node value has been set or "
                    "computed on the computation grid."};
            }
            constexpr auto NO_VALUE = std::numeric_limits<double>::quiet_NaN();
            const auto nb_points = positions.size();
            std::vector<double> values(nb_points, NO_VALUE);
            std::vector<double> gradients(nb_points * dimension, NO_VALUE);
            // Each point is evaluated on its own; points outside the grid or the active cells keep
            // their NaN value and gradient.
            for (std::size_t p = 0; p < nb_points; ++p) {
                const auto sample =
                    evaluate_scalar_function(grid, positions[p]);
                if (!sample) {
                    continue;
                }
                values[p] = sample->value;
                for (local_index_t axis = 0; axis < dimension; ++axis) {
                    gradients[p * dimension + axis] =
                        sample->gradient.value(axis);
                }
            }
            // The result has the same layout as the cut-grid call: values of shape (n,) and
            // gradients of shape (n, D).
            const auto n = static_cast<py::ssize_t>(nb_points);
            return py::make_tuple(
                owned_view(std::move(values), {n}),
                owned_view(std::move(gradients), {n, dimension}));
        },
        py::arg("grid"), py::arg("points"),
        "The field at many points: points is a float64 buffer of shape (n, "
        "D), or flat with D coordinates per point, of any strides. Returns "
        "(values, gradients), new float64 memoryviews of shapes (n,) and (n, "
        "D); NaN (value and gradient) where the one-point call gives None. "
        "TypeError for another dtype, ValueError for a wrong shape, "
        "RuntimeError if no node value has been set or computed.");
}

}  // namespace
}  // namespace python
}  // namespace quarn

// Registration order matters: openquarn is imported first so its classes exist as bases and
// argument types, and each class is registered after its base and before any signature that names
// it.
PYBIND11_MODULE(quarn_numerics_py_scalar_function, module) {
    module.doc() = "Quarn-Numerics Python binding for scalar_function";
    // The base library's types, and the exception class that library errors
    // become in both modules.
    const auto openquarn = py::module_::import("openquarn");
    // Library errors become openquarn's OpenQuarnError class, the same one openquarn raises.
    quarn::python::register_error_translation(openquarn.attr("OpenQuarnError"));
    // Done at import, before any binding can call a data-point change that depends on the captured
    // check.
    quarn::python::import_attribute_views_api();
    // initialize is exposed as a static method; nothing here calls it, so the script does.
    py::class_<quarn::NumericsScalarFunctionLibrary>{
        module, "NumericsScalarFunctionLibrary"}
        .def_static("initialize",
                    &quarn::NumericsScalarFunctionLibrary::initialize);
    // The classes behind the memoryviews that the array calls return.
    quarn::python::bind_array_buffers(module);
    // The grids come before the minimizations, which take them as constructor arguments.
    quarn::python::bind_grid<2>(module);
    quarn::python::bind_grid<3>(module);
    // The interface class is registered before the manager, which names it as its Python base.
    quarn::python::bind_constraints<2>(module);
    quarn::python::bind_constraints<3>(module);
    quarn::python::bind_points<2>(module);
    quarn::python::bind_points<3>(module);
    // The summary's class first, so that summary() is documented with its
    // Python name.
    quarn::python::bind_summary(module);
    // Registered after bind_summary, since summary() returns that class.
    quarn::python::bind_minimization<2>(module);
    quarn::python::bind_minimization<3>(module);
    // CutGrid needs ComputationGrid registered, and both cut-grid kinds need CutGrid.
    quarn::python::bind_cut_grid<2>(module);
    quarn::python::bind_cut_grid<3>(module);
    quarn::python::bind_fault_cut_grid<2>(module);
    quarn::python::bind_fault_cut_grid<3>(module);
    quarn::python::bind_surface_fault_cut_grid<2>(module);
    quarn::python::bind_surface_fault_cut_grid<3>(module);
    // The cut-grid minimization comes after the cut grids and the summary, whose classes its
    // signatures name.
    quarn::python::bind_cut_grid_minimization<2>(module);
    quarn::python::bind_cut_grid_minimization<3>(module);
    // The evaluation of the sample class first, then the cut grids'
    // overloads ahead of the plain grid's.
    quarn::python::bind_sample<2>(module);
    quarn::python::bind_sample<3>(module);
    quarn::python::bind_cut_grid_evaluation<2>(module);
    quarn::python::bind_cut_grid_evaluation<3>(module);
    // The plain evaluation overloads are registered last, after the cut grids' overloads, so
    // overload resolution tries the cut-grid versions first.
    quarn::python::bind_evaluation<2>(module);
    quarn::python::bind_evaluation<3>(module);
}
