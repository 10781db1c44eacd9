// SPDX-License-Identifier: MIT
// Tests of the VTK export of grids that need no reader: failures to write.
// The file contents are read back with meshio by
// check_grid_vtk_with_meshio.py.
#include "quarn/mesh/io/grid_vtk_output.hpp"

#include <gtest/gtest.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/mesh/light_regular_grid.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

TEST(SaveGridVtk, ThrowsWhenTheFileCannotBeOpened) {
    const LightRegularGrid2D grid{Point2D{{0., 0.}}, {2, 2}, {1., 1.}};
    test::expect_error_start(
        [&] { save_grid_vtk(grid, "/nonexistent-directory/grid.vtu"); },
        "[save_grid_vtk] Cannot open file");
}

}  // namespace
}  // namespace quarn
