// SPDX-License-Identifier: MIT
// Tests of the light regular grid: index numbering, neighbours, cell corners,
// cells around vertices, point location and attribute managers.
#include "quarn/mesh/light_regular_grid.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// 2 x 3 (x 4) cells, non-unit lengths and an origin off zero; the lengths are
// binary fractions so that lattice points are exact in world coordinates.
LightRegularGrid2D make_grid2d() {
    // 3 x 4 = 12 vertices; cells of 0.5 x 2 have size 1.
    return LightRegularGrid2D{Point2D{{1., -2.}}, {2, 3}, {0.5, 2.}};
}
LightRegularGrid3D make_grid3d() {
    // 3 x 4 x 5 = 60 vertices; cells of 0.5 x 2 x 1.5 have size 1.5.
    return LightRegularGrid3D{
        Point3D{{1., -2., 0.5}}, {2, 3, 4}, {0.5, 2., 1.5}};
}

// Lets a typed test pick the 2D or 3D grid from its dimension alone; only 2 and 3 are defined.
template <index_t dimension>
LightRegularGrid<dimension> make_grid();
template <>
LightRegularGrid<2> make_grid<2>() {
    return make_grid2d();
}
template <>
LightRegularGrid<3> make_grid<3>() {
    return make_grid3d();
}

// Calls action(indices) for every array of per-axis indices below the
// bounds, x fastest.
template <index_t dimension, typename Action>
void for_each_indices(const std::array<index_t, dimension>& bounds,
                      Action&& action) {
    // Works as an odometer: the action sees all zeros first, then axis 0 counts up and carries
    // into the next axis when it reaches its bound. For bounds {2, 3} the calls run (0, 0), (1,
    // 0), (0, 1), ... (1, 2). A zero bound still gets the single all-zero call.
    std::array<index_t, dimension> indices{};
    while (true) {
        action(indices);
        index_t a = 0;
        for (; a < dimension; ++a) {
            if (++indices[a] < bounds[a]) {
                break;
            }
            indices[a] = 0;
        }
        // The carry ran past the last axis, so every combination has been visited.
        if (a == dimension) {
            return;
        }
    }
}

template <index_t dimension>
std::array<index_t, dimension> vertex_bounds(
    const LightRegularGrid<dimension>& grid) {
    std::array<index_t, dimension> bounds;
    for (local_index_t a = 0; a < dimension; ++a) {
        // One more vertex than cells per axis: 3 cells along y give 4 vertices.
        bounds[a] = grid.nb_vertices_in_direction(a);
    }
    return bounds;
}

// Each typed test runs once with D = 2 and once with D = 3.
template <typename Dimension>
class LightRegularGridTyped : public ::testing::Test {};
using Dimensions = ::testing::Types<std::integral_constant<index_t, 2>,
                                    std::integral_constant<index_t, 3>>;
class DimensionNames {
public:
    template <typename T>
    static std::string GetName(int) {
        // Names the two instances "2D" and "3D" in test output.
        return absl::StrCat(T::value, "D");
    }
};
TYPED_TEST_SUITE(LightRegularGridTyped, Dimensions, DimensionNames);

TYPED_TEST(LightRegularGridTyped, IndicesAreNumberedXFastestAndRoundTrip) {
    constexpr index_t D = TypeParam::value;
    const auto grid = make_grid<D>();
    index_t expected{0};
    for_each_indices<D>(grid.nb_cells_per_direction(), [&](const auto& cell) {
        // Cells are visited x fastest, so a running counter is the expected linear index, and
        // cell_indices must invert it.
        EXPECT_EQ(grid.cell_index(cell), expected);
        EXPECT_EQ(grid.cell_indices(expected), cell);
        ++expected;
    });
    // The counter reaching the cell count shows no index was skipped or repeated.
    EXPECT_EQ(expected, grid.nb_cells());
    expected = 0;
    for_each_indices<D>(vertex_bounds(grid), [&](const auto& vertex) {
        EXPECT_EQ(grid.vertex_index(vertex), expected);
        EXPECT_EQ(grid.vertex_indices(expected), vertex);
        ++expected;
    });
    EXPECT_EQ(expected, grid.nb_grid_vertices());
}

