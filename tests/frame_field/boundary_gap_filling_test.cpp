// SPDX-License-Identifier: MIT
// Tests of the gap filling on grids of cubes of a third with cells taken
// out, inside the unit cube and the two boxes, under frames a third long.
#include "quarn/numerics/frame_field/internal/boundary_gap_filling.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/numerics/frame_field/hexahedron_measures.hpp>

#include "error_expectations.hpp"
#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

using internal::HexahedraSet;

constexpr double CELL = 1. / 3.;
constexpr index_t N = 3;

/// The same length everywhere and in every direction.
class ConstantMetric : public Metric<3> {
public:
    explicit ConstantMetric(double length) : length_{length} {}
    double direction_length(const Point<3>& /*point*/,
                            const Vector<3>& /*direction*/) const override {
        return length_;
    }

private:
    double length_;
};

struct Cell {
    index_t i, j, k;
    bool operator<(const Cell& other) const {
        return std::array<index_t, 3>{i, j, k} <
               std::array<index_t, 3>{other.i, other.j, other.k};
    }
    bool operator==(const Cell& other) const {
        return i == other.i && j == other.j && k == other.k;
    }
};

void PrintTo(const Cell& c, std::ostream* os) {
    *os << "(" << c.i << ", " << c.j << ", " << c.k << ")";
}

Point<3> grid_point(const Point<3>& origin, index_t i, index_t j, index_t k) {
    return origin + Vector<3>{{CELL * i, CELL * j, CELL * k}};
}

/// The eight corners of a cell in the set's vertex order (0-3 around the
/// lower face counter-clockwise seen from above, 4-7 above them); mirrored,
/// 0-3 go clockwise, which inverts the hexahedron.
std::array<Point<3>, 8> cell_corners(const Point<3>& origin,
                                     const Cell& c,
                                     bool mirrored) {
    std::array<std::array<index_t, 2>, 4> around{
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    if (mirrored) {
        std::swap(around[1], around[3]);
    }
    std::array<Point<3>, 8> corners;
    for (index_t level = 0; level < 2; ++level) {
        for (index_t k = 0; k < 4; ++k) {
            corners[4 * level + k] = grid_point(
                origin, c.i + around[k][0], c.j + around[k][1], c.k + level);
        }
    }
    return corners;
}

/// The 3 x 3 x 3 cells from the origin but the missing ones, x fastest, on
/// shared vertices (those of no hexahedron deleted), adjacencies computed,
/// every hexahedron in the given block.
HexahedraSet cube_grid(const Point<3>& origin,
                       const std::set<Cell>& missing,
                       bool mirrored,
                       const uuid& block) {
    HexahedraSet set;
    set.mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*set.mesh);
    for (index_t k = 0; k <= N; ++k) {
        for (index_t j = 0; j <= N; ++j) {
            for (index_t i = 0; i <= N; ++i) {
                builder->create_point(grid_point(origin, i, j, k));
            }
        }
    }
    const auto id = [](const Point<3>& local) {
        const auto at = [&local](local_index_t d) {
            return static_cast<index_t>(std::lround(local.value(d) / CELL));
        };
        return at(0) + (N + 1) * (at(1) + (N + 1) * at(2));
    };
    for (index_t k = 0; k < N; ++k) {
        for (index_t j = 0; j < N; ++j) {
            for (index_t i = 0; i < N; ++i) {
                if (missing.count({i, j, k}) != 0) {
                    continue;
                }
                std::array<index_t, 8> vertices;
                const auto corners =
                    cell_corners(Point<3>{}, {i, j, k}, mirrored);
                for (index_t c = 0; c < 8; ++c) {
                    vertices[c] = id(corners[c]);
                }
                set.relations.record(builder->create_hexahedron(vertices),
                                     block);
            }
        }
    }
    builder->delete_isolated_vertices();
    builder->compute_polyhedron_adjacencies();
    return set;
}

std::vector<Point<3>> points_of(const VertexSet& mesh,
                                const std::function<Point<3>(index_t)>& at) {
    std::vector<Point<3>> points;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        points.push_back(at(v));
    }
    return points;
}

