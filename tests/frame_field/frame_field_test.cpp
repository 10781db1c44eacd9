// SPDX-License-Identifier: MIT
// FrameField on models built in code and on the Gmsh samples: refused
// models, refinement, the merged solid, and the frame transforms.
#include "quarn/numerics/frame_field/frame_field.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <quarn/basic/parallel.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/mesh/builder/tetrahedral_solid_builder.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/builder/brep_builder.hpp>

#include "error_expectations.hpp"
#include "frame_field/helpers.hpp"
#include "model/helpers.hpp"

namespace quarn {
namespace {

/// Per block, in model order, its number of tetrahedra; and the number of
/// unique vertices: what construction must not change when it refuses.
std::pair<std::vector<index_t>, index_t> model_sizes(const BRep& brep) {
    // Sizes go in blocks() order, so comparing two results also catches a block added, removed or
    // reordered, not just a changed tetrahedron count.
    std::vector<index_t> sizes;
    for (const auto& block : brep.blocks()) {
        sizes.push_back(block.mesh().nb_polyhedra());
    }
    return {sizes, brep.nb_unique_vertices()};
}

/// box_model(1) and a second block of one tetrahedron over the cube's
/// points, meshed by a hybrid solid.
test::TestModel with_hybrid_block() {
    // The cube's points are indexed by unique vertex, so the new block reuses unique vertices 0,
    // 1, 2 and 4 of the box.
    auto model = test::box_model(1);
    BRepBuilder builder{model.brep};
    const auto id = builder.add_block("HybridSolid3D");
    // Each created vertex is tied to unique vertex g, which makes the hybrid block share corners
    // with the box instead of floating apart.
    for (const index_t g : {0, 1, 2, 4}) {
        builder.create_component_mesh_vertex(id, model.points[g], g);
    }
    auto mesh = builder.component_mesh_builder<HybridSolidBuilder3D>(id);
    // Local indices follow creation order, so {0, 1, 2, 3} here are the points of unique vertices
    // 0, 1, 2 and 4.
    mesh->create_tetrahedron({0, 1, 2, 3});
    return model;
}

/// box_model(1) and a second, empty, tetrahedral block.
test::TestModel with_empty_block() {
    auto model = test::box_model(1);
    // add_block with no type name gives a tetrahedral block; with no tetrahedra it fails the
    // meshed check, not the type check.
    BRepBuilder{model.brep}.add_block();
    return model;
}

/// An empty block first, then a hybrid one: the first offending block
/// decides the message.
test::TestModel empty_then_hybrid() {
    // No box here: both blocks are empty, and the second also has the hybrid type, so both offend
    // and only the reported message tells which block was checked first.
    test::TestModel model;
    BRepBuilder{model.brep}.add_block();
    BRepBuilder{model.brep}.add_block("HybridSolid3D");
    return model;
}

// One refusal scenario: name labels the instance in test output, model is a factory so each run
// gets a fresh model, and message is the expected start of the error.
struct RefusalCase {
    std::string name;
    std::function<test::TestModel()> model;
    std::string message;
};
// Lets googletest print a case by its name instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class FrameFieldRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FrameFieldRefusalTest, ThrowsBeforeChangingTheModel) {
    const auto& c = GetParam();
    // Each test initializes the library itself before building a model or a FrameField.
    NumericsFrameFieldLibrary::initialize();
    auto model = c.model();
    // Construction refines tetrahedra in place, so a snapshot taken now shows whether a refusal
    // left any trace on the model.
    const auto before = model_sizes(model.brep);
    // Expected messages are matched as prefixes: the thread test checks a short and a longer
    // message against the same error.
    test::expect_error_start([&model] { FrameField field{model.brep}; },
                             c.message);
    // Equal sizes mean the refusal came before any block was refined or any unique vertex was
    // added.
    EXPECT_EQ(model_sizes(model.brep), before);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, FrameFieldRefusalTest, ::testing::Values(
    RefusalCase{"hybrid_block", with_hybrid_block,
        "[FrameField] Only Blocks with TetrahedralSolid3D are supported"},
    RefusalCase{"empty_block_after_a_good_one", with_empty_block,
        "[FrameField] Only meshed Blocks are supported"},
    RefusalCase{"empty_block_before_a_hybrid_one", empty_then_hybrid,
        "[FrameField] Only meshed Blocks are supported"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

/// A model to build a field on and its volume.
struct RefinementCase {
    // A model factory: each test case refines its own model, because FrameField changes the model
    // it is built on.
    std::string name;
    std::function<BRep()> model;
    // Expected total volume of all blocks, e.g. 2 for two unit cubes.
    double volume;
    /// Relative error of the meshed volume (curved models).
    double volume_tolerance{1e-9};
};
void PrintTo(const RefinementCase& c, std::ostream* os) { *os << c.name; }
class FrameFieldRefinementTest
    : public ::testing::TestWithParam<RefinementCase> {};

// Moves the BRep out of the temporary TestModel and drops its point list.
BRep box_brep(index_t nb_cubes) {
    NumericsFrameFieldLibrary::initialize();
    return std::move(test::box_model(nb_cubes).brep);
}

/// The unsigned volume of the blocks' tetrahedra.
double blocks_volume(const BRep& brep) {
    double volume{0.};
    for (const auto& block : brep.blocks()) {
        const auto& mesh = block.mesh();
        for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
            volume += std::fabs(mesh.polyhedron_volume(t));
        }
    }
    return volume;
}

TEST_P(FrameFieldRefinementTest,
       LeavesNoTetrahedronToRefineAndAConformalModel) {
    const auto& c = GetParam();
    auto brep = c.model();
    // Taken before construction, because constructing the field refines this same model.
    const auto volume_before = blocks_volume(brep);
    const FrameField field{brep};
    // The field keeps a reference to the caller's model, not a copy.
    EXPECT_EQ(&field.brep(), &brep);

    // Refinement must leave the model conformal: the surface, line and block meshes still agree
    // after the splits.
    const auto report = brep_conformity_report(brep);
    EXPECT_TRUE(report.is_conformal());
    double block_volume{0.};
    index_t nb_tetrahedra{0};
    for (const auto& block : brep.blocks()) {
        const auto& mesh = block.mesh();
        nb_tetrahedra += mesh.nb_polyhedra();
        for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
            // box_model's tetrahedra come in both orientations.
            const auto volume = std::fabs(mesh.polyhedron_volume(t));
            // A split must never leave a degenerate or nearly flat tetrahedron.
            EXPECT_GT(volume, 1e-6);
            block_volume += volume;
            // needs_refinement works on unique vertices, so each block-local vertex is mapped
            // through the block's component id first.
            std::array<index_t, 4> unique;
            for (local_index_t v = 0; v < 4; ++v) {
                unique[v] = brep.unique_vertex(
                    {block.component_id(), mesh.polyhedron_vertex({t, v})});
            }
            ASSERT_FALSE(test::needs_refinement(brep, unique))
                << "tetrahedron " << t << " of block " << block.id().string();
        }
    }
    // Tight relative tolerance: splitting tetrahedra moves no volume, whatever the model.
    EXPECT_NEAR(block_volume, volume_before, 1e-9 * volume_before);
    // Against the analytic volume: 1e-9 for the flat models, 5% for the meshed ball and cone.
    EXPECT_NEAR(block_volume, c.volume, c.volume_tolerance * c.volume);
    // The merged solid holds exactly the blocks' tetrahedra, none added or dropped.
    EXPECT_EQ(field.solid().nb_polyhedra(), nb_tetrahedra);
}

TEST_P(FrameFieldRefinementTest, MergesTheBlocksOnTheUniqueVertices) {
    const auto& c = GetParam();
    auto brep = c.model();
    const FrameField field{brep};
    const auto& solid = field.solid();

    // One solid vertex per unique vertex, with solid vertex u being unique vertex u, as the point
    // check below confirms index by index.
    ASSERT_EQ(solid.nb_vertices(), brep.nb_unique_vertices());
    ASSERT_EQ(field.nb_vertices(), solid.nb_vertices());
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        EXPECT_TRUE(solid.point(u).inexact_equal(brep.point(u), 1e-12)) << u;
        // Default frames: the coordinate axes.
        for (local_index_t d = 0; d < 3; ++d) {
            EXPECT_EQ(field.frame(u).direction(d), Frame<3>{}.direction(d));
        }
    }
    // Solid tetrahedron t is block_element(t)'s tetrahedron, vertex for
    // vertex, and the blocks come in model order.
    std::vector<uuid> order;
    // order gets a mesh id only when it differs from the previous tetrahedron's, so a block split
    // into two runs would appear twice and fail the comparison at 200.
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        const auto& element = field.block_element(t);
        if (order.empty() || order.back() != element.mesh_id) {
            order.push_back(element.mesh_id);
        }
        const auto& block = brep.block(element.mesh_id);
        for (local_index_t v = 0; v < 4; ++v) {
            const auto block_vertex =
                block.mesh().polyhedron_vertex({element.element_id, v});
            // Corners must match in local order, not merely as a set, so facet numbering in the
            // solid equals the block's.
            ASSERT_EQ(solid.polyhedron_vertex({t, v}),
                      brep.unique_vertex({block.component_id(), block_vertex}))
                << t;
        }
    }
    std::vector<uuid> blocks;
    for (const auto& block : brep.blocks()) {
        blocks.push_back(block.id());
    }
    EXPECT_EQ(order, blocks);

