// SPDX-License-Identifier: MIT
#include "quarn/numerics/frame_field/internal/hexes_filter.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

using internal::HexahedraSet;
using internal::HexesFilterCounts;
using Hexahedron = std::array<Point<3>, 8>;

Point<3> p(double x, double y, double z) { return Point<3>{{x, y, z}}; }
Vector<3> v(double x, double y, double z) { return Vector<3>{{x, y, z}}; }

/// The hexahedron spanned from a corner by three edge vectors, in the set's
/// vertex order: 0 to 3 around the face at the corner, counter-clockwise
/// seen from the side the third edge points to, then 4 to 7 above them.
Hexahedron hexahedron(const Point<3>& corner,
                      const Vector<3>& a,
                      const Vector<3>& b,
                      const Vector<3>& c) {
    // Vertices 0 to 3 are the corner, corner + a, corner + a + b and corner + b, and 4 to 7 repeat
    // them shifted by c. With the axis vectors of cube this gives (0,0,0), (1,0,0), (1,1,0),
    // (0,1,0) and then the same four at z = 1.
    return {
        corner,     corner + a,       corner + (a + b),     corner + b,
        corner + c, corner + (a + c), corner + (a + b + c), corner + (b + c)};
}

/// The unit cube with its lowest corner at (x, y, z).
Hexahedron cube(double x, double y, double z) {
    // Unit edges along x, y and z, so the third edge points up and the bottom face turns
    // counter-clockwise seen from above.
    return hexahedron(p(x, y, z), v(1, 0, 0), v(0, 1, 0), v(0, 0, 1));
}

/// n x n x n unit cubes from the origin, x fastest.
std::vector<Hexahedron> block_of_cubes(int n) {
    // Cube (x, y, z) lands at index x + n (y + n z). For n = 2, cube (1, 1, 1) is index 7 and cube
    // (1, 0, 0) is index 1.
    std::vector<Hexahedron> cubes;
    for (int z = 0; z < n; ++z) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                // The coordinates are ints converted to double. Neighbouring cubes share faces
                // exactly, but no vertex is shared until a pass merges them.
                cubes.push_back(cube(x, y, z));
            }
        }
    }
    return cubes;
}

/// Each input hexahedron gets a block of its own, so that the blocks tell
/// where a remaining hexahedron comes from.
uuid block_of(index_t hexahedron) { return uuid{0, hexahedron + 1}; }

/// The hexahedra as the extraction makes them: eight vertices of their own
/// each, shared with no other hexahedron.
HexahedraSet make_set(const std::vector<Hexahedron>& hexahedra) {
    HexahedraSet set;
    // Each set gets a fresh mesh. The builder below writes into it, so all points and hexahedra
    // belong to this set only.
    set.mesh = HybridSolid<3>::create();
    const auto builder = HybridSolidBuilder<3>::create(*set.mesh);
    for (index_t h = 0; h < hexahedra.size(); ++h) {
        std::array<index_t, 8> vertices;
        for (local_index_t k = 0; k < 8; ++k) {
            // Eight new points per hexahedron, so N hexahedra always start with 8 N vertices: 64
            // for a block of eight cubes.
            vertices[k] = builder->create_point(hexahedra[h][k]);
        }
        builder->create_hexahedron(vertices);
        // The relation uses the input index h, which matches the hexahedron index the builder has
        // just created, because hexahedra are created in input order.
        set.relations.record(h, block_of(h));
    }
    return set;
}

/// The input hexahedron each remaining one comes from, read back from its
/// block; also checks that the relations are one block per hexahedron and
/// agree both ways.
std::vector<index_t> origins(const HexahedraSet& set) {
    std::vector<index_t> result;
    // Both directions of the relations must have exactly one entry per remaining hexahedron, so no
    // removed hexahedron may leave a stale key behind.
    EXPECT_EQ(set.relations.hexahedron_blocks.size(), set.mesh->nb_polyhedra());
    EXPECT_EQ(set.relations.block_hexahedra.size(), set.mesh->nb_polyhedra());
    for (index_t h = 0; h < set.mesh->nb_polyhedra(); ++h) {
        const auto& blocks = set.relations.hexahedron_blocks.at(h);
        EXPECT_EQ(blocks.size(), 1u);
        // The block's reverse list must name h alone; after renumbering it must hold the new
        // index, not the input one.
        const auto& back = set.relations.block_hexahedra.at(blocks.front());
        EXPECT_EQ(std::vector<index_t>(back.begin(), back.end()),
                  std::vector<index_t>{h});
        // This inverts block_of. The result therefore lists input indices in the new order, which
        // is what FilterCase::kept states.
        result.push_back(static_cast<index_t>(blocks.front().low() - 1));
    }
    return result;
}

