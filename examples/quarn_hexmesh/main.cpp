// SPDX-License-Identifier: MIT
// quarn-hexmesh: meshes a tetrahedral Gmsh model with hexahedra of one size,
// prints each stage and the quality report, and saves the hexahedral model
// (and, on request, pictures of its quality).
//
// Usage: quarn-hexmesh MODEL.msh --size H [-o OUT] [--json] [--threads N]
//        [--pictures]
// Exit status: 0 done, 1 the mesher failed, 2 bad input or options.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include <quarn/basic/timer.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/model/io/brep_output.hpp>
#include <quarn/numerics/frame_field/hex_dominant_mesh.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

#include "pictures.hpp"

namespace {

constexpr const char* TOOL = "quarn-hexmesh";
// Exit statuses returned through fail; main returns 0 itself on success.
constexpr int FAILED = 1;
constexpr int BAD_INPUT = 2;

/// Messages on one line, whatever they quote.
std::string one_line(std::string text) {
    // Line breaks inside quoted text, such as exception messages, would split the single stderr
    // line that fail prints.
    for (auto& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// Prints "quarn-hexmesh: message" on stderr and hands the status back, so callers can write return
// fail(...).
int fail(int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", TOOL, one_line(message).c_str());
    return status;
}

/// The whole text as a number, or nothing.
bool parse_number(const std::string& text, double& value) {
    // Needed: for empty text strtod leaves end at the start, which is also the end of the text, so
    // the test below would accept it as 0.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // Rejects trailing text: for "2.5x" strtod stops at x, so end falls one short and the parse
    // fails. strtod skips leading whitespace, so " 2" is accepted.
    return end == text.c_str() + text.size();
}

/// OUT without the extension of one of the files it names, if given one.
std::string output_base(const std::string& output, const std::string& model) {
    if (output.empty()) {
        // For "models/part.msh" the stem is "part", so the default base is "part_hex" in the
        // current folder.
        return std::filesystem::path{model}.stem().string() + "_hex";
    }
    const std::filesystem::path path{output};
    const auto extension = path.extension().string();
    // For "out/mesh.vtm" the base becomes "out/mesh", so the saves write out/mesh.qn_brep and
    // out/mesh.vtm; any other extension stays part of the base name.
    if (extension == ".qn_brep" || extension == ".vtm") {
        return (path.parent_path() / path.stem()).string();
    }
    return output;
}

/// The middle of the model's height, moved up by a quarter of an element:
/// where the size divides the height, the exact middle runs along
/// hexahedron faces and the section would draw slivers.
double section_height(const quarn::BRep& brep, double size) {
    const auto box = brep.bounding_box();
    // For a model spanning z from 0 to 10 with size 2, the plane is at 5 + 0.5 = 5.5.
    return 0.5 * (box.min().value(2) + box.max().value(2)) + 0.25 * size;
}

}  // namespace

int main(int argc, char* argv[]) {
    CLI::App app{
        "Meshes the tetrahedral blocks of a Gmsh model (MSH 4.1) with "
        "hexahedra of one size: a smooth frame field aligned with the "
        "model's surfaces and lines, an integer-grid parameterization of it "
        "and the hexahedra of its cells, snapped onto the model. Prints a "
        "line per stage, then the quality report, and writes OUT.qn_brep "
        "and OUT.vtm (with a folder OUT of .vtu pieces). Also writes "
        "hexes.qn_hso3d, the raw hexahedra, into the current folder.\n"
        "Exit status: 0 done, 1 the mesher failed, 2 bad input or options.",
        TOOL};
    std::string model;
    std::string size_text;
    std::string output;
    bool json{false};
    unsigned nb_threads{0};
    bool pictures{false};
    bool refine{true};
    bool reference_solve{false};
    std::string refinement{"diffusion"};
    app.add_option("MODEL", model,
                   "The model: a Gmsh .msh file (MSH 4.1) whose volumes are "
                   "meshed by tetrahedra (or a native .qn_brep model)")
        ->required()
        ->type_name("MODEL.msh");
    app.add_option("--size", size_text,
                   "Edge length H of the hexahedra, a positive number no "
                   "larger than the model's bounding box")
        ->required()
        ->type_name("H");
    app.add_option("-o,--output", output,
                   "Base name OUT of the files written (default: the model's "
                   "base name followed by _hex, in the current folder)")
        ->type_name("OUT");
    app.add_flag("--json", json,
                 "Also print the report as one line of JSON after the text");
    app.add_option("--threads", nb_threads,
                   "Threads the parallel steps may use (default 0: all)")
        ->type_name("N");
    app.add_flag("--refine,!--no-refine", refine,
                 "Refine the smoothed frame field before the "
                 "parameterization (the default), which removes singularity "
                 "noise on smooth shapes (see --refinement); --no-refine "
                 "meshes the smoothed field as it is");
    app.add_option("--refinement", refinement,
                   "How --refine refines: diffusion (the default: four "
                   "implicit diffusion rounds, then L-BFGS over per-vertex "
                   "rotations of the smoothness energy until it stalls), "
                   "rotations (the L-BFGS alone, until it stalls) or "
                   "averaging (rounds of neighbour averaging and projection)")
        ->check(CLI::IsMember({"diffusion", "rotations", "averaging"}))
        ->type_name("METHOD");
    app.add_flag("--reference-solve", reference_solve,
                 "Smooth and parameterize with the library's default solves "
                 "(least-squares conjugate gradient on the full systems, "
                 "projection by gradient ascent) instead of the fast ones "
                 "(block-Jacobi conjugate gradient on the normal equations, "
                 "Newton projection, aggregated normal-equations solve of "
                 "the parameterization): several times slower, for "
                 "comparison");
    app.add_flag(
        "--pictures", pictures,
        "Also draw OUT_scaled_jacobians.png (histogram of the "
        "hexahedra's scaled Jacobians) and OUT_section.png (the "
        "hexahedra cut by the plane a quarter element above the middle of "
        "the model's height, coloured by scaled Jacobian)");
    // Puts CLI11's parse errors in the same one-line, tool-prefixed form as fail.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string{TOOL} + ": " + one_line(error.what()) +
               " (see --help)\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help or the error and returns CLI11's exit code, which is 0 for
        // --help; every other parse error is mapped to BAD_INPUT.
        if (app.exit(error, std::cout, std::cerr) == 0) {
            return 0;
        }
        std::fflush(stdout);
        return BAD_INPUT;
    }

    quarn::HexDominantMeshOptions options;
    // !(size > 0.) also rejects NaN, because every comparison with NaN is false; isfinite rejects
    // infinities.
    if (!parse_number(size_text, options.size) || !(options.size > 0.) ||
        !std::isfinite(options.size)) {
        return fail(
            BAD_INPUT,
            "--size must be a positive finite number, not '" + size_text + "'");
    }
    options.nb_threads = nb_threads;
    options.refine = refine;
    // IsMember has already limited refinement to the three names, so anything other than averaging
    // is diffusion or rotations.
    if (refinement == "averaging") {
        options.refinement.method =
            quarn::FrameFieldRefinementMethod::averaging;
    } else {
        options.refinement.method =
            refinement == "diffusion"
                ? quarn::FrameFieldRefinementMethod::diffusion
                : quarn::FrameFieldRefinementMethod::rotations;
        // L-BFGS stops once the energy fell by less than 1% over the last
        // 10 iterations (tens of iterations after the diffusion rounds, from
        // 10^4 to 5 x 10^5 tetrahedra): the singularities settle well before
        // the energy does. The cap only bounds a field that keeps creeping.
        options.refinement.nb_rounds = 1000;
        // The stall settings and round cap are set only for the two L-BFGS methods; averaging
        // keeps the library's defaults.
        options.refinement.stall_window = 10;
        options.refinement.stall_decrease = 1e-2;
    }
    // With --reference-solve nothing is set here, so the library's default solves are used.
    if (!reference_solve) {
        using Smoothing = quarn::FrameFieldSmootherOptions;
        options.smoothing.method =
            Smoothing::Method::preconditioned_conjugate_gradient;
        options.smoothing.projection = Smoothing::Projection::newton;
        options.parameterization.method =
            quarn::FrameFieldParameterizationOptions::Method::
                normal_equations_conjugate_gradient;
    }
    // Checked before loading and meshing, so a missing output folder fails at once with status 2
    // rather than after the long run; an empty parent means the current folder.
    const auto out = output_base(output, model);
    const auto out_folder = std::filesystem::path{out}.parent_path();
    if (!out_folder.empty() && !std::filesystem::is_directory(out_folder)) {
        return fail(BAD_INPUT, "the output folder " + out_folder.string() +
                                   " does not exist");
    }

    quarn::BRep input;
    try {
        // The library is initialised before loading; a throw from initialisation, loading or the
        // input check is reported as bad input.
        quarn::NumericsFrameFieldLibrary::initialize();
        input = quarn::load_brep(model);
        quarn::check_hex_dominant_mesh_input(input, options);
    } catch (const std::exception& error) {
        return fail(BAD_INPUT, error.what());
    }
    quarn::index_t nb_tetrahedra{0};
    for (const auto& block : input.blocks()) {
        nb_tetrahedra += block.mesh().nb_polyhedra();
    }
    std::printf(
        "%s: %u blocks, %u surfaces, %u lines, %u corners, %u "
        "tetrahedra; hexahedra of size %g\n",
        model.c_str(), input.nb_blocks(), input.nb_surfaces(), input.nb_lines(),
        input.nb_corners(), nb_tetrahedra, options.size);
    // Flushed so that the summary line shows before the long meshing starts, also when stdout is a
    // pipe.
    std::fflush(stdout);

    quarn::HexDominantMesh result;
    try {
        // The callback runs once per stage with its duration; underscores in the stage name become
        // spaces and the name is padded to 18 columns.
        result = quarn::hex_dominant_mesh(
            input, options, [](absl::string_view stage, double seconds) {
                std::string name{stage};
                std::replace(name.begin(), name.end(), '_', ' ');
                std::printf("  %-18s %s\n", name.c_str(),
                            quarn::Timer::format_duration(seconds).c_str());
                std::fflush(stdout);
            });
    } catch (const std::exception& error) {
        // Any exception from the mesher itself gives status 1.
        return fail(FAILED, error.what());
    }
    std::printf("\n%s", result.report.to_text().c_str());
    if (json) {
        std::printf("%s\n", result.report.to_json().c_str());
    }
    std::fflush(stdout);

    // Write and drawing errors also give status 1; the .qn_brep file is saved before the .vtm, so
    // it remains if the second save throws.
    try {
        quarn::save_brep(result.brep, out + ".qn_brep");
        quarn::save_brep(result.brep, out + ".vtm");
        std::printf("\nwrote %s.qn_brep and %s.vtm\n", out.c_str(),
                    out.c_str());
        if (pictures) {
            // The base name without its folder, used only in the pictures' titles.
            const auto name = std::filesystem::path{out}.filename().string();
            quarn::examples::save_scaled_jacobian_histogram(
                result.report.scaled_jacobians, name,
                out + "_scaled_jacobians.png");
            // Takes the hexahedra from the result but the bounding box and surfaces from the input
            // model.
            quarn::examples::save_hexahedra_section(
                result.brep, result.report.scaled_jacobians, input,
                section_height(input, options.size), name,
                out + "_section.png");
            std::printf("drew %s_scaled_jacobians.png and %s_section.png\n",
                        out.c_str(), out.c_str());
        }
    } catch (const std::exception& error) {
        return fail(FAILED, error.what());
    }
    return 0;
}