    // The solid's border is the model's outer boundary: facets on a surface
    // shared by two blocks are inner facets of the solid.
    double border_area_twice{0.};
    index_t nb_border_facets{0};
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        for (local_index_t f = 0; f < 4; ++f) {
            if (solid.is_polyhedron_facet_on_border({t, f})) {
                ++nb_border_facets;
                const auto vertices = solid.polyhedron_facet_vertices({t, f});
                const Vector<3> a{solid.point(vertices[0]),
                                  solid.point(vertices[1])};
                const Vector<3> b{solid.point(vertices[0]),
                                  solid.point(vertices[2])};
                // Two of the facet's edges from vertex 0 span the triangle; their cross product's
                // length is twice its area.
                border_area_twice += a.cross(b).length();
            }
        }
    }
    index_t nb_outer_triangles{0};
    for (const auto& surface : brep.surfaces()) {
        // A surface with one incident block lies on the outer boundary; surfaces between two
        // blocks must not yield border facets.
        if (brep.nb_incidences(surface.id()) == 1) {
            nb_outer_triangles += surface.mesh().nb_polygons();
        }
    }
    // Each outer surface triangle must appear as exactly one border facet of the solid, so the
    // counts must match.
    EXPECT_EQ(nb_border_facets, nb_outer_triangles);
    EXPECT_GT(border_area_twice, 0.);

    // The adjacencies equal those paired afresh over the whole solid.
    auto fresh = TetrahedralSolid<3>::create();
    auto builder = TetrahedralSolidBuilder<3>::create(*fresh);
    builder->create_vertices(solid.nb_vertices());
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        builder->create_tetrahedron(
            {solid.polyhedron_vertex({t, 0}), solid.polyhedron_vertex({t, 1}),
             solid.polyhedron_vertex({t, 2}), solid.polyhedron_vertex({t, 3})});
    }
    builder->compute_polyhedron_adjacencies();
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        for (local_index_t f = 0; f < 4; ++f) {
            // Comparing facet by facet shows that tetrahedra from two blocks are linked across
            // their shared surface.
            ASSERT_EQ(solid.polyhedron_adjacent({t, f}),
                      fresh->polyhedron_adjacent({t, f}))
                << t << " " << f;
        }
    }
    // Building the field also turns on the solid's edges.
    EXPECT_TRUE(solid.are_edges_enabled());
    EXPECT_GT(solid.nb_edges(), 0u);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, FrameFieldRefinementTest, ::testing::Values(
    RefinementCase{"one_cube",  [] { return box_brep(1); }, 1.},
    RefinementCase{"two_cubes", [] { return box_brep(2); }, 2.},
    RefinementCase{"unit_cube_sample",
        [] { return test::load_sample_model("unit_cube.msh"); }, 1.},
    RefinementCase{"two_boxes_sample",
        [] { return test::load_sample_model("two_boxes.msh"); }, 2.},
    // Sphere and cone of OpenCASCADE, with degenerate curves left out.
    RefinementCase{"ball_sample",
        [] { return test::load_sample_model("ball.msh"); }, 4 * M_PI / 3, 0.05},
    RefinementCase{"cone_sample",
        [] { return test::load_sample_model("cone.msh"); }, M_PI / 12, 0.05}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FrameField, SplitsTheDiagonalBetweenTwoCornersOfACube) {
    // Every tetrahedron of box_model(1) holds the diagonal between the
    // corners (0, 0, 0) and (1, 1, 1): its midpoint becomes a vertex.
    auto brep = box_brep(1);
    // Taken before construction, so the comparison below shows that refinement added unique
    // vertices to the model.
    const auto nb_before = brep.nb_unique_vertices();
    const FrameField field{brep};
    EXPECT_GT(brep.nb_unique_vertices(), nb_before);
    bool has_center{false};
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        // The centre (0.5, 0.5, 0.5) is the midpoint of the diagonal from (0, 0, 0) to (1, 1, 1);
        // every vertex is scanned for it.
        has_center = has_center || field.solid().point(v).inexact_equal(
                                       Point<3>{{0.5, 0.5, 0.5}}, 1e-12);
    }
    EXPECT_TRUE(has_center);
}