TYPED_TEST(LightRegularGridTyped, NeighboursStopAtTheBorder) {
    constexpr index_t D = TypeParam::value;
    const auto grid = make_grid<D>();
    for_each_indices<D>(vertex_bounds(grid), [&](const auto& vertex) {
        bool on_border{false};
        for (local_index_t a = 0; a < D; ++a) {
            const auto last = grid.nb_cells_in_direction(a);
            on_border = on_border || vertex[a] == 0 || vertex[a] == last;
            const auto next = grid.next_vertex(vertex, a);
            const auto previous = grid.previous_vertex(vertex, a);
            // A next vertex exists only below the last index on that axis, a previous one only
            // above 0.
            ASSERT_EQ(next.has_value(), vertex[a] < last);
            ASSERT_EQ(previous.has_value(), vertex[a] > 0);
            if (next) {
                // Stepping along axis a skips the product of the vertex counts of the lower axes:
                // 3 along y in 2D, 3 x 4 = 12 along z in 3D.
                index_t stride{1};
                for (local_index_t b = 0; b < a; ++b) {
                    stride *= grid.nb_vertices_in_direction(b);
                }
                EXPECT_EQ(grid.vertex_index(*next),
                          grid.vertex_index(vertex) + stride);
                // previous_vertex undoes next_vertex.
                EXPECT_EQ(grid.previous_vertex(*next, a), vertex);
            }
        }
        // A vertex is on the border when any of its indices is 0 or the last one.
        EXPECT_EQ(grid.is_grid_vertex_on_border(vertex), on_border);
    });
    index_t nb_border_vertices{0};
    for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
        nb_border_vertices +=
            grid.is_grid_vertex_on_border(grid.vertex_indices(v)) ? 1 : 0;
    }
    // The stored border count must match the vertices counted one by one.
    EXPECT_EQ(grid.nb_vertices_on_borders(), nb_border_vertices);
    for_each_indices<D>(grid.nb_cells_per_direction(), [&](const auto& cell) {
        bool on_border{false};
        for (local_index_t a = 0; a < D; ++a) {
            // The last cell index along an axis is one less than the cell count.
            const auto last = grid.nb_cells_in_direction(a) - 1;
            on_border = on_border || cell[a] == 0 || cell[a] == last;
            const auto next = grid.next_cell(cell, a);
            const auto previous = grid.previous_cell(cell, a);
            ASSERT_EQ(next.has_value(), cell[a] < last);
            ASSERT_EQ(previous.has_value(), cell[a] > 0);
            if (next) {
                EXPECT_EQ((*next)[a], cell[a] + 1);
                EXPECT_EQ(grid.previous_cell(*next, a), cell);
            }
        }
        EXPECT_EQ(grid.is_cell_on_border(cell), on_border);
    });
}

TYPED_TEST(LightRegularGridTyped, CornerBitsGiveTheHighSideAlongEachAxis) {
    constexpr index_t D = TypeParam::value;
    const auto grid = make_grid<D>();
    for_each_indices<D>(grid.nb_cells_per_direction(), [&](const auto& cell) {
        // Corner q takes the high side of the cell along axis a when bit a of q is set: in 3D
        // corner 3 of cell (0, 1, 2) is vertex (1, 2, 2).
        const auto corners = grid.cell_vertices(cell);
        for (local_index_t q = 0; q < grid.nb_cell_vertices(); ++q) {
            const auto vertex = grid.cell_vertex_indices(cell, q);
            EXPECT_EQ(corners[q], vertex);
            for (local_index_t a = 0; a < D; ++a) {
                EXPECT_EQ(vertex[a], cell[a] + ((q >> a) & 1u));
            }
            EXPECT_EQ(grid.cell_vertex_index(cell, q),
                      grid.vertex_index(vertex));
            // cell_local_vertex gives back the corner number of each corner.
            EXPECT_EQ(grid.cell_local_vertex(cell, vertex), q);
        }
    });
    // Corner 0 of cell (0, ..., 0) is vertex (0, ..., 0); index 2 on the last axis puts it two
    // cells away.
    auto far = grid.cell_vertex_indices({}, 0);
    far[D - 1] = 2;
    // A vertex two steps away is no corner.
    test::expect_error_start([&] { grid.cell_local_vertex({}, far); },
                             "[Grid::cell_local_vertex]");
}

