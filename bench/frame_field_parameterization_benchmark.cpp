// SPDX-License-Identifier: MIT
// From smoothed frames to hexahedra on the box-with-hole model at about 10^4
// and 10^5 tetrahedra, with a constant metric giving about 10^3 and 10^4
// hexahedra: the smoothing before it, the parameterization (the default
// solve, and the conjugate gradient at a looser tolerance of 1e-4) and the
// extraction, with the time of each
// step, the counts, the share of the volume the hexahedra cover and where
// the rest is lost. Then, on the same frames, the default solve against the
// normal-equations conjugate gradient (on one thread and on all), side by
// side: set-up and solve times, their ratio, iterations, peak heap and how
// far the results lie apart. The meshes are made at run time by gmsh
// (skipped without it); QUARN_BENCH_LARGE or QUARN_LARGE_BENCHMARKS=1 adds
// 5 x 10^5 tetrahedra with about 5 x 10^4 hexahedra.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/geometry/barycentric_coordinates.hpp>
#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/mensuration.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/model/surface.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/hexahedron_measures.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

#include "support/generated_models.hpp"
#include "support/memory_tracker.hpp"

namespace {

using quarn::index_t;
using quarn::Point;
using Options = quarn::FrameFieldParameterization::Options;

// One benchmark size. The label goes into the benchmark names, the printed headings and the model
// generator's arguments. The mesh size is handed to the generator unchanged as text, and length is
// the edge length the metric asks for.
struct Case {
    std::string label;
    /// The .geo file's mesh size giving about that many tetrahedra.
    std::string mesh_size;
    /// The hexahedron edge length of the metric.
    double length;
};

// Each case is registered by register_case. LARGE is registered only when main finds large
// benchmarks requested.
const Case SMALL{"1e4", "0.12", 0.15};
const Case MEDIUM{"1e5", "0.055", 0.07};
const Case LARGE{"5e5", "0.032", 0.04};

// A metric that returns the same length for every point and direction, so the parameterization
// aims at cells of one uniform size everywhere in the model.
class ConstantMetric : public quarn::Metric<3> {
public:
    explicit ConstantMetric(double length) : length_{length} {}
    // Both arguments are ignored, so the result depends only on the length given at construction.
    double direction_length(
        const Point<3>& /*point*/,
        const quarn::Vector<3>& /*direction*/) const override {
        return length_;
    }

private:
    // Stored as given, with no check. A zero or negative length reaches the parameterization
    // unchanged.
    double length_;
};

// Copies the four corner points of tetrahedron t of the solid into a geometric Tetrahedron, so
// volume and barycentre can be computed on it. t must be below nb_polyhedra().
quarn::Tetrahedron tetrahedron(const quarn::TetrahedralSolid<3>& solid,
                               index_t t) {
    const auto p = solid.tetrahedron(t);
    return quarn::Tetrahedron{p[0], p[1], p[2], p[3]};
}

// The six tetrahedra of a hexahedron around its diagonal 0-6.
constexpr std::array<std::array<quarn::local_index_t, 4>, 6> HEX_TETRAHEDRA{
    {{0, 1, 2, 6},
     {0, 2, 3, 6},
     {0, 3, 7, 6},
     {0, 7, 4, 6},
     {0, 4, 5, 6},
     {0, 5, 1, 6}}};

// Tests the point against the six tetrahedra of HEX_TETRAHEDRA in turn and returns at the first
// one whose barycentric weights are all at least -1e-9. The answer is therefore exact for the
// union of those six tetrahedra, whatever shape the hexahedron's faces take.
bool hexahedron_contains(const quarn::HexahedronCorners& corners,
                         const Point<3>& point) {
    for (const auto& tet : HEX_TETRAHEDRA) {
        const auto weights = quarn::safe_tetrahedron_barycentric_coordinates(
            point, quarn::Tetrahedron{corners[tet[0]], corners[tet[1]],
                                      corners[tet[2]], corners[tet[3]]});
        // A point on a face shared by two of the six tetrahedra has a weight near zero in both.
        // The small negative allowance keeps rounding from rejecting it, so it is still counted as
        // inside.
        if (*std::min_element(weights.begin(), weights.end()) >= -1e-9) {
            return true;
        }
    }
    return false;
}

/// Where the volume goes, counted on the tetrahedra by whether a distinct
/// hexahedron holds their barycentre (one, or several that overlap); of
/// the others, those touching a singular facet, those within one cell of a
/// singular facet, those within one cell of the boundary, and the rest
/// (failed searches away from both). Also the summed volume of the distinct
/// hexahedra, which counts overlaps twice.
struct VolumeShares {
    // Sum of every tetrahedron's volume, and the denominator of every percentage printed.
    double model{0.};
    // Summed volume of the distinct hexahedra; overlaps count twice, so this can exceed model.
    double covered{0.};
    // Volume of the tetrahedra whose barycentre lies in at least one distinct hexahedron.
    double sampled_covered{0.};
    // The part of sampled_covered whose barycentre lies in two or more hexahedra.
    double overlapped{0.};
    // The four uncovered shares are exclusive. Each uncovered tetrahedron goes to the first that
    // applies, in the order singular, near singular, boundary, inside. With sampled_covered they
    // sum to model.
    double uncovered_singular{0.};
    double uncovered_near_singular{0.};
    double uncovered_boundary{0.};
    double uncovered_inside{0.};
    // Number of hexahedra kept after merging barycentres closer than a fifth of the edge length.
    index_t nb_distinct{0};
};

// Needs the facet attribute "Frame Parameterization Singularities" on the field's solid.
// compute_parameterization must have run first, because the attribute is dereferenced without a
// check. Every tetrahedron is visited once, and the sampling is by barycentre only.
VolumeShares measure_volumes(
    const quarn::FrameField& field,
    const quarn::FrameFieldParameterization::ExtractedHexahedra& hexahedra,
    double length) {
    VolumeShares shares;
    const auto& solid = field.solid();
    const auto& mesh = *hexahedra.mesh;
    // Distinct hexahedra: one per group of barycentres within a fifth of a
    // cell, the clean-up's duplicate criterion (the same cell found from
    // two tetrahedra lands at slightly different places).
    std::vector<Point<3>> barycenters;
    // barycenters[h] is the barycentre of hexahedron h, so indices stay aligned with the mesh.
    for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
        barycenters.push_back(mesh.polyhedron_barycenter(h));
    }
    std::vector<quarn::HexahedronCorners> kept;
    std::vector<Point<3>> kept_barycenters;
    // The search is built only on a non-empty set. With no hexahedra, nothing is kept and every
    // tetrahedron falls into an uncovered share.
    if (!barycenters.empty()) {
        const quarn::NNSearch<3> search{barycenters};
        // Groups are formed at radius 0.2 * length. For the 1e4 case, with length 0.15,
        // barycentres within 0.03 of each other merge.
        const auto groups = search.colocated_index_mapping(0.2 * length);
        for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
            // A hexahedron is kept only when its group index equals the number kept so far. Each
            // group thus gives its first hexahedron, provided groups are numbered in order of
            // first occurrence.
            if (groups.colocated_mapping[h] == kept.size()) {
                kept.push_back(quarn::hexahedron_corners(mesh, h));
                kept_barycenters.push_back(barycenters[h]);
                shares.covered += quarn::hexahedron_volume(kept.back());
            }
        }
    }
    shares.nb_distinct = static_cast<index_t>(kept.size());

    // Boundary distances are measured to the nearest vertex of the surface meshes, not to the
    // surface itself, so they are never shorter than the true distance.
    std::vector<Point<3>> boundary_points;
    const auto& brep = field.brep();
    for (const auto& surface : brep.surfaces()) {
        const auto& surface_mesh = surface.mesh();
        for (index_t v = 0; v < surface_mesh.nb_vertices(); ++v) {
            boundary_points.push_back(surface_mesh.point(v));
        }
    }
    const quarn::NNSearch<3> boundary{boundary_points};
    // Stays null without hexahedra, and then the covering loop is skipped for every tetrahedron.
    std::unique_ptr<quarn::NNSearch<3>> hexahedra_search;
    if (!kept_barycenters.empty()) {
        hexahedra_search =
            std::make_unique<quarn::NNSearch<3>>(kept_barycenters);
    }
    const auto singular = solid.facet_attribute_manager().find_attribute<bool>(
        "Frame Parameterization Singularities");
    std::vector<Point<3>> singular_points;
    // The facet centre is the mean of three vertices, which holds for the triangular facets of a
    // tetrahedral solid.
    for (index_t f = 0; f < solid.nb_facets(); ++f) {
        if (singular->value(f)) {
            Point<3> centre;
            for (const auto v : solid.facet_vertices(f)) {
                centre += solid.point(v) / 3.;
            }
            singular_points.push_back(centre);
        }
    }
    // Stays null when no facet is singular, which makes is_near_singular false for every
    // tetrahedron.
    std::unique_ptr<quarn::NNSearch<3>> singular_search;
    if (!singular_points.empty()) {
        singular_search = std::make_unique<quarn::NNSearch<3>>(singular_points);
    }
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        const auto tet = tetrahedron(solid, t);
        const auto volume = quarn::tetrahedron_volume(tet);
        shares.model += volume;
        const auto centre = tet.barycenter();
        index_t nb_covering{0};
        if (hexahedra_search) {
            // Only hexahedra whose barycentre lies within twice the edge length are tested. A cube
            // of that edge reaches about 0.87 length from its barycentre, which leaves room for
            // stretched cells. A cell reaching farther is missed.
            for (const auto h :
                 hexahedra_search->radius_neighbors(centre, 2. * length)) {
                if (hexahedron_contains(kept[h], centre)) {
                    ++nb_covering;
                }
            }
        }
        // A covered tetrahedron skips the classification below. Overlap is recorded only when two
        // or more distinct hexahedra hold the barycentre.
        if (nb_covering > 0) {
            shares.sampled_covered += volume;
            if (nb_covering > 1) {
                shares.overlapped += volume;
            }
            continue;
        }
        bool is_singular{false};
        // Marked singular if any of its four facets is. The facet lookup from its vertices always
        // succeeds for a facet of the solid's own tetrahedron.
        for (const auto& facet : solid.polyhedron_facets_vertices(t)) {
            is_singular =
                is_singular ||
                singular->value(solid.facet_from_vertices(facet).value());
        }
        const auto nearest = boundary.closest_neighbor(centre);
        const auto boundary_distance =
            quarn::Vector<3>{centre, boundary.point(nearest)}.length();
        // Near means the nearest singular facet centre is closer than one edge length.
        const auto is_near_singular =
            singular_search &&
            quarn::Vector<3>{centre,
                             singular_search->point(
                                 singular_search->closest_neighbor(centre))}
                    .length() < length;
        // Order gives precedence. A tetrahedron both near a singular facet and near the boundary
        // counts as near singular.
        if (is_singular) {
            shares.uncovered_singular += volume;
        } else if (is_near_singular) {
            shares.uncovered_near_singular += volume;
        } else if (boundary_distance < length) {
            shares.uncovered_boundary += volume;
        } else {
            shares.uncovered_inside += volume;
        }
    }
    return shares;
}