TEST(FrameField, MoveTakesOverTheSolidAndTheFrames) {
    auto brep = box_brep(1);
    FrameField source{brep};
    // The second argument of turned_frame is the directions' length, as the normalize test shows
    // by expecting length 1 after normalizing.
    source.set_frame(3, test::turned_frame(0.3, 2.));
    // The solid's address, kept to show that the move hands over the same object rather than a
    // copy.
    const auto* solid = &source.solid();
    const FrameField moved{std::move(source)};
    EXPECT_EQ(&moved.solid(), solid);
    EXPECT_EQ(&moved.brep(), &brep);
    EXPECT_EQ(moved.frame(3).direction(0),
              test::turned_frame(0.3, 2.).direction(0));
}

/// Checks that two frames have the same directions.
void expect_same_frame(const Frame<3>& a, const Frame<3>& b, index_t v) {
    // Direction by direction with a 1e-12 tolerance; the message names the vertex and direction at
    // fault.
    for (local_index_t d = 0; d < 3; ++d) {
        EXPECT_TRUE(a.direction(d).inexact_equal(b.direction(d), 1e-12))
            << "vertex " << v << " direction " << int{d};
    }
}

// Two fields over separate but identical two-cube models, so one can be compared with the other
// after different transforms.
class FrameFieldTransformTest : public ::testing::Test {
protected:
    /// Frames of varied lengths and turns on every vertex.
    static void set_frames(FrameField& field) {
        for (index_t v = 0; v < field.nb_vertices(); ++v) {
            // For v = 10 the turn is 1.0 and the length 0.6: no two vertices share a frame.
            field.set_frame(v, test::turned_frame(0.1 * v, 0.5 + 0.01 * v));
        }
    }

