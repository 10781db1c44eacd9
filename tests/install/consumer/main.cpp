// A host program built against the installed libraries.
#include <cmath>
#include <cstdio>

#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/numerics/core/linear_solver.hpp>
#include <quarn/numerics/core/numerics_core_library.hpp>

int main() {
    quarn::NumericsCoreLibrary::initialize();
    quarn::LinearSolver solver{1};
    solver.create_system(1);
    solver.add_coefficient({0, 0, 2.});
    solver.add_rhs(0, 3.);
    solver.solve();
    const double x = solver.variable(0);
    std::printf("x = %g\n", x);

    quarn::BRep brep;
    quarn::BRepBuilder builder{brep};
    const auto corner = builder.add_corner();
    builder.create_component_mesh_vertex(corner, quarn::Point<3>{{1., 2., 3.}},
                                         builder.create_unique_vertex());
    std::printf("corners = %u\n", brep.nb_corners());
    const bool model_ok =
        brep.nb_corners() == 1 && brep.point(0).value(2) == 3.;
    return std::abs(x - 1.5) < 1e-9 && model_ok ? 0 : 1;
}
