// SPDX-License-Identifier: MIT
// The mesher's pipeline on a copy of the caller's model, timed stage by
// stage, under the caller's thread limit.
#include "quarn/numerics/frame_field/hex_dominant_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/geometry/metric.hpp>
#include <quarn/mesh/tetrahedral_solid.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

namespace quarn {
namespace {

// The prefix of every log line and error message in this file.
constexpr const char* SCOPE = "[hex_dominant_mesh]";

bool is_positive_finite(double value) {
    // Written so that NaN fails too.
    return value > 0. && std::isfinite(value);
}

/// Runs the stages in order, times each and tells the caller.
class Stages {
public:
    // Holds progress by reference, so it must outlive this object. hex_dominant_mesh() ensures
    // this by passing its own parameter.
    explicit Stages(const HexDominantMeshProgress& progress)
        : progress_{progress} {}

    // Starts the timer before step and records the stage only after step returns. A throwing step
    // leaves no record, and its exception passes through. if constexpr picks at compile time
    // between returning step's result and returning nothing for a void step.
    template <typename Step>
    auto run(const char* name, const Step& step) {
        const Timer timer;
        if constexpr (std::is_void_v<decltype(step())>) {
            step();
            done(name, timer.seconds());
        } else {
            auto result = step();
            done(name, timer.seconds());
            return result;
        }
    }

    // Moves the records out. The vector left behind has unspecified contents, so this is called
    // once, at the end.
    std::vector<HexMeshReport::Stage> take() { return std::move(stages_); }

private:
    // Logs at trace level and appends the record. progress is called only when it tests true, so
    // an empty callback is allowed.
    void done(const char* name, double seconds) {
        Logger::log_trace(SCOPE, " ", name, " completed in ",
                          Timer::format_duration(seconds));
        stages_.push_back({name, seconds});
        if (progress_) {
            progress_(name, seconds);
        }
    }