// The enlarged cell around an interior vertex v has corner E_k at v + 1
// along the axes of the bits of k and v - 1 along the others; the k-th cell
// around v must hold E_k as its corner k and v as its corner 2^D - 1 - k.
TYPED_TEST(LightRegularGridTyped, CellsAroundAVertexFollowTheCornerOrder) {
    constexpr index_t D = TypeParam::value;
    const auto grid = make_grid<D>();
    const auto nb_corners = grid.nb_cell_vertices();
    for_each_indices<D>(vertex_bounds(grid), [&](const auto& vertex) {
        const auto around = grid.cells_around(vertex);
        // A vertex has two cells along each axis where it is strictly inside and one where it is
        // on the border: in 2D vertex (1, 0) has 2 cells, (1, 1) has 4.
        index_t expected_count{1};
        for (local_index_t a = 0; a < D; ++a) {
            const bool inside =
                vertex[a] > 0 && vertex[a] < grid.nb_cells_in_direction(a);
            expected_count *= inside ? 2 : 1;
        }
        ASSERT_EQ(around.size(), expected_count);
        // Cells around a vertex come in increasing cell index.
        for (size_t k = 1; k < around.size(); ++k) {
            EXPECT_LT(grid.cell_index(around[k - 1]),
                      grid.cell_index(around[k]));
        }
        for (const auto& cell : around) {
            EXPECT_NO_THROW(grid.cell_local_vertex(cell, vertex));
        }
        // Only vertices with a full set of 2^D cells are checked against the corner order.
        if (around.size() != nb_corners) {
            return;
        }
        for (local_index_t k = 0; k < nb_corners; ++k) {
            // In 2D, cell 0 is the one below and left of v, so v is its corner 3.
            EXPECT_EQ(grid.cell_local_vertex(around[k], vertex),
                      nb_corners - 1 - k);
            const auto enlarged_corner = grid.cell_vertex_indices(around[k], k);
            for (local_index_t a = 0; a < D; ++a) {
                EXPECT_EQ(enlarged_corner[a],
                          ((k >> a) & 1u) ? vertex[a] + 1 : vertex[a] - 1);
            }
        }
    });
}

TYPED_TEST(LightRegularGridTyped, GridPointsSitAtIntegerGridCoordinates) {
    constexpr index_t D = TypeParam::value;
    const auto grid = make_grid<D>();
    // The grid coordinate system maps world points to coordinates where vertex indices are
    // integers.
    const auto& system = grid.grid_coordinate_system();
    EXPECT_EQ(system.origin(), grid.origin());
    for_each_indices<D>(vertex_bounds(grid), [&](const auto& vertex) {
        const auto point = grid.grid_point(vertex);
        const auto coordinates = system.coordinates(point);
        for (local_index_t a = 0; a < D; ++a) {
            // World position = origin + index x cell length per axis.
            EXPECT_DOUBLE_EQ(point.value(a),
                             grid.origin().value(a) +
                                 vertex[a] * grid.cell_length_in_direction(a));
            // The tolerance allows the round-off of the world-to-grid conversion.
            EXPECT_NEAR(coordinates.value(a), vertex[a], 1e-12);
        }
        // A point exactly on a vertex has that vertex as its closest.
        EXPECT_EQ(grid.closest_vertex(point), vertex);
    });
    double size{1.};
    const auto box = grid.bounding_box();
    for (local_index_t a = 0; a < D; ++a) {
        const auto length = grid.cell_length_in_direction(a);
        size *= length;
        EXPECT_EQ(box.min().value(a), grid.origin().value(a));
        EXPECT_DOUBLE_EQ(
            box.max().value(a),
            grid.origin().value(a) + length * grid.nb_cells_in_direction(a));
        // The last cell holds the high corner, so its barycenter is half a cell inside the box
        // maximum on every axis.
        const auto last_cell = grid.cell_indices(grid.nb_cells() - 1);
        EXPECT_DOUBLE_EQ(grid.cell_barycenter(last_cell).value(a),
                         box.max().value(a) - 0.5 * length);
    }
    // Cell size is the product of the cell lengths: 1 in 2D, 1.5 in 3D.
    EXPECT_DOUBLE_EQ(grid.cell_size(), size);
}