// One decimal place; for example, part 0.5 of whole 2 prints "25.0 %". A zero whole gives an
// infinite or undefined value.
std::string percent(double part, double whole) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << 100. * part / whole << " %";
    return text.str();
}

// Seconds to milliseconds with one decimal, so 0.0123 prints "12.3 ms".
std::string ms(double seconds) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << 1e3 * seconds << " ms";
    return text.str();
}

// Every method other than conjugate_gradient is named LinearSolver. That includes
// least_squares_conjugate_gradient, which register_case passes for the "linear_solver" run.
std::string method_name(Options::Method method) {
    return method == Options::Method::conjugate_gradient
               ? "conjugate gradient at 1e-4"
               : "LinearSolver";
}

/// Smoothing, parameterization and extraction on one model; the counters
/// give each step, and a report goes to the standard output.
void BM_HexahedraFromFrames(benchmark::State& state,
                            const Case& size,
                            Options::Method method) {
    // The model is generated once per benchmark, outside the timed loop. An empty path means gmsh
    // could not make it.
    const auto file =
        bench::generated_box_with_hole(size.label, size.mesh_size);
    if (file.empty()) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    auto brep = quarn::load_brep(file);
    quarn::FrameField field{brep};
    const ConstantMetric metric{size.length};
    Options options;
    options.method = method;
    // The conjugate gradient gets the looser tolerance of 1e-4; every other method gets 1e-6.
    options.tolerance =
        method == Options::Method::conjugate_gradient ? 1e-4 : 1e-6;
    // Smoothing, parameterization and extraction are timed in this order. Extraction reads the
    // parameterization, which in turn reads the smoothed frames.
    for (auto _ : state) {
        quarn::FrameFieldSmoother smoother{field};
        smoother.add_brep_constraint(1.);
        smoother.smooth_frame_field();
        const auto& smoothing = smoother.summary();

        quarn::FrameFieldParameterization parameterization{field, metric,
                                                           options};
        parameterization.compute_parameterization();
        const auto& summary = parameterization.summary();
        const auto hexahedra = parameterization.extract_hexahedra();

        // The volume accounting is excluded from the benchmark's time. Its cost would otherwise
        // swamp the steps measured.
        state.PauseTiming();
        const auto shares = measure_volumes(field, hexahedra, size.length);
        state.ResumeTiming();

        // The printed ratio divides this by the smoothing time. For example, 3 s after smoothing
        // against 1.5 s of smoothing prints 2.
        const auto after_smoothing =
            summary.total_seconds + hexahedra.total_seconds;
        // Counters are overwritten on each iteration, so the last iteration's values are reported.
        // Iterations(1) in register_case makes that the only one.
        state.counters["tets"] = field.solid().nb_polyhedra();
        state.counters["smoothing_ms"] = 1e3 * smoothing.total_seconds;
        state.counters["param_ms"] = 1e3 * summary.total_seconds;
        state.counters["solve_ms"] = 1e3 * summary.solve_seconds;
        state.counters["iterations"] = summary.nb_iterations;
        state.counters["extraction_ms"] = 1e3 * hexahedra.total_seconds;
        state.counters["singular_facets"] = summary.nb_singular_facets;
        state.counters["candidates"] = hexahedra.nb_candidates;
        state.counters["hexahedra"] = shares.nb_distinct;
        // Uses the barycentre sampling, not the summed hexahedron volume, which overlaps would
        // inflate.
        state.counters["covered_pct"] =
            100. * shares.sampled_covered / shares.model;

        std::cout
            << "\n== " << size.label << " tetrahedra, " << method_name(method)
            << ": " << field.solid().nb_polyhedra() << " tetrahedra, "
            << field.nb_vertices() << " vertices, hexahedron edge "
            << size.length << "\n"
            << "smoothing            " << ms(smoothing.total_seconds) << " ("
            << smoothing.brief_report() << ")\n"
            << "parameterization     " << ms(summary.total_seconds) << "\n"
            << "  offsets            " << ms(summary.offsets_seconds) << "\n"
            << "  assembly           " << ms(summary.assembly_seconds) << " ("
            << summary.nb_variables << " unknowns, "
            << summary.nb_locked_variables << " locked, " << summary.nb_rows
            << " rows)\n"
            << "  solve              " << ms(summary.solve_seconds) << " ("
            << summary.nb_iterations << " iterations, error "
            << summary.estimated_error << ")\n"
            << "  singular facets    " << ms(summary.singular_facets_seconds)
            << " (" << summary.nb_singular_facets << " facets)\n"
            << "  corner parameters  " << ms(summary.corner_parameters_seconds)
            << "\n"
            << "extraction           " << ms(hexahedra.total_seconds) << "\n"
            << "  candidates         " << ms(hexahedra.candidates_seconds)
            << " (" << hexahedra.nb_candidates << " candidates)\n"
            << "  cell searches      " << ms(hexahedra.cell_searches_seconds)
            << " (" << hexahedra.nb_failed_searches << " failed)\n"
            << "  clean-up           " << ms(hexahedra.clean_up_seconds) << " ("
            << hexahedra.nb_duplicates << " duplicates, " << hexahedra.nb_bad
            << " bad, " << hexahedra.nb_intersections
            << " intersections removed)\n"
            << "hexahedra            " << hexahedra.nb_hexahedra << " kept, "
            << shares.nb_distinct << " distinct\n"
            << "parameterization + extraction / smoothing: "
            << std::setprecision(2) << after_smoothing / smoothing.total_seconds
            << "\n"
            << "volume covered       "
            << percent(shares.sampled_covered, shares.model)
            << " (tetrahedra whose barycentre a hexahedron holds; "
            << percent(shares.overlapped, shares.model) << " by two or more)\n"
            << "volume of the distinct hexahedra "
            << percent(shares.covered, shares.model) << "\n"
            << "uncovered, at singular facets   "
            << percent(shares.uncovered_singular, shares.model) << "\n"
            << "uncovered, within a cell of a singular facet "
            << percent(shares.uncovered_near_singular, shares.model) << "\n"
            << "uncovered, within a cell of the boundary "
            << percent(shares.uncovered_boundary, shares.model) << "\n"
            << "uncovered, elsewhere            "
            << percent(shares.uncovered_inside, shares.model) << std::endl;
    }
}