/// A sample model with its frame field scaled to cells of a third.
struct Scene {
    explicit Scene(const std::string& model, double length = CELL)
        : sample{test::sample_field(model)},
          solid_search{points_of(sample.field->solid(), [this](index_t v) {
              return sample.field->solid().point(v);
          })} {
        sample.field->apply_metric(ConstantMetric{length});
    }

    const uuid& block(index_t index) const {
        return sample.brep->blocks()[index].id();
    }

    /// Fills the gaps of the set as the extraction does; returns the count.
    index_t fill(HexahedraSet& set) const {
        auto builder = HybridSolidBuilder<3>::create(*set.mesh);
        const NNSearch<3> hexahedra_search{points_of(
            *set.mesh, [&set](index_t v) { return set.mesh->point(v); })};
        const auto block_sets = internal::fill_block_sets(set);
        return internal::fill_boundary_gaps({set, *builder, *sample.field,
                                             solid_search, hexahedra_search,
                                             *block_sets});
    }

    test::SampleField sample;
    NNSearch<3> solid_search;
};

/// The corners of a hexahedron of the mesh as a sorted list, to compare
/// hexahedra whatever their first vertex.
std::vector<Point<3>> sorted_corners(const std::array<Point<3>, 8>& corners) {
    std::vector<Point<3>> sorted(corners.begin(), corners.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

/// Whether every facet's adjacency is what a full recomputation gives.
void expect_adjacencies_complete(HexahedraSet& set) {
    std::vector<std::optional<index_t>> before;
    for (index_t h = 0; h < set.mesh->nb_polyhedra(); ++h) {
        for (local_index_t f = 0; f < 6; ++f) {
            before.push_back(set.mesh->polyhedron_adjacent({h, f}));
        }
    }
    HybridSolidBuilder<3>::create(*set.mesh)->compute_polyhedron_adjacencies();
    index_t slot{0};
    for (index_t h = 0; h < set.mesh->nb_polyhedra(); ++h) {
        for (local_index_t f = 0; f < 6; ++f) {
            EXPECT_EQ(before[slot++], set.mesh->polyhedron_adjacent({h, f}))
                << "hexahedron " << h << " facet " << int{f};
        }
    }
}

struct HoleCase {
    std::string name;
    std::set<Cell> missing;
    bool mirrored;
    /// The missing cells that come back.
    std::set<Cell> filled;
};
void PrintTo(const HoleCase& c, std::ostream* os) { *os << c.name; }
class GapFillingHoleTest : public ::testing::TestWithParam<HoleCase> {
protected:
    static void SetUpTestSuite() {
        scene_ = std::make_unique<Scene>("unit_cube.msh");
    }
    static void TearDownTestSuite() { scene_.reset(); }
    static std::unique_ptr<Scene> scene_;
};
std::unique_ptr<Scene> GapFillingHoleTest::scene_;

// The filled hexahedra are the missing cells themselves, with the
// orientation of the hexahedra around them, in the unit cube's block and
// joined to their neighbours; a missing corner lacks the vertex at the
// cube's corner, so nothing can fill it.
TEST_P(GapFillingHoleTest, FillsExactlyTheCellsWhoseCornersAllExist) {
    const auto& c = GetParam();
    const auto& block = scene_->block(0);
    auto set = cube_grid(Point<3>{}, c.missing, c.mirrored, block);
    const auto nb_before = set.mesh->nb_polyhedra();
    ASSERT_EQ(nb_before, N * N * N - c.missing.size());
    const auto nb_created = scene_->fill(set);
    ASSERT_EQ(nb_created, c.filled.size());
    ASSERT_EQ(set.mesh->nb_polyhedra(), nb_before + nb_created);

    std::set<Cell> found;
    for (index_t h = nb_before; h < set.mesh->nb_polyhedra(); ++h) {
        const auto corners = hexahedron_corners(*set.mesh, h);
        // Both come from grid_point: the same doubles.
        const auto sorted = sorted_corners(corners);
        for (const auto& cell : c.filled) {
            if (sorted_corners(cell_corners(Point<3>{}, cell, c.mirrored)) ==
                sorted) {
                EXPECT_TRUE(found.insert(cell).second) << "made twice";
            }
        }
        const auto volume = hexahedron_volume(corners);
        EXPECT_NEAR(volume, c.mirrored ? -1. / 27. : 1. / 27., 1e-12);
        const auto& blocks = set.relations.hexahedron_blocks.at(h);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks.front(), block);
    }
    EXPECT_EQ(found, c.filled);
    expect_adjacencies_complete(set);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, GapFillingHoleTest, ::testing::Values(
    HoleCase{"centre",                   {{1, 1, 1}},            false, {{1, 1, 1}}},
    HoleCase{"centre_mirrored",          {{1, 1, 1}},            true,  {{1, 1, 1}}},
    HoleCase{"face_notch",               {{1, 1, 0}},            false, {{1, 1, 0}}},
    HoleCase{"edge_notch",               {{1, 0, 0}},            false, {{1, 0, 0}}},
    HoleCase{"corner_notch",             {{0, 0, 0}},            false, {}},
    HoleCase{"corner_notch_mirrored",    {{2, 2, 2}},            true,  {}},
    HoleCase{"centre_and_corner",        {{1, 1, 1}, {0, 0, 0}}, false, {{1, 1, 1}}},
    HoleCase{"centre_and_face_below_it", {{1, 1, 1}, {1, 1, 0}}, false, {{1, 1, 1}, {1, 1, 0}}},
    HoleCase{"full_grid",                {},                     false, {}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST_F(GapFillingHoleTest, HoleIsClosedOnceWhenTwoFacetsCanEachCloseIt) {
    // A column: a cube, the hole, then two copies of the cube above it, each
    // on vertices of its own. The cube below closes the hole on the first
    // copy's vertices (the nearer ones by index), so the second copy's lower
    // facet stays on the border and would close it again.
    const auto& block = scene_->block(0);
    HexahedraSet set;
    set.mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*set.mesh);
    for (const index_t k : {0u, 2u, 2u}) {
        std::array<index_t, 8> vertices;
        const auto corners = cell_corners(Point<3>{}, {1, 1, k}, false);
        for (index_t c = 0; c < 8; ++c) {
            vertices[c] = builder->create_point(corners[c]);
        }
        set.relations.record(builder->create_hexahedron(vertices), block);
    }
    builder->compute_polyhedron_adjacencies();
    EXPECT_EQ(scene_->fill(set), 1u);
    ASSERT_EQ(set.mesh->nb_polyhedra(), 4u);
    EXPECT_TRUE(set.mesh->polyhedron_barycenter(3).inexact_equal(
        Point<3>{{0.5, 0.5, 0.5}}));
    EXPECT_EQ(set.mesh->polyhedron_adjacent({0, 1}), 3u);
    EXPECT_EQ(set.mesh->polyhedron_adjacent({1, 0}), 3u);
    EXPECT_TRUE(set.mesh->is_polyhedron_facet_on_border({2, 0}));
}

TEST_F(GapFillingHoleTest, FacetWithoutCommonBlockIsSkipped) {
    // Each hole vertex in two of three blocks, coloured so that every facet
    // of the hole meets all three omissions: no block is in all four sets.
    auto set = cube_grid(Point<3>{}, {{1, 1, 1}}, false, scene_->block(0));
    auto builder = HybridSolidBuilder<3>::create(*set.mesh);
    const NNSearch<3> hexahedra_search{
        points_of(*set.mesh, [&set](index_t v) { return set.mesh->point(v); })};
    const auto block_sets = internal::fill_block_sets(set);
    const std::array<uuid, 3> blocks{uuid{7, 1}, uuid{7, 2}, uuid{7, 3}};
    for (index_t bits = 0; bits < 8; ++bits) {
        const auto point = grid_point(Point<3>{}, 1 + (bits & 1),
                                      1 + ((bits >> 1) & 1), 1 + (bits >> 2));
        const auto v = hexahedra_search.closest_neighbor(point);
        ASSERT_TRUE(set.mesh->point(v).inexact_equal(point));
        const auto omitted = ((bits & 1) + ((bits >> 1) & 1) + (bits >> 2)) % 3;
        internal::BlockSet value;
        for (index_t b = 0; b < 3; ++b) {
            if (b != omitted) {
                value.insert(blocks[b]);
            }
        }
        block_sets->set_value(v, value);
    }
    EXPECT_EQ(internal::fill_boundary_gaps(
                  {set, *builder, *scene_->sample.field, scene_->solid_search,
                   hexahedra_search, *block_sets}),
              0u);
    EXPECT_EQ(set.mesh->nb_polyhedra(), N * N * N - 1);
}

TEST_F(GapFillingHoleTest, BlockOutsideTheModelIsNamed) {
    // The hole's upper vertices hold only a block the model does not have;
    // the facet below the hole is in the cube's block, so that block must
    // be looked up among the neighbours.
    auto set = cube_grid(Point<3>{}, {{1, 1, 1}}, false, scene_->block(0));
    auto builder = HybridSolidBuilder<3>::create(*set.mesh);
    const NNSearch<3> hexahedra_search{
        points_of(*set.mesh, [&set](index_t v) { return set.mesh->point(v); })};
    const auto block_sets = internal::fill_block_sets(set);
    for (index_t bits = 0; bits < 4; ++bits) {
        const auto v = hexahedra_search.closest_neighbor(
            grid_point(Point<3>{}, 1 + (bits & 1), 1 + (bits >> 1), 2));
        block_sets->set_value(v, internal::BlockSet{uuid{7, 7}});
    }
    test::expect_error_start(
        [&] {
            internal::fill_boundary_gaps({set, *builder, *scene_->sample.field,
                                          scene_->solid_search,
                                          hexahedra_search, *block_sets});
        },
        "[fill_boundary_gaps] Block " + uuid{7, 7}.string() +
            " in the block set of hexahedra vertex ");
}

TEST(GapFilling, NewHexahedronTakesTheBlockHoldingItsBarycentre) {
    // Cells of the right box all put in the left block: the facets choose
    // their vertices in the left block (next to the right one), the new
    // hexahedron lies in the right one.
    const Scene scene{"two_boxes.msh"};
    ASSERT_EQ(scene.sample.brep->nb_blocks(), 2u);
    const auto& left = scene.block(0);
    const auto& right = scene.block(1);
    ASSERT_EQ(scene.sample.brep->block(left).name(), "left");
    auto set = cube_grid(Point<3>{{1., 0., 0.}}, {{1, 1, 1}}, false, left);
    ASSERT_EQ(scene.fill(set), 1u);
    const auto created = set.mesh->nb_polyhedra() - 1;
    EXPECT_TRUE(set.mesh->polyhedron_barycenter(created).inexact_equal(
        Point<3>{{1.5, 0.5, 0.5}}));
    const auto& blocks = set.relations.hexahedron_blocks.at(created);
    EXPECT_EQ(std::vector<uuid>(blocks.begin(), blocks.end()),
              std::vector<uuid>{right});
    const auto& back = set.relations.block_hexahedra.at(right);
    EXPECT_EQ(std::vector<index_t>(back.begin(), back.end()),
              std::vector<index_t>{created});
}

struct LengthCase {
    std::string name;
    double length;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
class GapFillingLengthTest : public ::testing::TestWithParam<LengthCase> {};

// Frames from a metric that is not finite and positive give no element
// size: the step names itself instead of making infinite or flat hexahedra.
TEST_P(GapFillingLengthTest, MetricWithoutASizeIsRefused) {
    const Scene scene{"unit_cube.msh", GetParam().length};
    auto set = cube_grid(Point<3>{}, {{1, 1, 1}}, false, scene.block(0));
    test::expect_error_start([&] { scene.fill(set); },
                             "[fill_boundary_gaps] The frame of solid vertex ");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, GapFillingLengthTest, ::testing::Values(
    LengthCase{"zero",     0.},
    LengthCase{"infinite", std::numeric_limits<double>::infinity()},
    LengthCase{"nan",      std::numeric_limits<double>::quiet_NaN()}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