// Every point of the quarter-cell lattice of the grid, and one quarter of a
// cell beyond it: inside a cell it lies in one cell per axis, on an interior
// face in two, on the outer faces in one, outside in none.
TYPED_TEST(LightRegularGridTyped, CellsContainingLatticePointsOfQuarterCells) {
    constexpr index_t D = TypeParam::value;
    const auto grid = make_grid<D>();
    std::array<index_t, D> bounds;
    for (local_index_t a = 0; a < D; ++a) {
        // Quarter index q gives t = (q - 1) / 4, so 4n + 3 values run from -0.25 to n + 0.25: for
        // 2 cells, -0.25, 0, 0.25, ... 2.25.
        bounds[a] = 4 * grid.nb_cells_in_direction(a) + 3;
    }
    for_each_indices<D>(bounds, [&](const auto& quarters) {
        Point<D> coordinates;
        size_t expected_count{1};
        bool inside{true};
        for (local_index_t a = 0; a < D; ++a) {
            const auto t = (static_cast<double>(quarters[a]) - 1.) / 4.;
            coordinates.set_value(a, t);
            const auto nb_cells = grid.nb_cells_in_direction(a);
            // The outer faces count as inside: t = 0 and t = n are contained.
            inside = inside && t >= 0. && t <= nb_cells;
            // An integer t strictly inside lies on a face shared by two cells along that axis; the
            // counts multiply, so an interior vertex lies in 2^D cells.
            const bool on_interior_face =
                t > 0. && t < nb_cells && t == std::floor(t);
            expected_count *= on_interior_face ? 2 : 1;
        }
        const auto point =
            grid.grid_coordinate_system().global_coordinates(coordinates);
        const auto cells = grid.cells(point);
        EXPECT_EQ(grid.contains(point), inside) << point.string();
        // Outside points lie in no cell, whatever the per-axis counts say.
        ASSERT_EQ(cells.size(), inside ? expected_count : 0) << point.string();
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) {
                EXPECT_LT(grid.cell_index(cells[c - 1]),
                          grid.cell_index(cells[c]));
            }
            for (local_index_t a = 0; a < D; ++a) {
                // Each returned cell must contain the point in grid coordinates: cell[a] <= t <=
                // cell[a] + 1.
                EXPECT_LE(cells[c][a], coordinates.value(a));
                EXPECT_GE(cells[c][a] + 1., coordinates.value(a));
            }
        }
    });
}

TYPED_TEST(LightRegularGridTyped, AttributeManagersAreSizedToTheGrid) {
    constexpr index_t D = TypeParam::value;
    auto grid = make_grid<D>();
    // The managers hold one element per grid vertex and per cell as soon as the grid exists.
    EXPECT_EQ(grid.grid_vertex_attribute_manager().nb_elements(),
              grid.nb_grid_vertices());
    EXPECT_EQ(grid.cell_attribute_manager().nb_elements(), grid.nb_cells());
    auto values =
        grid.grid_vertex_attribute_manager()
            .template find_or_create_attribute<VariableAttribute, double>(
                "values", -1.);
    EXPECT_EQ(values->nb_elements(), grid.nb_grid_vertices());
    // A non-default value on the last vertex lets the move check see real data rather than the
    // default.
    values->set_value(grid.nb_grid_vertices() - 1, 7.);
    auto marks =
        grid.cell_attribute_manager()
            .template find_or_create_attribute<VariableAttribute, bool>("marks",
                                                                        false);
    EXPECT_EQ(marks->nb_elements(), grid.nb_cells());

    // Moving hands the managers over with the grid.
    LightRegularGrid<D> moved{std::move(grid)};
    const auto kept =
        moved.grid_vertex_attribute_manager().template find_attribute<double>(
            "values");
    EXPECT_EQ(kept->value(moved.nb_grid_vertices() - 1), 7.);

    // Assigning a grid of another size brings that grid's managers.
    std::array<index_t, D> one_cell;
    std::array<double, D> unit;
    one_cell.fill(1);
    unit.fill(1.);
    // The 1-cell grid has 2^D vertices; its fresh managers have no "values" attribute.
    moved = LightRegularGrid<D>{Point<D>{}, one_cell, unit};
    EXPECT_EQ(moved.nb_grid_vertices(), 1u << D);
    EXPECT_EQ(moved.grid_vertex_attribute_manager().nb_elements(), 1u << D);
    EXPECT_EQ(moved.cell_attribute_manager().nb_elements(), 1u);
    EXPECT_FALSE(
        moved.grid_vertex_attribute_manager().attribute_exists("values"));
}