/// What one parameterization run leaves for the side-by-side comparison.
struct SolveRun {
    std::string label;
    quarn::FrameFieldParameterization::Summary summary;
    // Growth of the heap peak above the level measured just before the parameterization was built.
    std::size_t peak_bytes{0};
    // Four parameter points per tetrahedron, indexed like the solid's tetrahedra.
    std::vector<std::array<Point<3>, 4>> corners;
    // One flag per facet of the solid.
    std::vector<bool> singular;
};

SolveRun run_parameterization(quarn::FrameField& field,
                              const quarn::Metric<3>& metric,
                              const std::string& label,
                              const Options& options) {
    SolveRun run;
    run.label = label;
    // Resetting first makes the peak refer to this run alone and not to earlier runs or to the
    // smoothing.
    quarn::bench::reset_peak_heap_bytes();
    const auto before = quarn::bench::current_heap_bytes();
    quarn::FrameFieldParameterization parameterization{field, metric, options};
    parameterization.compute_parameterization();
    // Read right after the solve, so copying the summary and attributes below is not counted.
    run.peak_bytes = quarn::bench::peak_heap_bytes() - before;
    run.summary = parameterization.summary();
    const auto& solid = field.solid();
    // The values are copied out of the solid's attributes, so each SolveRun holds its own copy to
    // compare with the other runs.
    const auto corners = solid.polyhedron_attribute_manager()
                             .find_attribute<std::array<Point<3>, 4>>(
                                 "Frame Parameterization at corners");
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        run.corners.push_back(corners->value(t));
    }
    const auto singular = solid.facet_attribute_manager().find_attribute<bool>(
        "Frame Parameterization Singularities");
    for (index_t f = 0; f < solid.nb_facets(); ++f) {
        run.singular.push_back(singular->value(f));
    }
    return run;
}