// An identity frame scaled by 0.2. Both passes in every test here take this same tolerance, except
// where a test builds its own.
Frame<3> tolerance() { return Frame<3>{}.rescale(0.2); }

std::vector<std::string> filter_lines(const LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& line : capture.lines()) {
        if (line.level == Logger::Level::trace &&
            line.message.rfind("[HexesFilter]", 0) == 0) {
            lines.push_back(line.message);
        }
    }
    return lines;
}

// Counts facet sides that have a neighbour, so each shared face counts twice, once from each cube.
// Two cubes meeting at one face give 2; the 2 x 2 x 2 block, with 12 inner faces, gives 24.
index_t nb_adjacent_facets(const SolidMesh<3>& mesh) {
    index_t nb{0};
    for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
        for (local_index_t f = 0; f < mesh.nb_polyhedron_facets(h); ++f) {
            if (const auto adjacent = mesh.polyhedron_adjacent({h, f})) {
                // A neighbour without the facet it meets on would make the adjacency half set;
                // this catches that for every counted side.
                EXPECT_TRUE(mesh.polyhedron_adjacent_facet({h, f}));
                ++nb;
            }
        }
    }
    return nb;
}

// Chooses which function a FilterCase runs: clean_up_hexahedra, or
// clean_up_hexahedra_against_wells with FilterCase::wells.
enum class Pass { clean_up, wells };

struct FilterCase {
    std::string name;
    std::vector<Hexahedron> hexahedra;
    Pass pass;
    // Input indices of the well hexahedra; read only when pass is Pass::wells.
    std::vector<index_t> wells;
    /// The input hexahedra that stay, in their new order.
    std::vector<index_t> kept;
    // Expected counts. nb_duplicates and nb_bad are compared exactly; for intersections only
    // whether any was found.
    index_t nb_duplicates;
    index_t nb_bad;
    bool intersects;
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
class HexesFilterCaseTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HexesFilterCaseTest, RemovesWhatItShould) {
    const auto& c = GetParam();
    auto set = make_set(c.hexahedra);
    // Both passes take the same set and tolerance, so one case table covers both. Only the wells
    // argument differs.
    const auto counts = c.pass == Pass::clean_up
                            ? internal::clean_up_hexahedra(set, tolerance())
                            : internal::clean_up_hexahedra_against_wells(
                                  set, tolerance(), c.wells);
    // Compares the survivors and their order in one go, and checks the relations through origins.
    EXPECT_EQ(origins(set), c.kept);
    EXPECT_EQ(counts.nb_duplicates, c.nb_duplicates);
    EXPECT_EQ(counts.nb_bad, c.nb_bad);
    // The exact number of intersections is not part of a case, only whether it is nonzero. The
    // streamed count shows the actual value on failure.
    EXPECT_EQ(counts.nb_intersections > 0, c.intersects)
        << counts.nb_intersections;
}

Hexahedron with_vertex_on(Hexahedron hexahedron,
                          local_index_t moved,
                          local_index_t onto) {
    // Copies one corner onto another and leaves a zero-length edge. With moved 5 and onto 4, edge
    // 4-5 of the cube collapses.
    hexahedron[moved] = hexahedron[onto];
    return hexahedron;
}