TEST(LightRegularGrid, CountsOfTheTwoByThreeByFourGrids) {
    const auto grid2d = make_grid2d();
    EXPECT_EQ(grid2d.nb_cells(), 6u);
    EXPECT_EQ(grid2d.nb_grid_vertices(), 12u);
    EXPECT_EQ(grid2d.nb_vertices_in_direction(1), 4u);
    // 12 vertices less the 1 x 2 interior ones leave 10 on the border.
    EXPECT_EQ(grid2d.nb_vertices_on_borders(), 10u);
    EXPECT_EQ(grid2d.cell_size(), 1.);
    EXPECT_EQ(grid2d.cell_indices(3), (std::array<index_t, 2>{1, 1}));
    EXPECT_EQ(grid2d.vertex_index({2, 1}), 5u);

    const auto grid3d = make_grid3d();
    EXPECT_EQ(grid3d.nb_cells(), 24u);
    EXPECT_EQ(grid3d.nb_cells_in_direction(2), 4u);
    EXPECT_EQ(grid3d.nb_grid_vertices(), 60u);
    // The 1 x 2 x 3 = 6 interior vertices are off the border.
    EXPECT_EQ(grid3d.nb_vertices_on_borders(), 60u - 6u);
    EXPECT_EQ(grid3d.cell_size(), 1.5);
    // x fastest: 1 + 2 x (2 cells along x) + 3 x (2 x 3 cells per layer) = 23.
    EXPECT_EQ(grid3d.cell_index({1, 2, 3}), 1u + 2u * 2u + 3u * 6u);
    // Vertex 59 is the last of the 60, the high corner (2, 3, 4).
    EXPECT_EQ(grid3d.vertex_indices(59), (std::array<index_t, 3>{2, 3, 4}));

    const LightRegularGrid3D thick{Point3D{}, {3, 4, 5}, {1., 1., 1.}};
    index_t nb_inner_cells{0};
    for (index_t c = 0; c < thick.nb_cells(); ++c) {
        nb_inner_cells +=
            thick.is_cell_on_border(thick.cell_indices(c)) ? 0 : 1;
    }
    // Removing one layer of border cells on each side leaves (3 - 2)(4 - 2)(5 - 2) inner cells.
    EXPECT_EQ(nb_inner_cells, 1u * 2u * 3u);
}

// A point given in grid coordinates, the cells expected to contain it in order, and its expected
// closest vertex.
struct LocationCase {
    std::string name;
    std::vector<double> grid_coordinates;
    std::vector<std::vector<index_t>> cells;
    std::vector<index_t> closest_vertex;
};
// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }
class LightRegularGridLocation : public ::testing::TestWithParam<LocationCase> {
protected:
    template <index_t D>
    void check(const LightRegularGrid<D>& grid) {
        const auto& c = GetParam();
        Point<D> coordinates;
        for (local_index_t a = 0; a < D; ++a) {
            coordinates.set_value(a, c.grid_coordinates[a]);
        }
        // Cases are written in cell units and turned into world points so the grid's origin and
        // lengths are exercised.
        const auto point =
            grid.grid_coordinate_system().global_coordinates(coordinates);
        std::vector<std::vector<index_t>> cells;
        // Cells are copied into vectors so that one case type serves both dimensions.
        for (const auto& cell : grid.cells(point)) {
            cells.emplace_back(cell.begin(), cell.end());
        }
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(grid.contains(point), !c.cells.empty());
        // Outside points still get a vertex of the grid: far_outside_2d at (40, -9) gives (2, 0);
        // in these cases halfway coordinates such as 1.5 go to the higher vertex.
        const auto closest = grid.closest_vertex(point);
        EXPECT_EQ(std::vector<index_t>(closest.begin(), closest.end()),
                  c.closest_vertex);
    }
};