    // Declared before field_, so the model exists when field_ is built on it and refines it.
    BRep brep_{box_brep(2)};
    BRep other_brep_{box_brep(2)};
    FrameField field_{brep_};
    FrameField other_{other_brep_};
    test::WavyMetric metric_;
};

TEST_F(FrameFieldTransformTest, NormalizeKeepsTheDirectionsAtUnitLength) {
    set_frames(field_);
    // Normalizing keeps each vertex's turn and sets every length to 1, so the expected frame is
    // turned_frame(0.1 v, 1).
    field_.normalize();
    for (index_t v = 0; v < field_.nb_vertices(); ++v) {
        expect_same_frame(field_.frame(v), test::turned_frame(0.1 * v, 1.), v);
    }
}

TEST_F(FrameFieldTransformTest, MetricSetsTheLengthsAlongTheUnitDirections) {
    set_frames(field_);
    // Each direction becomes its unit direction times the metric's length there, so the incoming
    // length 0.5 + 0.01 v plays no part.
    field_.apply_metric(metric_);
    for (index_t v = 0; v < field_.nb_vertices(); ++v) {
        const auto unit = test::turned_frame(0.1 * v, 1.);
        const auto& point = field_.solid().point(v);
        for (local_index_t d = 0; d < 3; ++d) {
            const auto& u = unit.direction(d);
            EXPECT_TRUE(field_.frame(v).direction(d).inexact_equal(
                u * metric_.direction_length(point, u), 1e-12));
        }
    }
}