    const HexDominantMeshProgress& progress_;
    std::vector<HexMeshReport::Stage> stages_;
};

}  // namespace

// Checks its own numbers first, then the nested options, rewrapping their errors with SCOPE so the
// message names the failing group. Refinement options are checked only when refine is set.
void HexDominantMeshOptions::validate() const {
    if (!is_positive_finite(size)) {
        throw OpenQuarnException{
            SCOPE, " The element size must be a positive finite number, not ",
            size};
    }
    if (!is_positive_finite(boundary_constraint_weight)) {
        throw OpenQuarnException{SCOPE,
                                 " The boundary constraint weight must be a "
                                 "positive finite number, not ",
                                 boundary_constraint_weight};
    }
    try {
        smoothing.validate();
    } catch (const OpenQuarnException& error) {
        throw OpenQuarnException{SCOPE,
                                 " Invalid smoothing options: ", error.what()};
    }
    if (refine) {
        try {
            refinement.validate();
        } catch (const OpenQuarnException& error) {
            throw OpenQuarnException{
                SCOPE, " Invalid refinement options: ", error.what()};
        }
    }
    try {
        parameterization.validate();
    } catch (const OpenQuarnException& error) {
        throw OpenQuarnException{
            SCOPE, " Invalid parameterization options: ", error.what()};
    }
}

// Each check runs before any work: the options, at least one block, a tetrahedral mesh with at
// least one polyhedron in every block, and a size no larger than the box's largest side.
void check_hex_dominant_mesh_input(const BRep& input,
                                   const HexDominantMeshOptions& options) {
    options.validate();
    if (input.nb_blocks() == 0) {
        throw OpenQuarnException{SCOPE, " The model has no block to mesh"};
    }
    for (const auto& block : input.blocks()) {
        // Unnamed blocks are named in messages by their id string.
        const auto name =
            block.name().empty() ? block.id().string() : block.name();
        if (block.mesh_type() != TetrahedralSolid<3>::type_name_static()) {
            throw OpenQuarnException{
                SCOPE,
                " Block '",
                escape_non_printable(name),
                "' is meshed by a ",
                block.mesh_type(),
                "; only blocks of tetrahedra (TetrahedralSolid3D) can be "
                "meshed"};
        }
        if (block.mesh().nb_polyhedra() == 0) {
            throw OpenQuarnException{SCOPE, " Block '",
                                     escape_non_printable(name),
                                     "' has no tetrahedra"};
        }
    }
    const auto box = input.bounding_box();
    // The largest side of the box. For example, a box spanning 2, 1 and 3 gives extent 3: size 3
    // passes and 3.5 throws.
    double extent{0.};
    for (local_index_t d = 0; d < 3; ++d) {
        extent = std::max(extent, box.max().value(d) - box.min().value(d));
    }
    if (options.size > extent) {
        throw OpenQuarnException{
            SCOPE,
            " The element size ",
            options.size,
            " is larger than the model, whose bounding box is at most ",
            extent,
            " across"};
    }
}

HexDominantMesh hex_dominant_mesh(const BRep& input,
                                  const HexDominantMeshOptions& options,
                                  const HexDominantMeshProgress& progress) {
    check_hex_dominant_mesh_input(input, options);
    // Comes after the checks, so invalid input throws before the library is initialized.
    NumericsFrameFieldLibrary::initialize();
    // Started outside the thread scope, so report.seconds also covers thread setup and the
    // relationship copy.
    const Timer total;
    HexDominantMesh result;
    run_with_threads(options.nb_threads, [&] {
        Stages stages{progress};
        // FrameField refines the blocks of the model it is given: it gets a
        // copy, with the same component ids as the input.
        auto copy = std::make_unique<BRep>();
        stages.run("copy", [&] { BRepBuilder{*copy}.copy_brep(input); });
        // field refers to *copy and is declared after it, so it is destroyed first.
        auto field = stages.run(
            "frame_field", [&] { return std::make_unique<FrameField>(*copy); });
        result.smoothing = stages.run("smoothing", [&] {
            auto smoothing = options.smoothing;
            // The smoother's own thread count is overwritten with the caller's limit.
            smoothing.nb_threads = options.nb_threads;
            FrameFieldSmoother smoother{*field, smoothing};
            smoother.add_brep_constraint(options.boundary_constraint_weight);
            smoother.smooth_frame_field();
            if (options.refine) {
                smoother.refine_frame_field(options.refinement);
            }
            return smoother.summary();
        });
        const ConstantMetric3D metric{options.size};
        // Constructed outside stages.run, so its construction time is in no stage record. It
        // refers to *field and metric, both declared earlier in this scope.
        FrameFieldParameterization parameterization{*field, metric,
                                                    options.parameterization};
        result.parameterization = stages.run("parameterization", [&] {
            parameterization.compute_parameterization();
            return parameterization.summary();
        });
        auto extracted = stages.run(
            "extraction", [&] { return parameterization.extract_elements(); });
        // The report is computed from the caller's input, not the refined copy.
        result.report = stages.run(
            "report", [&] { return hex_mesh_report(input, extracted); });
        // Moved out only after the report stage has read extracted.
        result.brep = std::move(extracted.brep);
        result.components_mapping = std::move(extracted.components_mapping);
        // The extraction copies components only; a model people open and
        // query needs its boundaries and internal components too.
        BRepBuilder{result.brep}.copy_relationships(input,
                                                    result.components_mapping);
        // Set after the report stage, because that stage replaced result.report as a whole.
        result.report.nb_singular_facets =
            result.parameterization.nb_singular_facets;
        result.report.stages = stages.take();
    });
    result.report.seconds = total.seconds();
    Logger::log_debug(
        SCOPE, " ", result.report.nb_hexahedra, " hexahedra filling ",
        100. * result.report.hex_volume_share, "% of the volume in ",
        Timer::format_duration(result.report.seconds));
    return result;
}

}  // namespace quarn