TEST_P(LightRegularGridLocation, CellsContainmentAndClosestVertex) {
    // The number of coordinates decides whether the case runs on the 2D or the 3D grid.
    if (GetParam().grid_coordinates.size() == 2) {
        check(make_grid2d());
    } else {
        check(make_grid3d());
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, LightRegularGridLocation, ::testing::Values(
    LocationCase{"inside_2d", {0.3, 2.6}, {{0, 2}}, {0, 3}},
    LocationCase{"shared_edge_2d", {1., 0.4}, {{0, 0}, {1, 0}}, {1, 0}},
    LocationCase{"interior_vertex_2d", {1., 2.}, {{0, 1}, {1, 1}, {0, 2}, {1, 2}}, {1, 2}},
    LocationCase{"outer_edge_2d", {2., 1.5}, {{1, 1}}, {2, 2}},
    LocationCase{"outer_corner_2d", {2., 3.}, {{1, 2}}, {2, 3}},
    LocationCase{"vertex_on_outer_edge_2d", {0., 1.}, {{0, 0}, {0, 1}}, {0, 1}},
    LocationCase{"outside_2d", {-0.25, 1.5}, {}, {0, 2}},
    LocationCase{"far_outside_2d", {40., -9.}, {}, {2, 0}},
    LocationCase{"just_outside_2d", {2. + 1e-7, 1.5}, {}, {2, 2}},
    LocationCase{"inside_3d", {1.5, 0.5, 3.5}, {{1, 0, 3}}, {2, 1, 4}},
    LocationCase{"shared_face_3d", {1.5, 2., 0.2}, {{1, 1, 0}, {1, 2, 0}}, {2, 2, 0}},
    LocationCase{"shared_edge_3d", {1., 1., 2.5}, {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}}, {1, 1, 3}},
    LocationCase{"interior_vertex_3d", {1., 1., 1.}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {1, 1, 1}},
    LocationCase{"outer_corner_3d", {0., 3., 4.}, {{0, 2, 3}}, {0, 3, 4}},
    LocationCase{"outside_3d", {1., 1., 4.5}, {}, {1, 1, 4}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// 0.1 + 3 x 0.1 lands a few ulps beyond the last face in grid coordinates,
// and 0.1 + 0.2 a few ulps past the interior vertex 2; both must still be
// found where they belong.
TEST(LightRegularGrid, LocationToleratesRoundOffAtFaces) {
    // Origin and lengths of 0.1 make 3 x 3 cells whose faces are not exact in binary.
    const LightRegularGrid2D grid{Point2D{{0.1, 0.1}}, {3, 3}, {0.1, 0.1}};
    const Point2D far_corner{{0.1 + 3 * 0.1, 0.1 + 3 * 0.1}};
    EXPECT_TRUE(grid.contains(far_corner));
    ASSERT_EQ(grid.cells(far_corner).size(), 1u);
    // The far corner is found in the last cell instead of being rejected for the round-off.
    EXPECT_EQ(grid.cells(far_corner)[0], (std::array<index_t, 2>{2, 2}));
    const Point2D interior{{0.1 + 0.2, 0.15}};
    const auto cells = grid.cells(interior);
    // x = 0.1 + 0.2 lies on the face between cells 1 and 2 along x and must be found in both.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], (std::array<index_t, 2>{1, 0}));
    EXPECT_EQ(cells[1], (std::array<index_t, 2>{2, 0}));

    // Far from the world origin the round-off grows with the coordinates.
    const LightRegularGrid3D remote{
        Point3D{{4.1e6, -3.3e6, 1.7e3}}, {10, 10, 10}, {0.3, 0.3, 0.3}};
    const auto box = remote.bounding_box();
    // The box maximum is contained, lies in exactly one cell and is closest to the last vertex
    // despite the large coordinates.
    EXPECT_TRUE(remote.contains(box.max()));
    EXPECT_EQ(remote.cells(box.max()).size(), 1u);
    EXPECT_EQ(remote.closest_vertex(box.max()),
              (std::array<index_t, 3>{10, 10, 10}));
}

TEST(LightRegularGrid, NaNPointsAreOutside) {
    const auto grid = make_grid2d();
    // Every comparison with NaN is false, so the point must be neither contained nor located in a
    // cell.
    const Point2D nan{{std::nan(""), 0.}};
    EXPECT_FALSE(grid.contains(nan));
    EXPECT_TRUE(grid.cells(nan).empty());
}

// Cell counts and lengths of a 2D grid, and the expected start of the error message they cause.
struct ConstructionErrorCase {
    std::string name;
    std::array<index_t, 2> cells;
    std::array<double, 2> lengths;
    std::string message_start;
};
void PrintTo(const ConstructionErrorCase& c, std::ostream* os) {
    *os << c.name;
}
class LightRegularGridConstruction
    : public ::testing::TestWithParam<ConstructionErrorCase> {};

TEST_P(LightRegularGridConstruction, RejectsInvalidSizes) {
    const auto& c = GetParam();
    test::expect_error_start(
        [&] {
            // Cases cover no cell, zero, negative, NaN and infinite lengths, 70000 x 70000 cells,
            // and 65535 x 65536 cells, which passes the cell check but fails on its 65536 x 65537
            // vertices.
            LightRegularGrid2D{Point2D{}, c.cells, c.lengths};
        },
        c.message_start);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, LightRegularGridConstruction, ::testing::Values(
    ConstructionErrorCase{"no_cell", {0, 3}, {1., 1.}, "[CellArray::CellArray] The number of cells along axis 0"},
    ConstructionErrorCase{"zero_length", {2, 3}, {1., 0.}, "[Grid::Grid] The cell length along axis 1"},
    ConstructionErrorCase{"negative_length", {2, 3}, {-1., 1.}, "[Grid::Grid] The cell length along axis 0"},
    ConstructionErrorCase{"nan_length", {2, 3}, {1., std::nan("")}, "[Grid::Grid] The cell length along axis 1"},
    ConstructionErrorCase{"infinite_length", {2, 3}, {HUGE_VAL, 1.}, "[Grid::Grid] The cell length along axis 0"},
    ConstructionErrorCase{"too_many_cells", {70000, 70000}, {1., 1.}, "[CellArray::CellArray] Too many cells"},
    ConstructionErrorCase{"too_many_vertices", {65535, 65536}, {1., 1.}, "[Grid::Grid] Too many grid vertices"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(LightRegularGrid, NativeExtensionNamesTheDimension) {
    // The static and virtual extensions agree and differ by dimension.
    EXPECT_EQ(LightRegularGrid2D::native_extension_static(), "qn_lrgd2d");
    EXPECT_EQ(LightRegularGrid3D::native_extension_static(), "qn_lrgd3d");
    EXPECT_EQ(make_grid2d().native_extension(), "qn_lrgd2d");
    EXPECT_EQ(make_grid3d().native_extension(), "qn_lrgd3d");
}

// A derived grid reaches the grid through Grid<D>& and relies on the
// virtual index conversions and attribute managers.
TEST(LightRegularGrid, WorksThroughTheGridInterface) {
    // The same grid is read through its Grid3D and CellArray3D bases.
    const auto grid = make_grid3d();
    const Grid3D& base = grid;
    const CellArray3D& cells = grid;
    EXPECT_EQ(base.vertex_index({1, 2, 3}), grid.vertex_index({1, 2, 3}));
    // 1 + 2 x 2 + 3 x 6 = 23, so cell 23 is (1, 2, 3) through the base as well.
    EXPECT_EQ(cells.cell_indices(23), (std::array<index_t, 3>{1, 2, 3}));
    // The base hands out the very same manager object, not a copy.
    EXPECT_EQ(&base.grid_vertex_attribute_manager(),
              &grid.grid_vertex_attribute_manager());
}

}  // namespace
}  // namespace quarn
