// SPDX-License-Identifier: MIT
// Builds a smooth frame field on the box with a cylindrical hole (or on the
// model given as argument), traces field lines of it, and saves both to VTK
// files: "frame_field.vtu" holds the merged tetrahedral solid with the three
// frame directions as vector attributes "frame_0", "frame_1" and "frame_2"
// (show them in ParaView with Glyph filters), "field_lines.vtp" the lines.
// Then parameterizes the field with cells of 0.1 and saves the hexahedra of
// the integer cells to "hexahedra.vtu". Prints what each step did and how
// long it took.
//
// Usage: frame_field [model.msh | model.qn_brep]
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include <quarn/basic/attribute.hpp>
#include <quarn/mesh/edged_curve.hpp>
#include <quarn/mesh/io/vtk_output.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/numerics/frame_field/field_lines.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/hexahedron_measures.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The same cell size everywhere and in every direction.
class UniformCells : public quarn::Metric<3> {
public:
    explicit UniformCells(double size) : size_{size} {}
    double direction_length(const quarn::Point3D& /*point*/,
                            const quarn::Vector3D& /*direction*/) const final {
        return size_;
    }

private:
    double size_;
};

double volume(const quarn::SolidMesh<3>& mesh) {
    double sum{0.};
    for (quarn::index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        sum += mesh.polyhedron_volume(p);
    }
    return sum;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        quarn::NumericsFrameFieldLibrary::initialize();
        const std::string filename =
            argc > 1
                ? argv[1]
                : std::string{QUARN_SAMPLE_MODELS_DIR} + "/box_with_hole.msh";

        auto start = Clock::now();
        auto brep = quarn::load_brep(filename);
        std::printf(
            "%s: %u blocks, %u surfaces, %u lines, %u corners (%.2f s)\n",
            filename.c_str(), brep.nb_blocks(), brep.nb_surfaces(),
            brep.nb_lines(), brep.nb_corners(), seconds_since(start));

        start = Clock::now();
        quarn::FrameField field{brep};
        const auto& solid = field.solid();
        std::printf(
            "frame field: %u vertices, %u tetrahedra after refinement (%.2f "
            "s)\n",
            solid.nb_vertices(), solid.nb_polyhedra(), seconds_since(start));

        start = Clock::now();
        quarn::FrameFieldSmoother smoother{field};
        smoother.add_brep_constraint(1.);
        smoother.smooth_frame_field();
        std::printf("smoothing (%.2f s): %s\n", seconds_since(start),
                    smoother.summary().brief_report().c_str());

        start = Clock::now();
        quarn::FieldLines field_lines{field};
        const auto lines = field_lines.compute_lines();
        std::printf("field lines: %u lines of 10 steps (%.2f s)\n",
                    lines->nb_edges() / 10, seconds_since(start));

        auto& attributes = solid.vertex_attribute_manager();
        for (quarn::local_index_t d = 0; d < 3; ++d) {
            auto direction =
                attributes.find_or_create_attribute<quarn::VariableAttribute,
                                                    quarn::Vector3D>(
                    "frame_" + std::to_string(d), quarn::Vector3D{});
            for (quarn::index_t v = 0; v < solid.nb_vertices(); ++v) {
                direction->set_value(v, field.frame(v).direction(d));
            }
        }
        quarn::save_vtk(solid, "frame_field.vtu");
        quarn::save_vtk(*lines, "field_lines.vtp");
        std::printf("saved frame_field.vtu and field_lines.vtp\n");

        start = Clock::now();
        const UniformCells cells{0.1};
        quarn::FrameFieldParameterization parameterization{field, cells};
        parameterization.compute_parameterization();
        std::printf("parameterization (%.2f s): %s\n", seconds_since(start),
                    parameterization.summary().brief_report().c_str());
        start = Clock::now();
        const auto hexahedra = parameterization.extract_hexahedra();
        double covered{0.};
        for (quarn::index_t h = 0; h < hexahedra.mesh->nb_polyhedra(); ++h) {
            covered += quarn::hexahedron_volume(
                quarn::hexahedron_corners(*hexahedra.mesh, h));
        }
        std::printf(
            "hexahedra (%.2f s): %u candidates, %u failed searches, %u "
            "hexahedra covering %.1f%% of the volume\n",
            seconds_since(start), hexahedra.nb_candidates,
            hexahedra.nb_failed_searches, hexahedra.nb_hexahedra,
            100. * covered / volume(solid));
        quarn::save_vtk(*hexahedra.mesh, "hexahedra.vtu");
        std::printf("saved hexahedra.vtu\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "frame_field: %s\n", error.what());
        return 1;
    }
}
