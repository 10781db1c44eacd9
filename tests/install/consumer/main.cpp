// SPDX-License-Identifier: MIT
// A host program built against the installed libraries.
#include <array>
#include <cmath>
#include <cstdio>

#include <quarn/mesh/builder/tetrahedral_solid_builder.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/modifier/brep_geometric_modifier.hpp>
#include <quarn/modifier/modifier_library.hpp>
#include <quarn/numerics/core/linear_solver.hpp>
#include <quarn/numerics/core/numerics_core_library.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

int main() {
    // The numerics library is initialized before any solver is made.
    quarn::NumericsCoreLibrary::initialize();
    // A one-unknown system 2x = 3, so the solution checked below is 1.5.
    quarn::LinearSolver solver{1};
    solver.create_system(1);
    solver.add_coefficient({0, 0, 2.});
    solver.add_rhs(0, 3.);
    solver.solve();
    const double x = solver.variable(0);
    std::printf("x = %g\n", x);

    quarn::BRep brep;
    // The builder edits the brep it is given; the model is read back directly from brep.
    quarn::BRepBuilder builder{brep};
    const auto corner = builder.add_corner();
    // The corner's mesh vertex is tied to a new unique vertex; it becomes point 0 of the model.
    builder.create_component_mesh_vertex(corner, quarn::Point<3>{{1., 2., 3.}},
                                         builder.create_unique_vertex());
    std::printf("corners = %u\n", brep.nb_corners());
    // Passes only if the single corner kept its z of 3.
    const bool model_ok =
        brep.nb_corners() == 1 && brep.point(0).value(2) == 3.;

    // One tetrahedron split at its barycenter by the model modifier.
    quarn::CommonModifierModelLibrary::initialize();
    const auto block = builder.add_block();
    const quarn::Point<3> points[] = {
        quarn::Point<3>{{0., 0., 0.}}, quarn::Point<3>{{1., 0., 0.}},
        quarn::Point<3>{{0., 1., 0.}}, quarn::Point<3>{{0., 0., 1.}}};
    // Indices of the four vertices inside the block's mesh, filled in creation order.
    std::array<quarn::index_t, 4> vertices{};
    for (quarn::index_t v = 0; v < 4; ++v) {
        vertices[v] = builder.create_component_mesh_vertex(
            block, points[v], builder.create_unique_vertex());
    }
    // Gets the block's mesh builder as a tetrahedral solid builder to add the one tetrahedron.
    builder.component_mesh_builder<quarn::TetrahedralSolidBuilder3D>(block)
        ->create_tetrahedron(vertices);
    quarn::BRepGeometricModifier modifier{brep, builder};
    // (0.25, 0.25, 0.25) is the average of the four corners, the barycenter of tetrahedron 0.
    modifier.split_tetrahedron(brep.block(block), 0,
                               quarn::Point<3>{{0.25, 0.25, 0.25}});
    const auto removed = modifier.clean().nb_removed;
    std::printf("tetrahedra after the split = %u\n",
                brep.block(block).mesh().nb_polyhedra());
    // The checks expect clean to report one removal and the block to end with four tetrahedra.
    const bool modifier_ok =
        removed == 1 && brep.block(block).mesh().nb_polyhedra() == 4;

    // A frame field on the refined block: one frame per unique vertex of
    // the model, the corner's included.
    quarn::NumericsFrameFieldLibrary::initialize();
    // The corner, the four block vertices and the split point make the 6 vertices checked below.
    quarn::FrameField field{brep};
    std::printf("frame field vertices = %u\n", field.solid().nb_vertices());
    const bool field_ok =
        field.solid().nb_vertices() == 6 && field.solid().nb_polyhedra() == 4;
    // The exit code is 0 only when the solved value, the model, the split and the frame field all
    // check out.
    return std::abs(x - 1.5) < 1e-9 && model_ok && modifier_ok && field_ok ? 0
                                                                           : 1;
}
