// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/surface_fault_cut_grid.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/cut_grid_scalar_function.hpp>
#include <quarn/numerics/scalar_function/fault_cut_grid.hpp>

#include "error_expectations.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

using test::VectorConstraints;

// A polyline through the points, in their order.
FaultMeshData<2> polyline(const std::vector<Point2D>& points) {
    FaultMeshData<2> fault;
    fault.vertices = points;
    for (index_t v = 0; v + 1 < points.size(); ++v) {
        fault.elements.push_back({v, v + 1});
    }
    return fault;
}

// A straight polyline of `pieces` segments from `from` to `to`.
FaultMeshData<2> straight_polyline(const Point2D& from,
                                   const Point2D& to,
                                   index_t pieces) {
    std::vector<Point2D> points;
    for (index_t i = 0; i <= pieces; ++i) {
        points.push_back(from + Vector2D{from, to} * (double(i) / pieces));
    }
    return polyline(points);
}

// The parallelogram center +- u +- w cut into pieces x pieces quads of two
// triangles each, oriented along u x w.
FaultMeshData<3> planar_patch(const Point3D& center,
                              const Vector3D& u,
                              const Vector3D& w,
                              index_t pieces) {
    FaultMeshData<3> fault;
    for (index_t j = 0; j <= pieces; ++j) {
        for (index_t i = 0; i <= pieces; ++i) {
            fault.vertices.push_back(center + u * (2. * i / pieces - 1.) +
                                     w * (2. * j / pieces - 1.));
        }
    }
    const auto id = [pieces](index_t i, index_t j) {
        return j * (pieces + 1) + i;
    };
    for (index_t j = 0; j < pieces; ++j) {
        for (index_t i = 0; i < pieces; ++i) {
            fault.elements.push_back(
                {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            fault.elements.push_back(
                {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    }
    return fault;
}

// The field at a point, in the duplicate of its cell that holds it.
template <index_t dimension>
std::optional<double> value_at(const CutGrid<dimension>& grid,
                               const Point<dimension>& point) {
    const CutGridScalarFunction<dimension> function{grid};
    const auto cells = grid.cells(point);
    if (cells.empty()) {
        return std::nullopt;
    }
    const auto duplicates =
        grid.cell_duplicates_containing_point(cells.front(), point);
    if (duplicates.empty()) {
        return std::nullopt;
    }
    return function.value(point, cells.front(), duplicates.front());
}

// ---------------------------------------------------------------------------
// A planar fault drawn as a mesh against the plane of FaultCutGrid: the same
// cut cells, ghost nodes and, solving the same system, the same field.

template <index_t dimension>
Point<dimension> plane_point() {
    // No grid vertex lies on the plane: x - 0.3 is never a quarter step of
    // the last coordinate.
    Point<dimension> point;
    for (local_index_t a = 0; a < dimension; ++a) {
        point.set_value(a, a == 0 ? (dimension == 2 ? 16.3 : 6.3) : 10.);
    }
    return point;
}

template <index_t dimension>
Vector<dimension> plane_normal() {
    Vector<dimension> normal;
    normal.set_value(0, 1.);
    normal.set_value(dimension - 1, -0.25);
    return normal;
}

template <index_t dimension>
FaultMeshData<dimension> plane_as_mesh() {
    const auto center = plane_point<dimension>();
    if constexpr (dimension == 2) {
        // Its direction turned a quarter left is the normal (1, -0.25).
        const Vector2D along{std::array<double, 2>{-0.25 * 60., -60.}};
        return straight_polyline(center - along, center + along, 7);
    } else {
        // u x w = (1, 0, -0.25).
        const Vector3D u{std::array<double, 3>{0., 60., 0.}};
        const Vector3D w{std::array<double, 3>{0.25 * 60., 0., 60.}};
        return planar_patch(center, u, w, 5);
    }
}

template <index_t dimension>
std::array<index_t, dimension> horizons_cells() {
    std::array<index_t, dimension> cells;
    cells.fill(dimension == 2 ? 32 : 12);
    cells[dimension - 1] = 24;
    return cells;
}

// Two horizons offset by 4 across the plane, on a lattice of half-integer
// points, each on the side its block lies.
template <index_t dimension>
VectorConstraints<dimension> faulted_horizons(
    const FaultCutGrid<dimension>& plane) {
    const auto cells = horizons_cells<dimension>();
    VectorConstraints<dimension> data;
    const index_t nb_lateral = dimension == 2 ? cells[0] : cells[0] * cells[1];
    for (index_t k = 0; k < nb_lateral; ++k) {
        for (index_t horizon = 0; horizon < 2; ++horizon) {
            for (index_t side = 0; side < 2; ++side) {
                Point<dimension> point;
                point.set_value(0, (k % cells[0]) + 0.5);
                if (dimension == 3) {
                    point.set_value(1, (k / cells[0]) + 0.5);
                }
                point.set_value(dimension - 1, 7.3 + 8. * horizon + 4. * side);
                if (plane.fault_side(point) == side) {
                    data.add(point, horizon, 1.);
                }
            }
        }
    }
    return data;
}

template <index_t dimension>
void expect_same_field_as_the_plane() {
    std::array<double, dimension> lengths;
    lengths.fill(1.);
    FaultCutGrid<dimension> plane{
        Point<dimension>{}, horizons_cells<dimension>(), lengths,
        plane_point<dimension>(), plane_normal<dimension>()};
    SurfaceFaultCutGrid<dimension> mesh{Point<dimension>{},
                                        horizons_cells<dimension>(),
                                        lengths,
                                        {plane_as_mesh<dimension>()}};
    ASSERT_GT(plane.nb_cut_cells(), 0u);
    ASSERT_EQ(mesh.nb_cut_cells(), plane.nb_cut_cells());
    ASSERT_EQ(mesh.nb_ghost_nodes(), plane.nb_ghost_nodes());
    for (index_t c = 0; c < plane.nb_cells(); ++c) {
        const auto cell = plane.LightRegularGrid<dimension>::cell_indices(c);
        ASSERT_EQ(mesh.is_cell_cut(cell), plane.is_cell_cut(cell)) << c;
        for (local_index_t corner = 0; corner < plane.nb_cell_vertices();
             ++corner) {
            const auto duplicate = plane.cell_vertex_duplicate(cell, corner);
            // The duplicate on the corner's side, and the one across.
            for (index_t across = 0; across < plane.nb_cell_duplicates(cell);
                 ++across) {
                const auto own_side = across == 0;
                const auto plane_duplicate =
                    own_side ? duplicate : 1 - duplicate;
                const auto mesh_duplicate =
                    own_side ? mesh.cell_vertex_duplicate(cell, corner)
                             : 1 - mesh.cell_vertex_duplicate(cell, corner);
                EXPECT_EQ(mesh.cell_duplicate_value_node(cell, corner,
                                                         mesh_duplicate),
                          plane.cell_duplicate_value_node(cell, corner,
                                                          plane_duplicate));
            }
        }
    }
    const auto data = faulted_horizons(plane);
    // The rows of the ghost nodes come in the order of a hash map, which
    // differs from grid to grid: the two systems are the same up to the
    // order of their rows, and a tight solve makes their fields agree.
    FDMCurvatureMinimizationOptions options;
    options.method = FDMCurvatureMinimizationOptions::Method::multilevel;
    options.tolerance = 1e-13;
    options.max_iterations = 2000;
    CutGridFDMCurvatureMinimization<dimension> on_plane{plane, data, options};
    on_plane.compute_scalar_function("field");
    CutGridFDMCurvatureMinimization<dimension> on_mesh{mesh, data, options};
    on_mesh.compute_scalar_function("field");
    EXPECT_EQ(on_mesh.summary().nb_rows, on_plane.summary().nb_rows);
    ASSERT_EQ(mesh.nb_value_nodes(), plane.nb_value_nodes());
    for (index_t id = 0; id < plane.nb_value_nodes(); ++id) {
        EXPECT_NEAR(mesh.get_node_value(id), plane.get_node_value(id), 1e-9)
            << id;
    }
}

TEST(SurfaceFaultCutGrid, PlanarFaultGivesTheFieldOfThePlane2D) {
    expect_same_field_as_the_plane<2>();
}
TEST(SurfaceFaultCutGrid, PlanarFaultGivesTheFieldOfThePlane3D) {
    expect_same_field_as_the_plane<3>();
}

// ---------------------------------------------------------------------------
// A finite fault: the vertical segment x = 20.3 from below the grid up to its
// tip at y = 20.3. The right block is thrown down by an offset that fades
// towards the tip.

constexpr double TIP_X = 20.3;
constexpr double TIP_Y = 20.3;
constexpr double THROW = 0.2;

double finite_fault_field(double x, double y) {
    const auto fading = std::clamp((TIP_Y - y) / TIP_Y, 0., 1.);
    return 0.1 * y + 0.02 * x - (x > TIP_X ? THROW * fading : 0.);
}

TEST(SurfaceFaultCutGrid, FiniteFaultJumpsAlongItAndNotBeyondItsTip) {
    SurfaceFaultCutGrid2D grid{
        Point2D{{0., 0.}},
        {40, 40},
        {1., 1.},
        {straight_polyline(Point2D{{TIP_X, -1.}}, Point2D{{TIP_X, TIP_Y}}, 4)}};
    // The cells the segment crosses, up to the one holding the tip.
    for (index_t j = 0; j < 40; ++j) {
        EXPECT_EQ(grid.is_cell_cut({20, j}), j < 20) << j;
        EXPECT_FALSE(grid.is_cell_cut({19, j}));
        EXPECT_FALSE(grid.is_cell_cut({21, j}));
    }
    EXPECT_TRUE(grid.is_edge_crossed({20, 20}, 0));
    EXPECT_FALSE(grid.is_edge_crossed({20, 21}, 0));
    VectorConstraints<2> data;
    for (index_t i = 0; i < 40; ++i) {
        for (index_t j = 0; j < 40; ++j) {
            const Point2D point{{i + 0.5, j + 0.5}};
            data.add(point, finite_fault_field(i + 0.5, j + 0.5), 1.);
        }
    }
    CutGridFDMCurvatureMinimization2D minimization{grid, data};
    minimization.compute_scalar_function("field");
    const auto jump = [&](double y) {
        const auto left = value_at(grid, Point2D{{TIP_X - 1e-3, y}});
        const auto right = value_at(grid, Point2D{{TIP_X + 1e-3, y}});
        EXPECT_TRUE(left && right);
        return *left - *right;
    };
    for (const double y : {2., 6., 10.}) {
        const auto offset = THROW * (TIP_Y - y) / TIP_Y;
        EXPECT_NEAR(jump(y), offset, 0.25 * offset) << y;
    }
    for (const double y : {21.5, 25., 32.}) {
        EXPECT_LT(std::fabs(jump(y)), 0.01 * THROW) << y;
    }
}

// A V-shaped fault whose tip pokes down through the bottom edge of cell
// (1, 1) crosses that edge twice: its ends stay together, below the V, and
// the cell has two regions, the corners below the arms and those inside the
// V (three if the edge were cut).
TEST(SurfaceFaultCutGrid, EdgeCrossedTwiceKeepsItsEndsTogether) {
    const SurfaceFaultCutGrid2D grid{
        Point2D{{0., 0.}},
        {4, 3},
        {1., 1.},
        {polyline(
            {Point2D{{2.3, 1.5}}, Point2D{{1.5, 0.5}}, Point2D{{0.7, 1.5}}})}};
    EXPECT_FALSE(grid.is_edge_crossed({1, 1}, 0));
    EXPECT_TRUE(grid.is_edge_crossed({1, 1}, 1));
    EXPECT_TRUE(grid.is_edge_crossed({2, 1}, 1));
    EXPECT_FALSE(grid.is_cell_cut({1, 0}));
    const SurfaceFaultCutGrid2D::CellIndices cell{1, 1};
    ASSERT_EQ(grid.nb_cell_duplicates(cell), 2u);
    const auto below = grid.cell_vertex_duplicate(cell, 0);
    const auto inside = grid.cell_vertex_duplicate(cell, 2);
    EXPECT_EQ(grid.cell_vertex_duplicate(cell, 1), below);
    EXPECT_EQ(grid.cell_vertex_duplicate(cell, 3), inside);
    EXPECT_NE(below, inside);
    // Inside the V just above the bottom edge, and below an arm.
    EXPECT_EQ(grid.cell_duplicates_containing_point(cell, Point2D{{1.5, 1.05}}),
              SurfaceFaultCutGrid2D::CellDuplicates{inside});
    EXPECT_EQ(
        grid.cell_duplicates_containing_point(cell, Point2D{{1.05, 1.05}}),
        SurfaceFaultCutGrid2D::CellDuplicates{below});
}

// ---------------------------------------------------------------------------
// Several faults in a 20 x 20 grid: the vertical A (x = 10.3) and the
// horizontal B (y = 9.7), either across the whole grid (crossing) or B only
// right of A (abutting). The blocks they leave are told apart by a
// brute-force key per vertex.

constexpr double A_X = 10.3;
constexpr double B_Y = 9.7;

FaultMeshData<2> fault_a() {
    return straight_polyline(Point2D{{A_X, 21.}}, Point2D{{A_X, -1.}}, 3);
}
FaultMeshData<2> fault_b(bool abutting) {
    return straight_polyline(Point2D{{abutting ? A_X : -1., B_Y}},
                             Point2D{{21., B_Y}}, 3);
}

struct SeveralFaultsCase {
    std::string name;
    bool abutting;
    bool reversed;
};
void PrintTo(const SeveralFaultsCase& c, std::ostream* os) { *os << c.name; }

class SeveralFaultsTest : public ::testing::TestWithParam<SeveralFaultsCase> {
protected:
    static SurfaceFaultCutGrid2D make_grid(const SeveralFaultsCase& c) {
        std::vector<FaultMeshData<2>> faults{fault_a(), fault_b(c.abutting)};
        if (c.reversed) {
            std::swap(faults[0], faults[1]);
        }
        return SurfaceFaultCutGrid2D{
            Point2D{{0., 0.}}, {20, 20}, {1., 1.}, std::move(faults)};
    }
    // 0 left of A (one block when B abuts A), 1 and 2 right of A below and
    // above B, 3 left of A above B when B crosses.
    static int block(const SeveralFaultsCase& c, double x, double y) {
        if (x > A_X) {
            return y > B_Y ? 2 : 1;
        }
        return !c.abutting && y > B_Y ? 3 : 0;
    }
    static double block_offset(int block) {
        static constexpr double OFFSETS[] = {0., 0.5, 0.3, 0.8};
        return OFFSETS[block];
    }
    static double field(const SeveralFaultsCase& c, double x, double y) {
        return 0.05 * x + 0.1 * y + block_offset(block(c, x, y));
    }
};

TEST_P(SeveralFaultsTest, DuplicatesPartitionTheCornersByBlock) {
    const auto& c = GetParam();
    const auto grid = make_grid(c);
    index_t nb_cut{0};
    for (index_t id = 0; id < grid.nb_cells(); ++id) {
        const auto cell = grid.LightRegularGrid<2>::cell_indices(id);
        std::map<int, std::set<index_t>> duplicates_of_block;
        std::map<index_t, std::set<int>> blocks_of_duplicate;
        for (local_index_t corner = 0; corner < 4; ++corner) {
            const auto point =
                grid.grid_point(grid.cell_vertex_indices(cell, corner));
            const auto b = block(c, point.value(0), point.value(1));
            const auto duplicate = grid.cell_vertex_duplicate(cell, corner);
            duplicates_of_block[b].insert(duplicate);
            blocks_of_duplicate[duplicate].insert(b);
        }
        // One duplicate per block, and a duplicate's corners in one block.
        ASSERT_EQ(grid.nb_cell_duplicates(cell), duplicates_of_block.size())
            << id;
        for (const auto& entry : duplicates_of_block) {
            EXPECT_EQ(entry.second.size(), 1u) << id;
        }
        for (const auto& entry : blocks_of_duplicate) {
            EXPECT_EQ(entry.second.size(), 1u) << id;
        }
        EXPECT_EQ(grid.is_cell_cut(cell), duplicates_of_block.size() > 1);
        if (!grid.is_cell_cut(cell)) {
            continue;
        }
        ++nb_cut;
        // Each duplicate has its own corners' grid nodes and ghost nodes at
        // the others, each ghost a node of this duplicate at that vertex.
        for (index_t duplicate = 0; duplicate < grid.nb_cell_duplicates(cell);
             ++duplicate) {
            for (local_index_t corner = 0; corner < 4; ++corner) {
                const auto vertex = grid.cell_vertex_indices(cell, corner);
                const auto node =
                    grid.cell_duplicate_value_node(cell, corner, duplicate);
                ASSERT_TRUE(node);
                if (grid.cell_vertex_duplicate(cell, corner) == duplicate) {
                    EXPECT_EQ(node,
                              grid.value_node_from_grid_vertex_indices(vertex));
                    continue;
                }
                ASSERT_GE(*node, grid.ComputationGrid2D::nb_value_nodes());
                EXPECT_EQ(grid.ghost_node_grid_vertex(*node, {1, 0}), vertex);
                EXPECT_EQ(grid.ghost_node_cell_duplicate(*node, cell),
                          duplicate);
            }
        }
    }
    // A crosses 20 cells, B 20 (crossing) or 10 (abutting), one in common.
    EXPECT_EQ(nb_cut, c.abutting ? 29u : 39u);
}

// A field linear in each block with its own offset is one the curvature
// minimization reproduces exactly on the cut grid: the data and the offsets
// across every fault are kept, whatever the order of the faults.
TEST_P(SeveralFaultsTest, KeepsTheOffsetAcrossEachFault) {
    const auto& c = GetParam();
    auto grid = make_grid(c);
    VectorConstraints<2> data;
    for (index_t i = 0; i < 40; ++i) {
        for (index_t j = 0; j < 40; ++j) {
            const auto x = 0.5 * i + 0.25;
            const auto y = 0.5 * j + 0.25;
            data.add(Point2D{{x, y}}, field(c, x, y), 1.);
        }
    }
    CutGridFDMCurvatureMinimization2D minimization{grid, data};
    minimization.compute_scalar_function("field");
    for (index_t p = 0; p < data.nb_data_points(); ++p) {
        const auto& point = data.data_point_position(p);
        const auto value = value_at(grid, point);
        ASSERT_TRUE(value);
        EXPECT_NEAR(*value, data.data_point_value(p), 1e-3) << p;
    }
    // Both sides of each fault, next to the junction and away from it.
    const std::vector<std::pair<Point2D, Point2D>> pairs{
        {Point2D{{A_X - 1e-3, 4.}}, Point2D{{A_X + 1e-3, 4.}}},
        {Point2D{{A_X - 1e-3, 9.9}}, Point2D{{A_X + 1e-3, 9.9}}},
        {Point2D{{A_X - 1e-3, 15.}}, Point2D{{A_X + 1e-3, 15.}}},
        {Point2D{{15., B_Y - 1e-3}}, Point2D{{15., B_Y + 1e-3}}},
        {Point2D{{10.5, B_Y - 1e-3}}, Point2D{{10.5, B_Y + 1e-3}}},
        {Point2D{{4., B_Y - 1e-3}}, Point2D{{4., B_Y + 1e-3}}}};
    for (const auto& [first, second] : pairs) {
        const auto a = value_at(grid, first);
        const auto b = value_at(grid, second);
        ASSERT_TRUE(a && b);
        EXPECT_NEAR(*b - *a,
                    field(c, second.value(0), second.value(1)) -
                        field(c, first.value(0), first.value(1)),
                    2e-3)
            << first.string() << " " << second.string();
    }
}

// The same cut, ghost nodes and field whatever the order of the faults.
TEST_P(SeveralFaultsTest, DoesNotDependOnTheOrderOfTheFaults) {
    auto c = GetParam();
    const auto grid = make_grid(c);
    c.reversed = !c.reversed;
    const auto other = make_grid(c);
    ASSERT_EQ(grid.nb_ghost_nodes(), other.nb_ghost_nodes());
    for (index_t id = 0; id < grid.nb_cells(); ++id) {
        const auto cell = grid.LightRegularGrid<2>::cell_indices(id);
        ASSERT_EQ(grid.nb_cell_duplicates(cell),
                  other.nb_cell_duplicates(cell));
        for (index_t duplicate = 0; duplicate < grid.nb_cell_duplicates(cell);
             ++duplicate) {
            for (local_index_t corner = 0; corner < 4; ++corner) {
                EXPECT_EQ(
                    grid.cell_duplicate_value_node(cell, corner, duplicate),
                    other.cell_duplicate_value_node(cell, corner, duplicate));
            }
        }
        const auto point = grid.cell_barycenter(cell);
        EXPECT_EQ(grid.cell_duplicates_containing_point(cell, point),
                  other.cell_duplicates_containing_point(cell, point));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, SeveralFaultsTest, ::testing::Values(
    SeveralFaultsCase{"crossing",          false, false},
    SeveralFaultsCase{"crossing_reversed", false, true},
    SeveralFaultsCase{"abutting",          true,  false},
    SeveralFaultsCase{"abutting_reversed", true,  true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// Two crossing planes in 3D: the cells around their crossing line have four
// duplicates, one per quarter.
TEST(SurfaceFaultCutGrid, CrossingSurfacesCutCellsIntoQuarters3D) {
    const Vector3D along_y{std::array<double, 3>{0., 10., 0.}};
    const Vector3D along_z{std::array<double, 3>{0., 0., 10.}};
    const Vector3D along_x{std::array<double, 3>{10., 0., 0.}};
    SurfaceFaultCutGrid3D grid{
        Point3D{{0., 0., 0.}},
        {6, 6, 6},
        {1., 1., 1.},
        {planar_patch(Point3D{{2.3, 3., 3.}}, along_y, along_z, 2),
         planar_patch(Point3D{{3., 3., 3.7}}, along_x, along_y, 3)}};
    for (index_t id = 0; id < grid.nb_cells(); ++id) {
        const auto cell = grid.LightRegularGrid<3>::cell_indices(id);
        const index_t expected =
            (cell[0] == 2 ? 2 : 1) * (cell[2] == 3 ? 2 : 1);
        ASSERT_EQ(grid.nb_cell_duplicates(cell), expected) << id;
        for (local_index_t corner = 0; corner < 8; ++corner) {
            const auto point =
                grid.grid_point(grid.cell_vertex_indices(cell, corner));
            for (local_index_t other = 0; other < 8; ++other) {
                const auto q =
                    grid.grid_point(grid.cell_vertex_indices(cell, other));
                const auto same_block =
                    (point.value(0) > 2.3) == (q.value(0) > 2.3) &&
                    (point.value(2) > 3.7) == (q.value(2) > 3.7);
                EXPECT_EQ(grid.cell_vertex_duplicate(cell, corner) ==
                              grid.cell_vertex_duplicate(cell, other),
                          same_block);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Malformed faults are refused before anything is built.

struct MalformedCase {
    std::string name;
    std::function<void()> build;
    std::string message;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
class MalformedFaultTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFaultTest, IsRefused) {
    const auto& c = GetParam();
    test::expect_error_start(c.build, c.message);
}

void build_3d(std::vector<FaultMeshData<3>> faults) {
    SurfaceFaultCutGrid3D grid{
        Point3D{{0., 0., 0.}}, {4, 4, 4}, {1., 1., 1.}, std::move(faults)};
}
void build_2d(std::vector<FaultMeshData<2>> faults) {
    SurfaceFaultCutGrid2D grid{
        Point2D{{0., 0.}}, {4, 4}, {1., 1.}, std::move(faults)};
}

FaultMeshData<3> triangles(std::vector<Point3D> vertices,
                           std::vector<std::array<index_t, 3>> elements) {
    return {std::move(vertices), std::move(elements)};
}
FaultMeshData<2> segments(std::vector<Point2D> vertices,
                          std::vector<std::array<index_t, 2>> elements) {
    return {std::move(vertices), std::move(elements)};
}

const Point3D P0{{0., 0., 0.}};
const Point3D P1{{1., 0., 0.}};
const Point3D P2{{0., 1., 0.}};
const Point3D P3{{1., 1., 0.}};
const Point3D P4{{0.5, 0.5, 1.}};
const Point3D P5{{0.5, 0.5, -1.}};
const Point3D Q0{{0.2, 0.2, -0.5}};
const Point3D Q1{{0.3, 0.3, 0.5}};
const Point3D Q2{{0.25, 0.9, 0.}};
const Point2D S0{{0., 0.}};
const Point2D S1{{1., 0.}};
const Point2D S2{{1., 1.}};
const Point2D S3{{0.5, -1.}};
const Point2D S4{{1.5, 0.5}};
constexpr double INFINITE = std::numeric_limits<double>::infinity();

const std::string PREFIX{"[SurfaceFaultCutGrid] "};

// clang-format off
INSTANTIATE_TEST_SUITE_P(, MalformedFaultTest, ::testing::Values(
    MalformedCase{"no_fault", [] { build_3d({}); },
        PREFIX + "At least one fault is needed"},
    MalformedCase{"no_triangle", [] { build_3d({triangles({P0, P1, P2}, {})}); },
        PREFIX + "Fault 0: it has no triangle"},
    MalformedCase{"no_vertex", [] { build_2d({segments({}, {})}); },
        PREFIX + "Fault 0: it has no segment"},
    MalformedCase{"vertex_out_of_range",
        [] { build_3d({triangles({P0, P1, P2}, {{0, 1, 3}})}); },
        PREFIX + "Fault 0: triangle 0 refers to vertex 3"},
    MalformedCase{"non_finite_vertex",
        [] { build_2d({segments({S0, Point2D{{INFINITE, 0.}}}, {{0, 1}})}); },
        PREFIX + "Fault 0: vertex 1 has a non-finite coordinate"},
    MalformedCase{"repeated_vertex",
        [] { build_3d({triangles({P0, P1, P2}, {{0, 1, 2}, {1, 2, 2}})}); },
        PREFIX + "Fault 0: triangle 1 is degenerate"},
    MalformedCase{"flat_triangle",
        [] { build_3d({triangles({P0, P1, Point3D{{2., 0., 0.}}},
                                 {{0, 1, 2}})}); },
        PREFIX + "Fault 0: triangle 0 is degenerate"},
    MalformedCase{"zero_length_segment",
        [] { build_2d({segments({S0, S1, S1}, {{0, 1}, {1, 2}})}); },
        PREFIX + "Fault 0: segment 1 is degenerate"},
    MalformedCase{"edge_of_three_triangles",
        [] { build_3d({triangles({P0, P1, P2, P3, P4, P5},
                                 {{0, 1, 2}, {1, 0, 4}, {0, 1, 5}})}); },
        PREFIX + "Fault 0: edge (0, 1) is shared by more than two triangles"},
    MalformedCase{"triangles_not_consistently_oriented",
        [] { build_3d({triangles({P0, P1, P2, P3},
                                 {{0, 1, 2}, {1, 2, 3}})}); },
        PREFIX + "Fault 0: triangles 0 and 1 run the same way"},
    MalformedCase{"vertex_of_three_segments",
        [] { build_2d({segments({S0, S1, S2, S3},
                                {{0, 1}, {1, 2}, {3, 1}})}); },
        PREFIX + "Fault 0: vertex 1 is shared by 3 segments"},
    MalformedCase{"segments_not_consistently_oriented",
        [] { build_2d({segments({S0, S1, S2}, {{0, 1}, {2, 1}})}); },
        PREFIX + "Fault 0: the two segments at vertex 1 run the same way"},
    MalformedCase{"triangles_crossing",
        [] { build_3d({triangles({P0, P1, P2, Q0, Q1, Q2},
                                 {{0, 1, 2}, {3, 4, 5}})}); },
        PREFIX + "Fault 0: triangles 0 and 1 intersect"},
    MalformedCase{"polyline_crossing_itself",
        [] { build_2d({segments({S0, S1, S2, S3},
                                {{0, 1}, {1, 2}, {2, 3}})}); },
        PREFIX + "Fault 0: segments 0 and 2 intersect"},
    MalformedCase{"second_fault",
        [] { build_2d({polyline({S0, S4}),
                       segments({S0, S1, S2}, {{0, 1}, {2, 1}})}); },
        PREFIX + "Fault 1: the two segments at vertex 1"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// The grid handed over is left to the caller, untouched, when a fault is
// refused.
TEST(SurfaceFaultCutGrid, RefusedFaultLeavesTheGridToTheCaller) {
    ComputationGrid2D grid{Point2D{{0., 0.}}, {4, 4}, {1., 1.}};
    grid.set_inactive_cells({{0, 0}});
    const auto nb_value_nodes = grid.nb_value_nodes();
    test::expect_error_start(
        [&grid] {
            SurfaceFaultCutGrid2D cut{
                std::move(grid), {segments({S0, S1, S2}, {{0, 1}, {2, 1}})}};
        },
        PREFIX + "Fault 0: the two segments at vertex 1");
    EXPECT_EQ(grid.nb_cells(), 16u);
    EXPECT_EQ(grid.nb_value_nodes(), nb_value_nodes);
    EXPECT_FALSE(grid.is_cell_active({0, 0}));
}

}  // namespace
}  // namespace quarn
