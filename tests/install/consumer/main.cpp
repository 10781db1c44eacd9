// A host program built against the installed libraries.
#include <cmath>
#include <cstdio>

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
    return std::abs(x - 1.5) < 1e-9 ? 0 : 1;
}