/// Largest distance of two runs' corner parameters over the tetrahedra
/// regular in both, and the number of facets marked in only one.
std::pair<double, index_t> difference(const SolveRun& a, const SolveRun& b) {
    // The largest absolute difference of any single coordinate, taken over every tetrahedron and
    // corner. For example, corners differing by (0.01, -0.03, 0) give 0.03. Both runs must come
    // from the same solid so the sizes match.
    double largest{0.};
    index_t nb_facets{0};
    // Counts facets whose singular flag differs between the two runs.
    for (index_t f = 0; f < a.singular.size(); ++f) {
        nb_facets += a.singular[f] != b.singular[f] ? 1 : 0;
    }
    for (index_t t = 0; t < a.corners.size(); ++t) {
        for (index_t j = 0; j < 4; ++j) {
            for (quarn::local_index_t k = 0; k < 3; ++k) {
                largest =
                    std::max(largest, std::fabs(a.corners[t][j].value(k) -
                                                b.corners[t][j].value(k)));
            }
        }
    }
    return {largest, nb_facets};
}

/// The default solve and the normal-equations conjugate gradient on the
/// same smoothed frames, one after the other in one run.
void BM_ParameterizationSolve(benchmark::State& state, const Case& size) {
    // The frames are smoothed once, before the loop. The smoother is destroyed at the closing
    // brace, so all three runs parameterize the same frames.
    const auto file =
        bench::generated_box_with_hole(size.label, size.mesh_size);
    if (file.empty()) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    auto brep = quarn::load_brep(file);
    quarn::FrameField field{brep};
    const ConstantMetric metric{size.length};
    {
        quarn::FrameFieldSmoother smoother{field};
        smoother.add_brep_constraint(1.);
        smoother.smooth_frame_field();
    }
    for (auto _ : state) {
        // fast keeps the default thread count, while fast_one is the same copy limited to one
        // thread.
        Options fast;
        fast.method = Options::Method::normal_equations_conjugate_gradient;
        Options fast_one = fast;
        fast_one.nb_threads = 1;
        std::vector<SolveRun> runs;
        // The default solve runs first and is the reference. runs.front() compared with itself
        // prints 0 and 0.
        runs.push_back(
            run_parameterization(field, metric, "LinearSolver", Options{}));
        runs.push_back(run_parameterization(
            field, metric, "normal equations, 1 thread", fast_one));
        runs.push_back(run_parameterization(
            field, metric, "normal equations, all threads", fast));

        const auto& spec = runs.front().summary;
        std::cout << "\n== parameterization solve, " << size.label
                  << " tetrahedra: " << field.solid().nb_polyhedra()
                  << " tetrahedra, " << field.nb_vertices() << " vertices, "
                  << spec.nb_variables << " unknowns ("
                  << spec.nb_locked_variables << " locked), " << spec.nb_rows
                  << " rows\n";
        for (const auto& run : runs) {
            const auto& summary = run.summary;
            // Each run is compared with the reference run.
            const auto apart = difference(runs.front(), run);
            std::cout << std::left << std::setw(32) << run.label << " set-up "
                      << ms(summary.assembly_seconds) << ", solve "
                      << ms(summary.solve_seconds) << " (processor "
                      << ms(summary.solve_cpu_seconds) << ", "
                      << summary.nb_iterations << " iterations, error "
                      << std::setprecision(3) << summary.estimated_error
                      << "), solve ratio " << std::setprecision(3)
                      << spec.solve_seconds / summary.solve_seconds
                      << " (processor "
                      << spec.solve_cpu_seconds / summary.solve_cpu_seconds
                      << "), peak heap " << std::setprecision(4)
                      << run.peak_bytes / 1048576. << " MiB, "
                      << summary.nb_singular_facets
                      << " singular facets; against LinearSolver: corner "
                         "parameters within "
                      << std::setprecision(3) << apart.first << ", "
                      << apart.second << " facets marked differently"
                      << std::endl;
        }
        // runs.back() is the all-threads normal-equations run, the one the counters compare with
        // the reference.
        const auto& fast_summary = runs.back().summary;
        state.counters["tets"] = field.solid().nb_polyhedra();
        state.counters["spec_solve_ms"] = 1e3 * spec.solve_seconds;
        state.counters["fast_setup_ms"] = 1e3 * fast_summary.assembly_seconds;
        state.counters["fast_solve_ms"] = 1e3 * fast_summary.solve_seconds;
        state.counters["solve_ratio"] =
            spec.solve_seconds / fast_summary.solve_seconds;
        state.counters["solve_cpu_ratio"] =
            spec.solve_cpu_seconds / fast_summary.solve_cpu_seconds;
        state.counters["spec_iterations"] = spec.nb_iterations;
        state.counters["fast_iterations"] = fast_summary.nb_iterations;
        // Bytes divided by 1048576, which is 2^20, give MiB.
        state.counters["spec_peak_MiB"] = runs.front().peak_bytes / 1048576.;
        state.counters["fast_peak_MiB"] = runs.back().peak_bytes / 1048576.;
    }
}