TEST_F(FrameFieldTransformTest, InverseMetricDiscardsTheIncomingLengths) {
    // Both fields come from box_brep(2), so their vertices correspond one to one.
    ASSERT_EQ(field_.nb_vertices(), other_.nb_vertices());
    set_frames(field_);
    set_frames(other_);
    // field_ first gets the metric, then the inverse; other_ gets only the inverse.
    field_.apply_metric(metric_);
    field_.apply_inverse_metric(metric_);
    other_.apply_inverse_metric(metric_);
    for (index_t v = 0; v < field_.nb_vertices(); ++v) {
        // Equal frames show that apply_inverse_metric ignores the lengths left by apply_metric.
        expect_same_frame(field_.frame(v), other_.frame(v), v);
        const auto unit = test::turned_frame(0.1 * v, 1.);
        const auto& point = field_.solid().point(v);
        for (local_index_t d = 0; d < 3; ++d) {
            const auto& u = unit.direction(d);
            // The inverse metric divides the unit direction by the metric length instead of
            // multiplying.
            EXPECT_TRUE(field_.frame(v).direction(d).inexact_equal(
                u / metric_.direction_length(point, u), 1e-12));
        }
    }
}

TEST_F(FrameFieldTransformTest, ZeroDirectionThrowsTheDivisionError) {
    auto frame = test::turned_frame(0.2, 1.);
    // A length of 1e-31 already counts as close to zero, not only an exact zero vector.
    frame.set_direction(1, Vector<3>{{1e-31, 0., 0.}});
    field_.set_frame(2, frame);
    const std::string message{
        "[Point::operator/] Cannot divide Point by something close to zero"};
    // Each of the three transforms must reach the division and throw, not skip the short
    // direction.
    test::expect_error_start([this] { field_.normalize(); }, message);
    test::expect_error_start([this] { field_.apply_metric(metric_); }, message);
    test::expect_error_start([this] { field_.apply_inverse_metric(metric_); },
                             message);
}

// The division error goes on with the operation, the direction and the
// vertex, so that the caller can find the frame at fault.
TEST_F(FrameFieldTransformTest, ZeroDirectionErrorNamesTheFrame) {
    auto frame = test::turned_frame(0.2, 1.);
    // An exact zero vector, so the message reports length 0.
    frame.set_direction(1, Vector<3>{});
    field_.set_frame(2, frame);
    // Operation names paired with calls, so each message can be checked to carry the name of the
    // method that failed.
    const std::vector<std::pair<std::string, std::function<void()>>> calls{
        {"normalize", [this] { field_.normalize(); }},
        {"apply_metric", [this] { field_.apply_metric(metric_); }},
        {"apply_inverse_metric",
         [this] { field_.apply_inverse_metric(metric_); }}};
    for (const auto& [method, call] : calls) {
        // direction 1 and vertex 2 in the message match the set_direction and set_frame calls
        // above.
        test::expect_error_start(
            call,
            "[Point::operator/] Cannot divide Point by something close "
            "to zero (FrameField::" +
                method +
                ": direction 1 of the frame of vertex 2 has length 0)");
    }
}