// A parallelogram corner of cos exactly 0.6: 5 (1, 0) against (3, 4), whose
// unit vector (0.6, 0.8) rounds to the same doubles as the literals.
// clang-format off
INSTANTIATE_TEST_SUITE_P(, HexesFilterCaseTest, ::testing::Values(
    FilterCase{"identical_hexahedra", {cube(0, 0, 0), cube(0, 0, 0)}, Pass::clean_up, {}, {0}, 1, 0, false},
    FilterCase{"corner_cosine_at_limit", {hexahedron(p(0, 0, 0), v(5, 0, 0), v(3, 4, 0), v(0, 0, 5))}, Pass::clean_up, {}, {0}, 0, 0, false},
    FilterCase{"corner_cosine_above_limit", {hexahedron(p(0, 0, 0), v(5, 0, 0), v(3, 3.999, 0), v(0, 0, 5)), cube(10, 0, 0)}, Pass::clean_up, {}, {1}, 0, 1, false},
    FilterCase{"zero_length_edge", {with_vertex_on(cube(0, 0, 0), 5, 4), cube(10, 0, 0)}, Pass::clean_up, {}, {1}, 0, 1, false},
    FilterCase{"crossing_border_facets", {cube(0, 0, 0), cube(0.5, 0.5, 0.5)}, Pass::clean_up, {}, {0}, 0, 0, true},
    FilterCase{"touching_along_a_face", {cube(0, 0, 0), cube(1, 0, 0)}, Pass::clean_up, {}, {0, 1}, 0, 0, false},
    FilterCase{"touching_along_an_edge", {cube(0, 0, 0), cube(1, 1, 0)}, Pass::clean_up, {}, {0, 1}, 0, 0, false},
    FilterCase{"touching_at_a_vertex", {cube(0, 0, 0), cube(1, 1, 1)}, Pass::clean_up, {}, {0, 1}, 0, 0, false},
    FilterCase{"block_of_eight_cubes", block_of_cubes(2), Pass::clean_up, {}, {0, 1, 2, 3, 4, 5, 6, 7}, 0, 0, false},
    FilterCase{"crossing_wells_stay", {cube(0, 0, 0), cube(0.5, 0.5, 0.5)}, Pass::wells, {0, 1}, {0, 1}, 0, 0, false},
    FilterCase{"hexahedron_crossing_a_well_goes", {cube(0, 0, 0), cube(0.5, 0.5, 0.5), cube(5, 0, 0)}, Pass::wells, {1}, {1, 2}, 0, 0, true},
    FilterCase{"crossing_hexahedra_away_from_wells_stay", {cube(5, 0, 0), cube(0, 0, 0), cube(0.5, 0.5, 0.5)}, Pass::wells, {0}, {0, 1, 2}, 0, 0, false},
    FilterCase{"hexahedra_touching_a_well_stay", {cube(0, 0, 0), cube(1, 0, 0), cube(1, 1, 0), cube(1, 1, 1)}, Pass::wells, {0}, {0, 1, 2, 3}, 0, 0, false},
    FilterCase{"no_wells", {cube(0, 0, 0), cube(0.5, 0.5, 0.5)}, Pass::wells, {}, {0, 1}, 0, 0, false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(HexesFilter, RelationsFollowTheirHexahedraToTheirNewIndices) {
    // 0 and 3 are one cube: 3 goes as a duplicate, 1 as a bad hexahedron.
    auto set =
        make_set({cube(0, 0, 0),
                  hexahedron(p(5, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 0, 1)),
                  cube(2, 0, 0), cube(0, 0, 0)});
    // Two blocks shared across hexahedra, so renumbering must rewrite the lists of several blocks
    // at once.
    const uuid a{1, 1};
    const uuid b{1, 2};
    // Drops the one-block-per-hexahedron relations from make_set. They are replaced by a: {0, 1}
    // and b: {0, 2, 3}.
    set.relations = {};
    set.relations.record(0, a);
    set.relations.record(0, b);
    set.relations.record(1, a);
    set.relations.record(2, b);
    set.relations.record(3, b);
    // Input 3 repeats input 0 and goes as a duplicate. Input 1 has a corner cosine of about 0.707
    // between (1, 0, 0) and (1, 1, 0), above the 0.6 limit the case table tests, so it goes as
    // bad.
    const auto counts = internal::clean_up_hexahedra(set, tolerance());
    EXPECT_EQ(counts.nb_duplicates, 1u);
    EXPECT_EQ(counts.nb_bad, 1u);
    ASSERT_EQ(set.mesh->nb_polyhedra(), 2u);
    // A barycenter x of 2.5 shows that the second survivor is input 2, the cube from x = 2, now at
    // index 1.
    EXPECT_NEAR(set.mesh->polyhedron_barycenter(1).value(0), 2.5, 1e-12);
    using Blocks = std::vector<uuid>;
    using Hexahedra = std::vector<index_t>;
    const auto& blocks = set.relations.hexahedron_blocks;
    EXPECT_EQ(blocks.size(), 2u);
    EXPECT_EQ(Blocks(blocks.at(0).begin(), blocks.at(0).end()), (Blocks{a, b}));
    // Input 2 becomes hexahedron 1 and keeps its single block b.
    EXPECT_EQ(Blocks(blocks.at(1).begin(), blocks.at(1).end()), Blocks{b});
    const auto& hexahedra = set.relations.block_hexahedra;
    EXPECT_EQ(hexahedra.size(), 2u);
    // a loses input 1, which was removed, and keeps hexahedron 0 only.
    EXPECT_EQ(Hexahedra(hexahedra.at(a).begin(), hexahedra.at(a).end()),
              Hexahedra{0});
    // b had inputs 0, 2 and 3. Input 3 is gone and input 2 is now 1, which gives {0, 1}.
    EXPECT_EQ(Hexahedra(hexahedra.at(b).begin(), hexahedra.at(b).end()),
              (Hexahedra{0, 1}));
}

TEST(HexesFilter, RemainingHexahedronWithoutBlocksThrowsOutOfRange) {
    auto set = make_set({cube(0, 0, 0), cube(2, 0, 0)});
    // Only hexahedron 0 keeps a block. Hexahedron 1 has no defect and stays, but has no entry at
    // all.
    set.relations = {};
    set.relations.record(0, block_of(0));
    // The lookup of the survivor's blocks uses the hash map's at, so the missing entry surfaces as
    // std::out_of_range instead of an empty list.
    test::expect_error_start<std::out_of_range>(
        [&] { internal::clean_up_hexahedra(set, tolerance()); },
        "absl::container_internal::raw_hash_map<>::at");
}

TEST(HexesFilter, MergesVerticesAndComputesAdjacencies) {
    auto set = make_set(block_of_cubes(2));
    // 8 cubes times 8 vertices of their own each.
    ASSERT_EQ(set.mesh->nb_vertices(), 64u);
    internal::clean_up_hexahedra(set, tolerance());
    // Merging leaves the 3 x 3 x 3 lattice points of the 2 x 2 x 2 block.
    EXPECT_EQ(set.mesh->nb_vertices(), 27u);
    ASSERT_EQ(set.mesh->nb_polyhedra(), 8u);
    // Each cube meets three others through a face.
    EXPECT_EQ(nb_adjacent_facets(*set.mesh), 24u);
    // The test expects facet 3 of cube 0 to meet cube 1, its neighbour along x, and facet 1 of the
    // far cube 7 to face outward with no neighbour.
    EXPECT_EQ(set.mesh->polyhedron_adjacent({0, 3}), 1u);
    EXPECT_EQ(set.mesh->polyhedron_adjacent({7, 1}), std::nullopt);
    for (index_t v = 0; v < set.mesh->nb_vertices(); ++v) {
        // After merging and renumbering, every vertex still points to a polyhedron around it.
        EXPECT_NE(set.mesh->polyhedron_around_vertex(v).polyhedron_id, NO_ID);
    }
}

TEST(HexesFilter, RemovedHexahedraTakeTheirOwnVerticesAlong) {
    // The crossing cube is removed; so are its eight vertices, which no
    // other hexahedron uses.
    auto set = make_set({cube(0, 0, 0), cube(0.5, 0.5, 0.5)});
    // The second cube crosses the first one's border facets and is removed.
    internal::clean_up_hexahedra(set, tolerance());
    ASSERT_EQ(set.mesh->nb_polyhedra(), 1u);
    // Removing the cube removes its vertices too, so the count falls from 16 to 8.
    EXPECT_EQ(set.mesh->nb_vertices(), 8u);
    for (index_t v = 0; v < 8; ++v) {
        // The remaining vertices are renumbered 0 to 7 and all belong to the sole cube.
        EXPECT_EQ(set.mesh->polyhedron_around_vertex(v).polyhedron_id, 0u);
    }
}

TEST(HexesFilter, WellPassMergesAndComputesAdjacencies) {
    auto set = make_set({cube(0, 0, 0), cube(1, 0, 0)});
    const std::vector<index_t> wells{0};
    // The well pass merges too: 16 vertices become 12, since the cubes share four corners.
    internal::clean_up_hexahedra_against_wells(set, tolerance(), wells);
    EXPECT_EQ(set.mesh->nb_vertices(), 12u);
    // One shared face seen from both cubes.
    EXPECT_EQ(nb_adjacent_facets(*set.mesh), 2u);
}

TEST(HexesFilter, WellPassWithoutWellsLeavesTheSetAsItIs) {
    auto set = make_set({cube(0, 0, 0), cube(1, 0, 0), cube(0.5, 0.5, 0.5)});
    // A second block on hexahedron 0; a size of 2 afterwards shows the relations were not rebuilt.
    set.relations.record(0, block_of(7));
    const auto* mesh = set.mesh.get();
    // Adjacencies computed before the call, so the pass has adjacency state it could disturb.
    HybridSolidBuilder<3>::create(*set.mesh)->compute_polyhedron_adjacencies();
    // The capture starts after set-up, so any line at all would come from the pass.
    LogCapture capture;
    const auto counts =
        internal::clean_up_hexahedra_against_wells(set, tolerance(), {});
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(counts.nb_intersections, 0u);
    // Not merged, nothing removed, the relations as they were.
    EXPECT_EQ(set.mesh.get(), mesh);
    // Three cubes with 8 unmerged vertices each. The crossing cube also stays, since there is no
    // well.
    EXPECT_EQ(set.mesh->nb_vertices(), 24u);
    EXPECT_EQ(set.mesh->nb_polyhedra(), 3u);
    EXPECT_EQ(set.relations.hexahedron_blocks.at(0).size(), 2u);
}

TEST(HexesFilter, WellPassWithoutWellsKeepsTheAdjacencies) {
    // As the extraction runs it: after a clean-up pass.
    auto set = make_set({cube(0, 0, 0), cube(1, 0, 0)});
    // The clean-up pass merges the 16 vertices to 12 and links the shared face.
    internal::clean_up_hexahedra(set, tolerance());
    ASSERT_EQ(nb_adjacent_facets(*set.mesh), 2u);
    // An empty wells list on an already merged set changes neither vertices nor adjacencies.
    internal::clean_up_hexahedra_against_wells(set, tolerance(), {});
    EXPECT_EQ(set.mesh->nb_vertices(), 12u);
    EXPECT_EQ(nb_adjacent_facets(*set.mesh), 2u);
}

TEST(HexesFilter, WellOutOfTheMeshThrows) {
    auto set = make_set({cube(0, 0, 0)});
    // The only hexahedron is index 0, so well 1 is out of range.
    const std::vector<index_t> wells{1};
    test::expect_error_start(
        [&] {
            internal::clean_up_hexahedra_against_wells(set, tolerance(), wells);
        },
        "[clean_up_hexahedra_against_wells] Well hexahedron 1");
}

TEST(HexesFilter, LogsOneLinePerCriterion) {
    LogCapture capture;
    // Inputs 0 and 1 are identical, input 2 has a cosine of about 0.707, and input 3 crosses input
    // 0. Each criterion therefore removes at least one hexahedron.
    auto set =
        make_set({cube(0, 0, 0), cube(0, 0, 0),
                  hexahedron(p(5, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 0, 1)),
                  cube(0.5, 0.5, 0.5)});
    const auto counts = internal::clean_up_hexahedra(set, tolerance());
    ASSERT_GT(counts.nb_intersections, 0u);
    // One line per criterion, always in this order: duplicates, bad, intersections.
    EXPECT_EQ(
        filter_lines(capture),
        (std::vector<std::string>{"[HexesFilter] Removed 1 duplicates",
                                  "[HexesFilter] Removed 1 bad hexes",
                                  "[HexesFilter] Removed " +
                                      std::to_string(counts.nb_intersections) +
                                      " intersections"}));
}

TEST(HexesFilter, LogsNoIntersectionWithoutBorderFacets) {
    // The only hexahedron is bad: no border facet is left for the tree.
    LogCapture capture;
    auto set =
        make_set({hexahedron(p(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 0, 1))});
    // Removing the only hexahedron also removes its 8 vertices.
    internal::clean_up_hexahedra(set, tolerance());
    EXPECT_EQ(set.mesh->nb_polyhedra(), 0u);
    EXPECT_EQ(set.mesh->nb_vertices(), 0u);
    // The intersection line is still logged, with 0, even though no border facet is left.
    EXPECT_EQ(
        filter_lines(capture),
        (std::vector<std::string>{"[HexesFilter] Removed 0 duplicates",
                                  "[HexesFilter] Removed 1 bad hexes",
                                  "[HexesFilter] Removed 0 intersections"}));
}

TEST(HexesFilter, EmptySetStaysEmpty) {
    LogCapture capture;
    auto set = make_set({});
    // An empty set goes through all three criteria without error.
    const auto counts = internal::clean_up_hexahedra(set, tolerance());
    EXPECT_EQ(set.mesh->nb_polyhedra(), 0u);
    EXPECT_EQ(counts.nb_duplicates + counts.nb_bad + counts.nb_intersections,
              0u);
    // Even with nothing to remove, all three criterion lines are logged.
    EXPECT_EQ(filter_lines(capture).size(), 3u);
}

TEST(HexesFilter, WellPassLogsOnlyItsIntersections) {
    LogCapture capture;
    auto set = make_set({cube(0, 0, 0), cube(0.5, 0.5, 0.5)});
    const std::vector<index_t> wells{0};
    const auto counts =
        internal::clean_up_hexahedra_against_wells(set, tolerance(), wells);
    // The well pass logs neither duplicates nor bad hexes, only its intersection line.
    EXPECT_EQ(filter_lines(capture),
              (std::vector<std::string>{
                  "[HexesFilter] Removed " +
                  std::to_string(counts.nb_intersections) + " intersections"}));
}

/// A block of 12^3 cubes, large enough for the tree to walk its border
/// facets on several threads, and four cubes that stick half out of it.
std::vector<Hexahedron> block_with_intruders() {
    // 12^3 = 1728 cubes at indices 0 to 1727, followed by the intruders at 1728 to 1731.
    auto hexahedra = block_of_cubes(12);
    // Half-integer corners put each intruder's facets through the middle of block cubes. This one
    // sticks out past x = 0.
    hexahedra.push_back(cube(-0.5, 3.5, 3.5));
    hexahedra.push_back(cube(5.5, -0.5, 7.5));
    hexahedra.push_back(cube(2.5, 8.5, 11.5));
    // Sticks out past the block's far corner at (12, 12, 12).
    hexahedra.push_back(cube(11.5, 11.5, 11.5));
    return hexahedra;
}

TEST(HexesFilter, MarksIntersectionsOnSeveralThreads) {
    auto set = make_set(block_with_intruders());
    const auto counts = internal::clean_up_hexahedra(set, tolerance());
    // Every block cube is expected to stay, at its input index and in order; only the intruders
    // go.
    std::vector<index_t> block(12 * 12 * 12);
    std::iota(block.begin(), block.end(), 0);
    EXPECT_EQ(origins(set), block);
    // With the intruders gone, the merged vertices are exactly the 13^3 = 2197 lattice points.
    EXPECT_EQ(set.mesh->nb_vertices(), 13u * 13u * 13u);
    EXPECT_EQ(counts.nb_duplicates, 0u);
    EXPECT_EQ(counts.nb_bad, 0u);
    // At least one intersection per intruder; the exact count depends on how many block cubes each
    // one crosses.
    EXPECT_GE(counts.nb_intersections, 4u);

    // The pairs come in another order on one thread; nothing else changes.
    auto alone = make_set(block_with_intruders());
    HexesFilterCounts alone_counts;
    // The same pass on a single thread must find the same number of intersections and keep the
    // same cubes.
    run_with_threads(1, [&] {
        alone_counts = internal::clean_up_hexahedra(alone, tolerance());
    });
    EXPECT_EQ(alone_counts.nb_intersections, counts.nb_intersections);
    EXPECT_EQ(origins(alone), block);
}

TEST(HexesFilter, WellPassOnSeveralThreads) {
    // Every cube of the block is a well; the intruders cross them.
    auto set = make_set(block_with_intruders());
    // Wells 0 to 1727 are the block's cubes, so the four intruders, which are not wells, cross
    // wells.
    std::vector<index_t> wells(12 * 12 * 12);
    std::iota(wells.begin(), wells.end(), 0);
    const auto counts =
        internal::clean_up_hexahedra_against_wells(set, tolerance(), wells);
    // All wells stay, in order, and the crossing intruders are removed.
    EXPECT_EQ(origins(set), wells);
    EXPECT_GE(counts.nb_intersections, 4u);
}

}  // namespace
}  // namespace quarn
