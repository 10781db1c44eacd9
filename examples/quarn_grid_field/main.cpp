// SPDX-License-Identifier: MIT
// quarn-grid-field: a scalar field on a regular grid from a data-point file,
// solved over the MPI ranks it is started on (mpirun -np N quarn-grid-field).
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>

#include <quarn/basic/attribute.hpp>
#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/mesh/io/grid_vtk_output.hpp>
#include <quarn/mesh/io/light_regular_grid_output.hpp>
#include <quarn/mesh/io/point_set_input.hpp>
#include <quarn/mesh/light_regular_grid.hpp>
#include <quarn/mesh/mesh_library.hpp>
#include <quarn/numerics/scalar_function_petsc/collective_failure.hpp>
#include <quarn/numerics/scalar_function_petsc/distributed_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function_petsc/petsc_environment.hpp>

namespace {

// Computes a smooth scalar field on a 2D or 3D regular grid split over the MPI ranks. Every rank
// parses and checks the same options, then run builds one DistributedFDMCurvatureMinimization over
// MPI_COMM_WORLD. Rank 0 alone loads the data points into it and later writes the gathered result;
// compute_scalar_function and gather_node_values are called on every rank. Each rank-0-only step
// sits inside run_collectively, so all ranks pass through it together. main returns 0 when done,
// SOLVE_FAILED when the solve throws, and BAD_INPUT on any other exception or parse error.
constexpr const char* TOOL = "quarn-grid-field";
constexpr int BAD_INPUT = 2;
constexpr int SOLVE_FAILED = 1;

// Filled by CLI11 from the command line. The vector sizes are only bounded there; check_arguments
// ties them to the size of cells. A single cell length applies to every axis, and an empty
// active_box leaves every cell active.
struct Arguments {
    std::vector<quarn::index_t> cells;
    std::vector<double> origin;
    std::vector<double> cell_lengths;
    std::string data;
    std::string output;
    std::vector<double> active_box;
    quarn::DistributedFDMCurvatureMinimizationOptions options;
    bool quiet{false};
};

// The rank in MPI_COMM_WORLD. main calls it only after PetscEnvironment has been constructed.
int rank() {
    int value{0};
    MPI_Comm_rank(MPI_COMM_WORLD, &value);
    return value;
}

// Keeps each error message on one output line: "bad\r\nvalue" becomes "bad  value".
std::string one_line(std::string text) {
    for (auto& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// The suffix depends on the dimension, so a 3D grid written to "out.qn_lrgd2d" fails here and is
// then rejected by check_arguments.
bool is_native_output(const std::string& path, quarn::index_t dimension) {
    return absl::EndsWithIgnoreCase(
        path, dimension == 2 ? ".qn_lrgd2d" : ".qn_lrgd3d");
}

// The same checks on every rank, from the same arguments: no exchange is
// needed to agree on them.
void check_arguments(const Arguments& arguments) {
    // The dimension is 2 or 3, because --cells expects two or three numbers.
    const auto dimension = arguments.cells.size();
    if (arguments.origin.size() != dimension) {
        throw quarn::OpenQuarnException{"--origin needs ", dimension,
                                        " numbers, as --cells, not ",
                                        arguments.origin.size()};
    }
    // For example, three cell counts with two cell lengths are rejected, while one length is
    // accepted for all three axes.
    if (arguments.cell_lengths.size() != 1 &&
        arguments.cell_lengths.size() != dimension) {
        throw quarn::OpenQuarnException{"--cell-length needs 1 or ", dimension,
                                        " numbers, not ",
                                        arguments.cell_lengths.size()};
    }
    // The box holds the lowest corner followed by the highest, so a 3D box needs six numbers.
    if (!arguments.active_box.empty() &&
        arguments.active_box.size() != 2 * dimension) {
        throw quarn::OpenQuarnException{"--active-box needs ", 2 * dimension,
                                        " numbers (the lowest, then "
                                        "the highest corner), not ",
                                        arguments.active_box.size()};
    }
    for (const auto value : arguments.origin) {
        if (!std::isfinite(value)) {
            throw quarn::OpenQuarnException{"--origin must be finite numbers"};
        }
    }
    // The suffix match ignores case, so "FIELD.VTU" is accepted.
    const auto& output = arguments.output;
    if (!absl::EndsWithIgnoreCase(output, ".vtu") &&
        !is_native_output(output, static_cast<quarn::index_t>(dimension))) {
        throw quarn::OpenQuarnException{
            "-o must name a .vtu file or a native grid file (.qn_lrgd",
            dimension, "d), not '", output, "'"};
    }
    // The solver options run their own checks last, after all the argument checks above.
    arguments.options.validate();
}

// Rank 0 reads the points; compute_scalar_function sends each to the rank
// owning its cell.
template <quarn::index_t dimension>
void load_data_points(
    const std::string& path,
    quarn::DistributedFDMCurvatureMinimization<dimension>& field) {
    const auto points = quarn::load_point_set<dimension>(path);
    const auto& attributes = points->vertex_attribute_manager();
    // Prefers the short column name and falls back to the long one. It returns an empty string
    // when neither column exists.
    const auto pick = [&](const char* name, const char* long_name) {
        if (attributes.attribute_exists(name)) {
            return std::string{name};
        }
        if (attributes.attribute_exists(long_name)) {
            return std::string{long_name};
        }
        return std::string{};
    };
    const auto value_name = pick("value", "quarn_implicit_value");
    if (value_name.empty()) {
        throw quarn::OpenQuarnException{
            "[load_data_points] The data file ", path,
            " has no column 'value' (nor 'quarn_implicit_value')."};
    }
    const auto values = attributes.template find_attribute<double>(value_name);
    const auto weight_name = pick("weight", "quarn_implicit_weight");
    // Stays null when the file has no weight column; every point then gets weight 1.
    std::shared_ptr<quarn::ReadOnlyAttribute<double>> weights;
    if (!weight_name.empty()) {
        weights = attributes.template find_attribute<double>(weight_name);
    }
    for (quarn::index_t p = 0; p < points->nb_vertices(); ++p) {
        const double weight = weights ? weights->value(p) : 1.;
        // A weight of 0 passes this check, but any negative or non-finite weight or value stops
        // the whole load at that point.
        if (!std::isfinite(values->value(p)) || !std::isfinite(weight) ||
            weight < 0.) {
            throw quarn::OpenQuarnException{
                "[load_data_points] Data point ", p, " of ", path,
                " has a value or weight that is not a finite number (weights "
                "must also be non-negative)."};
        }
        // Points are only added here, on rank 0. The solver distributes them to their owning ranks
        // later.
        field.add_data_point(points->point(p), values->value(p), weight);
    }
}

template <quarn::index_t dimension>
void write_field(const Arguments& arguments,
                 const std::vector<double>& values) {
    // Rebuilds the same grid geometry as run, so that vertex v of this grid receives values[v].
    quarn::Point<dimension> origin;
    std::array<quarn::index_t, dimension> cells;
    std::array<double, dimension> lengths;
    for (quarn::local_index_t axis = 0; axis < dimension; ++axis) {
        origin.set_value(axis, arguments.origin[axis]);
        cells[axis] = arguments.cells[axis];
        lengths[axis] = arguments.cell_lengths.size() == 1
                            ? arguments.cell_lengths[0]
                            : arguments.cell_lengths[axis];
    }
    quarn::LightRegularGrid<dimension> grid{origin, cells, lengths};
    // NaN is the default for any vertex left unset by the loop below.
    auto field =
        grid.grid_vertex_attribute_manager()
            .template find_or_create_attribute<quarn::VariableAttribute,
                                               double>(
                "field", std::numeric_limits<double>::quiet_NaN());
    for (quarn::index_t v = 0; v < values.size(); ++v) {
        field->set_value(v, values[v]);
    }
    // Uses the native format only for the suffix that matches this dimension; every other accepted
    // name is a .vtu file.
    if (is_native_output(arguments.output, dimension)) {
        quarn::save_light_regular_grid(grid, arguments.output);
    } else {
        quarn::save_grid_vtk(grid, arguments.output);
    }
}

template <quarn::index_t dimension>
int run(const Arguments& arguments) {
    std::array<quarn::index_t, dimension> cells;
    std::array<double, dimension> lengths;
    quarn::Point<dimension> origin;
    for (quarn::local_index_t axis = 0; axis < dimension; ++axis) {
        cells[axis] = arguments.cells[axis];
        lengths[axis] = arguments.cell_lengths.size() == 1
                            ? arguments.cell_lengths[0]
                            : arguments.cell_lengths[axis];
        origin.set_value(axis, arguments.origin[axis]);
    }
    quarn::DistributedFDMCurvatureMinimization<dimension> field{
        MPI_COMM_WORLD, origin, cells, lengths, arguments.options};
    // For example, with origin 0 and length 1, cell 3 has its centre at 3.5. A box from 0 to 3 on
    // that axis makes the cell inactive. A centre lying exactly on the box boundary stays active.
    if (!arguments.active_box.empty()) {
        // Cells whose centre is outside the box are inactive.
        field.set_inactive_cells(
            [&](const std::array<quarn::index_t, dimension>& cell) {
                for (quarn::local_index_t axis = 0; axis < dimension; ++axis) {
                    const double centre =
                        origin.value(axis) + (cell[axis] + 0.5) * lengths[axis];
                    if (centre < arguments.active_box[axis] ||
                        centre > arguments.active_box[dimension + axis]) {
                        return true;
                    }
                }
                return false;
            });
    }
    // Every rank enters this call even though only rank 0 reads the file, so that all ranks stay
    // in step around the rank-0 work.
    quarn::run_collectively(MPI_COMM_WORLD, [&] {
        if (rank() == 0) {
            load_data_points<dimension>(arguments.data, field);
        }
    });
    // Every rank returns SOLVE_FAILED, but only rank 0 prints the message, so it appears once.
    try {
        field.compute_scalar_function();
    } catch (const std::exception& error) {
        if (rank() == 0) {
            std::cerr << TOOL << ": " << one_line(error.what()) << '\n';
        }
        return SOLVE_FAILED;
    }
    // Called on every rank. The same values are then written by rank 0 alone.
    const auto values = field.gather_node_values();
    quarn::run_collectively(MPI_COMM_WORLD, [&] {
        if (rank() == 0) {
            write_field<dimension>(arguments, values);
        }
    });
    // The summary is printed once, by rank 0, unless --quiet is given.
    if (rank() == 0 && !arguments.quiet) {
        std::cout << field.summary().brief_report() << "\nwrote "
                  << arguments.output << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    CLI::App app{
        "Computes a smooth scalar field on a regular 2D or 3D grid from "
        "scattered data points (finite-difference curvature minimization), "
        "the grid split over the MPI ranks it runs on: mpirun -np N "
        "quarn-grid-field ... The data file is a CSV table with a header "
        "line: x,y[,z],value[,weight] (weight 1 when absent), or any point-"
        "set file the library reads. The field is written as a .vtu file "
        "(point data 'field', NaN off the active cells) or a native grid "
        "file, and a summary is printed.\n"
        "Exit status: 0 done, 1 the solve failed, 2 bad input or options.",
        TOOL};
    Arguments arguments;
    // expected(2, 3) bounds only the count. The count sets the dimension, and the other options
    // are checked against it.
    app.add_option("--cells", arguments.cells,
                   "Cells along each axis: two numbers for a 2D grid, three "
                   "for 3D")
        ->required()
        ->expected(2, 3)
        ->type_name("NX NY [NZ]");
    app.add_option("--origin", arguments.origin,
                   "Lowest corner of the grid, one number per axis")
        ->required()
        ->expected(2, 3)
        ->type_name("X Y [Z]");
    // A single number sets the same length on every axis.
    app.add_option("--cell-length", arguments.cell_lengths,
                   "Cell length along each axis, or one for all")
        ->required()
        ->expected(1, 3)
        ->type_name("L [LY [LZ]]");
    app.add_option("--data", arguments.data, "The data points")
        ->required()
        ->type_name("POINTS.csv");
    app.add_option("-o,--output", arguments.output,
                   "The field: a .vtu file, or .qn_lrgd2d/.qn_lrgd3d")
        ->required()
        ->type_name("FIELD.vtu");
    // Four numbers are needed for a 2D grid and six for 3D; check_arguments enforces the exact
    // count.
    app.add_option("--active-box", arguments.active_box,
                   "Only the cells whose centre lies in this box are active: "
                   "the lowest corner, then the highest")
        ->expected(4, 6)
        ->type_name("MIN... MAX...");
    app.add_option("--smoothing-strength", arguments.options.smoothing_strength,
                   "Factor on the curvature weight (default 1): above 1 "
                   "smoother, below 1 closer to the data")
        ->type_name("S");
    app.add_option("--tolerance", arguments.options.tolerance,
                   "Relative energy-norm error at which the solve stops "
                   "(default 1e-6)")
        ->type_name("T");
    // 0 keeps the solver's own cap of 500, as stated in the option's help text.
    app.add_option("--max-iterations", arguments.options.max_iterations,
                   "Iteration cap (default 0: 500)")
        ->type_name("N");
    app.add_option("--levels", arguments.options.nb_levels,
                   "Multigrid levels, the finest included (default 0: as "
                   "many as the grid and ranks allow)")
        ->type_name("L");
    app.add_flag("--quiet", arguments.quiet, "Print no summary");

    // Constructed before anything calls rank(), and it lives until main returns.
    quarn::PetscEnvironment environment;
    quarn::OpenQuarnMeshLibrary::initialize();
    const bool is_root = rank() == 0;
    // Every rank parses the same arguments and reaches the same verdict;
    // rank 0 alone prints it.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string{TOOL} + ": " + one_line(error.what()) +
               " (see --help)\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        // app.exit writes help or error text to the buffers and returns 0 for --help. The buffers
        // are discarded on non-root ranks.
        const auto status = app.exit(error, out, err);
        if (is_root) {
            std::cout << out.str();
            std::cerr << err.str();
        }
        return status == 0 ? 0 : BAD_INPUT;
    }
    // Lowers logging on the other ranks to errors only, so that routine messages from the shared
    // solve are not repeated once per rank.
    if (!is_root) {
        quarn::Logger::set_level(quarn::Logger::Level::error);
    }
    try {
        check_arguments(arguments);
        // check_arguments has already passed, so the size of cells is 2 or 3 here.
        if (arguments.cells.size() == 2) {
            return run<2>(arguments);
        }
        return run<3>(arguments);
    } catch (const std::exception& error) {
        if (is_root) {
            std::cerr << TOOL << ": " << one_line(error.what()) << '\n';
        }
        return BAD_INPUT;
    }
}