/// A metric that counts its calls per thread.
class CountingMetric : public Metric<3> {
public:
    // May run on several threads at once, hence the lock around the shared count map.
    double direction_length(const Point<3>& point,
                            const Vector<3>& direction) const override {
        {
            // The lock covers only the count, so metric evaluations themselves still run in
            // parallel.
            std::lock_guard<std::mutex> lock{mutex_};
            ++calls_[std::this_thread::get_id()];
        }
        return inner_.direction_length(point, direction);
    }
    // Reads calls_ without the lock; it is called only after the transform has returned.
    index_t nb_calls() const {
        index_t total{0};
        for (const auto& entry : calls_) {
            total += entry.second;
        }
        return total;
    }

private:
    test::WavyMetric inner_;
    // mutable because direction_length is const but still records each call.
    mutable std::mutex mutex_;
    mutable std::map<std::thread::id, index_t> calls_;
};

TEST(FrameField, TransformsALargeFieldOnSeveralThreads) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    const auto n = field.nb_vertices();
    // The field must span more than four grains of parallel_for, so the transform is split into
    // several chunks.
    ASSERT_GT(n, 4 * parallel_for_grain(n));
    for (index_t v = 0; v < n; ++v) {
        field.set_frame(v, test::turned_frame(0.01 * v, 0.2 + 1e-4 * v));
    }
    const CountingMetric metric;
    field.apply_inverse_metric(metric);
    // One metric call per direction per vertex: 3 n, none skipped and none repeated.
    EXPECT_EQ(metric.nb_calls(), 3 * n);
    const test::WavyMetric expected;
    for (index_t v = 0; v < n; ++v) {
        const auto unit = test::turned_frame(0.01 * v, 1.);
        for (local_index_t d = 0; d < 3; ++d) {
            const auto& u = unit.direction(d);
            // ASSERT stops at the first wrong vertex instead of flooding the log for a large
            // field.
            ASSERT_TRUE(field.frame(v).direction(d).inexact_equal(
                u / expected.direction_length(field.solid().point(v), u),
                1e-12))
                << v;
        }
    }

    // A bad direction in the middle stops the loop and the error reaches the
    // caller; every other frame is either done (unit) or untouched.
    std::vector<Frame<3>> before;
    // A snapshot of the inverse-metric frames, whose lengths are generally not 1, so a normalized
    // frame can be told apart from an untouched one.
    for (index_t v = 0; v < n; ++v) {
        before.push_back(field.frame(v));
    }
    // The middle vertex, so some frames come before it in the loop and some after.
    auto bad = field.frame(n / 2);
    bad.set_direction(0, Vector<3>{});
    field.set_frame(n / 2, bad);
    // The first call checks only the division prefix; it may already have normalized part of the
    // field.
    test::expect_error_start(
        [&field] { field.normalize(); },
        "[Point::operator/] Cannot divide Point by something close to zero");
    // The second call fails on the same vertex and must name it: normalize, direction 0, vertex n
    // / 2.
    test::expect_error_start(
        [&field] { field.normalize(); },
        absl::StrCat("[Point::operator/] Cannot divide Point by something "
                     "close to zero (FrameField::normalize: direction 0 of "
                     "the frame of vertex ",
                     n / 2, " has length 0)"));
    // The bad vertex is skipped: its zero direction can be neither unit nor, in general, the
    // snapshot.
    for (index_t v = 0; v < n; ++v) {
        if (v == n / 2) {
            continue;
        }
        const auto& frame = field.frame(v);
        const bool is_unit =
            std::fabs(frame.direction(0).length() - 1.) < 1e-12 &&
            std::fabs(frame.direction(1).length() - 1.) < 1e-12 &&
            std::fabs(frame.direction(2).length() - 1.) < 1e-12;
        // Exact equality: an untouched frame must not have been rewritten at all, not even with
        // the same values rounded.
        const bool is_untouched =
            frame.direction(0) == before[v].direction(0) &&
            frame.direction(1) == before[v].direction(1) &&
            frame.direction(2) == before[v].direction(2);
        // Every other frame is either normalized or left exactly as it was.
        ASSERT_TRUE(is_unit || is_untouched) << v;
    }
}

}  // namespace
}  // namespace quarn