// Registers three benchmarks for the size: the full pipeline with two methods, then the solve
// comparison. Each runs once, with times reported in milliseconds.
void register_case(const Case& size) {
    // Builds names such as "BM_HexahedraFromFrames/linear_solver/tets:1e4".
    const auto name = [&size](const std::string& method) {
        return "BM_HexahedraFromFrames/" + method + "/tets:" + size.label;
    };
    benchmark::RegisterBenchmark(
        name("linear_solver").c_str(), BM_HexahedraFromFrames, size,
        Options::Method::least_squares_conjugate_gradient)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(name("conjugate_gradient_1e-4").c_str(),
                                 BM_HexahedraFromFrames, size,
                                 Options::Method::conjugate_gradient)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(
        ("BM_ParameterizationSolve/tets:" + size.label).c_str(),
        BM_ParameterizationSolve, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Console logging is switched off so that only the benchmark reports reach the output.
    quarn::Logger::set_console_output(false);
    // The library is set up before any benchmark is registered or run.
    quarn::NumericsFrameFieldLibrary::initialize();
    benchmark::Initialize(&argc, argv);
    // An unknown argument ends the program with status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Without gmsh no case is registered, and the program ends with status 0.
    if (!bench::gmsh_is_available()) {
        std::cout << "gmsh was not found: the frame-field parameterization "
                     "benchmarks are skipped (scripts/install-deps.sh "
                     "--models installs it)"
                  << std::endl;
        return 0;
    }
    register_case(SMALL);
    register_case(MEDIUM);
    // The largest case is added only when requested, because of its run time.
    if (bench::large_benchmarks_requested()) {
        register_case(LARGE);
    }
    // Runs the registered benchmarks, filtered by any command-line arguments.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
