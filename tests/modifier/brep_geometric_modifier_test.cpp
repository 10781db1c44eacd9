// SPDX-License-Identifier: MIT
// Splits of block edges, facets and tetrahedra on models built in code and
// on the Gmsh samples: conformity, volumes, orientation, active flags,
// clean-up, attributes, refused inputs and repeated refinement.
#include "quarn/modifier/brep_geometric_modifier.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/attribute.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/modifier/modifier_library.hpp>

#include "error_expectations.hpp"
#include "model/helpers.hpp"
#include "modifier/helpers.hpp"

namespace quarn {
namespace {

// Points of test::box_model(2): g(i, j, k) = i + 3 (j + 2 k) is at (i, j, k).
// Block 0 is the cube [0, 1]^3: its tetrahedra are {0, 1, 4, 10},
// {0, 1, 7, 10}, {0, 3, 4, 10}, {0, 3, 9, 10}, {0, 6, 7, 10}, {0, 6, 9, 10}
// (local vertices in that order), around the diagonal 0-10. Block 1 is
// [1, 2] x [0, 1]^2, around its diagonal 1-11. The shared face x = 1
// (points 1, 4, 7, 10) is one surface split by its diagonal 1-10; 1-4 is a
// line.

const Block3D& block(const test::TestModel& model, index_t b) {
    // Looks up the block through model.blocks, the test model's own list of block ids, so b
    // follows that list rather than the brep's iteration order.
    return model.brep.block(model.blocks[b]);
}

/// The block vertices at the unique vertices.
std::array<index_t, 2> block_edge(const test::TestModel& model,
                                  index_t b,
                                  index_t g0,
                                  index_t g1) {
    // The order of g0 and g1 is kept, so the edge runs from g0's block vertex to g1's. For
    // example, split_edge_in(m, mod, 1, 10, 1, p) passes block 1's vertex at point 10 first and
    // the one at point 1 second.
    return {test::block_vertex(model.brep, model.blocks[b], g0),
            test::block_vertex(model.brep, model.blocks[b], g1)};
}

// Weights are applied as given and never normalized, so they must sum to 1 for the result to be a
// barycentric point. For example, {0.7, 0.3} on points 0 = (0, 0, 0) and 10 = (1, 1, 1) gives
// (0.3, 0.3, 0.3).
Point<3> blend(const test::TestModel& model,
               const std::vector<index_t>& points,
               const std::vector<double>& weights) {
    Point<3> result;
    for (size_t k = 0; k < points.size(); ++k) {
        // points[k] is a unique vertex index into model.points, which is why every SplitCase
        // simplex is written with point numbers and not block vertices.
        result += model.points[points[k]] * weights[k];
    }
    return result;
}

/// A line of one edge inside block 0 along its diagonal 0-10, bounded by
/// the corners at both ends.
void add_internal_diagonal(test::TestModel& model) {
    // The builder writes straight into model.brep, so the new line is visible to every later query
    // on the model.
    BRepBuilder builder{model.brep};
    const auto line = builder.add_line();
    // The last argument ties the line's vertex to unique vertex 0, which block 0 already uses at
    // that point; this shared unique vertex is what joins the line to the block.
    const auto v0 =
        builder.create_component_mesh_vertex(line, model.points[0], 0);
    const auto v1 =
        builder.create_component_mesh_vertex(line, model.points[10], 10);
    // A single edge from point 0 to point 10: the line lies exactly on the diagonal that block 0's
    // six tetrahedra share.
    builder.line_mesh_builder(line)->create_edge(v0, v1);
    builder.add_line_block_internal_relationship(line, model.blocks[0]);
    // Each corner is matched through its vertex 0, so the test assumes one vertex per corner. In
    // box_model(2) every cube vertex is a corner, so exactly the corners at points 0 and 10 become
    // the line's boundaries.
    for (const auto& corner : model.brep.corners()) {
        const auto u = model.brep.unique_vertex({corner.component_id(), 0});
        if (u == 0 || u == 10) {
            builder.add_corner_line_boundary_relationship(corner.id(), line);
        }
    }
    // Keeps model.lines in step with the brep, like the other component lists of the test model.
    model.lines.push_back(line);
}

/// What the model looks like, to compare before and after a split.
struct Snapshot {
    // Records one entry per block, surface and line, in the brep's iteration order. Two snapshots
    // are compared index by index, which relies on splits adding no components. The modifier is
    // handed to test::block_volumes because replaced tetrahedra stay in the mesh until clean().
    explicit Snapshot(const test::TestModel& model,
                      const BRepGeometricModifier* modifier = nullptr)
        : nb_unique_vertices{model.brep.nb_unique_vertices()} {
        for (const auto& b : model.brep.blocks()) {
            nb_polyhedra.push_back(b.mesh().nb_polyhedra());
            volumes.push_back(test::block_volumes(b, modifier));
        }
        for (const auto& s : model.brep.surfaces()) {
            nb_polygons.push_back(s.mesh().nb_polygons());
            areas.push_back(test::surface_area(s));
        }
        for (const auto& l : model.brep.lines()) {
            nb_edges.push_back(l.mesh().nb_edges());
            lengths.push_back(test::line_length(l));
        }
    }

    // Before a split this is also the index the new unique vertex must take, as the split test
    // checks.
    index_t nb_unique_vertices;
    std::vector<index_t> nb_polyhedra;
    // Both values come from test::block_volumes and are compared separately in
    // expect_same_measures.
    std::vector<std::array<double, 2>> volumes;
    std::vector<index_t> nb_polygons;
    std::vector<double> areas;
    std::vector<index_t> nb_edges;
    std::vector<double> lengths;
};

/// Element counts are equal; measures equal to 1e-12.
void expect_same_measures(const Snapshot& before, const Snapshot& after) {
    // The block count is asserted first so that the indexing below cannot run past after.volumes.
    // The area and length loops use before's sizes for both snapshots.
    ASSERT_EQ(before.volumes.size(), after.volumes.size());
    for (size_t b = 0; b < before.volumes.size(); ++b) {
        // The streamed index names the failing block in the message.
        EXPECT_NEAR(after.volumes[b][0], before.volumes[b][0], 1e-12) << b;
        EXPECT_NEAR(after.volumes[b][1], before.volumes[b][1], 1e-12) << b;
    }
    for (size_t s = 0; s < before.areas.size(); ++s) {
        EXPECT_NEAR(after.areas[s], before.areas[s], 1e-12) << s;
    }
    for (size_t l = 0; l < before.lengths.size(); ++l) {
        EXPECT_NEAR(after.lengths[l], before.lengths[l], 1e-12) << l;
    }
}

void expect_no_issues(const std::vector<std::string>& issues) {
    // gtest builds the streamed message only when the expectation fails, so issues.front() is read
    // only when there is at least one issue.
    EXPECT_TRUE(issues.empty())
        << issues.size() << " issues, first: " << issues.front();
}

// ---------------------------------------------------------------------------
// One split of each kind on the two-cube model.

struct SplitCase {
    // PrintTo and the name generator of the instantiation both use this, so each case's name must
    // be a distinct, valid test name.
    std::string name;
    /// Adds a line inside block 0 along its diagonal 0-10 first.
    bool internal_diagonal;
    /// The split element's points (unique vertices) and the weights of
    /// the split point.
    std::vector<index_t> simplex;
    // Used by blend() to place the split point; every case's weights are positive and sum to 1, so
    // the point lies strictly inside the simplex.
    std::vector<double> weights;
    // Runs the split and returns the new unique vertex, which the test checks against the count
    // before the split.
    std::function<index_t(
        const test::TestModel&, BRepGeometricModifier&, const Point<3>&)>
        split;
    /// Tetrahedra replaced in blocks 0 and 1.
    std::array<index_t, 2> nb_replaced;
    /// Surface triangles and line edges split.
    index_t nb_triangles;
    // Each split line edge adds exactly one edge: the first half replaces it in place and the
    // second is appended.
    index_t nb_edges;
    /// Components with a vertex at the new unique vertex: lines, surfaces,
    /// blocks.
    std::array<index_t, 3> nb_components;
};
// gtest calls this to print a parameter in failure messages; without it a SplitCase would be shown
// as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
class BRepGeometricModifierSplitTest
    : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BRepGeometricModifierSplitTest, KeepsTheModelConformal) {
    const auto& c = GetParam();
    // Two unit cubes meeting at x = 1, laid out as in the comment at the top of the namespace.
    auto model = test::box_model(2);
    if (c.internal_diagonal) {
        add_internal_diagonal(model);
    }
    // The model must already be free of issues, so any issue found later comes from the split.
    expect_no_issues(test::model_issues(model.brep));
    BRepBuilder builder{model.brep};
    // The modifier edits model.brep through this builder; both must outlive every split and the
    // final clean().
    BRepGeometricModifier modifier{model.brep, builder};
    const Snapshot before{model};
    // Stores the sign of each tetrahedron's signed volume before the split. Copies are compared
    // with their parent's sign rather than required to be positive, so the check holds whichever
    // orientation box_model gives its tetrahedra.
    std::vector<std::vector<double>> signs(2);
    for (index_t b = 0; b < 2; ++b) {
        for (index_t t = 0; t < before.nb_polyhedra[b]; ++t) {
            signs[b].push_back(
                test::signed_volume(block(model, b).mesh(), t) > 0 ? 1. : -1.);
        }
    }

    const auto point = blend(model, c.simplex, c.weights);
    // Only the returned index is kept; everything else is read back from the brep and the
    // modifier.
    const auto u = c.split(model, modifier, point);

    // One new unique vertex at the point, with one vertex in each
    // component involved.
    EXPECT_EQ(u, before.nb_unique_vertices);
    // Exactly one unique vertex is added, whatever the number of components that receive a vertex.
    EXPECT_EQ(model.brep.nb_unique_vertices(), before.nb_unique_vertices + 1);
    EXPECT_TRUE(model.brep.point(u).inexact_equal(point));
    const std::array<ComponentType, 3> types{Line3D::component_type_static(),
                                             Surface3D::component_type_static(),
                                             Block3D::component_type_static()};
    // Compares the number of component vertices at u for lines, surfaces and blocks in turn. For
    // edge_on_line_of_three_surfaces the expected counts are {1, 3, 2}: one line, three surfaces
    // and both blocks.
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(model.brep.component_mesh_vertices(u, types[k]).size(),
                  c.nb_components[k])
            << types[k];
    }
    // The split point never lands on a corner, because each case's weights are all positive.
    EXPECT_FALSE(model.brep.has_component_mesh_vertices(
        u, Corner3D::component_type_static()));

    // Replaced tetrahedra are inactive, their copies appended and active,
    // each with the sign of the one it replaces.
    const auto size = static_cast<index_t>(c.simplex.size());
    for (index_t b = 0; b < 2; ++b) {
        const auto& mesh = block(model, b).mesh();
        const auto nb_before = before.nb_polyhedra[b];
        // Replaced tetrahedra stay and their copies are appended. In edge_inside_block, block 0
        // goes from 6 to 6 + 6 × 2 = 18 tetrahedra.
        EXPECT_EQ(mesh.nb_polyhedra(), nb_before + c.nb_replaced[b] * size);
        std::vector<index_t> replaced;
        // Only the indices that existed before the split are scanned, since appended copies must
        // all be active.
        for (index_t t = 0; t < nb_before; ++t) {
            if (!modifier.is_tetrahedron_active(block(model, b), t)) {
                replaced.push_back(t);
            }
        }
        EXPECT_EQ(replaced.size(), c.nb_replaced[b]);
        // For a block with nothing replaced there may be no vertex at u, but then the loop below
        // does not run.
        const auto v = test::block_vertex(model.brep, model.blocks[b], u);
        for (index_t t = nb_before; t < mesh.nb_polyhedra(); ++t) {
            EXPECT_TRUE(modifier.is_tetrahedron_active(block(model, b), t));
            // ASSERT rather than EXPECT, because the optional is dereferenced on the next line.
            ASSERT_TRUE(mesh.vertex_in_polyhedron(t, v));
            // Its parent has all its vertices but the new one, in place.
            const auto corner = *mesh.vertex_in_polyhedron(t, v);
            index_t nb_parents{0};
            for (const auto r : replaced) {
                bool same{true};
                // A replaced tetrahedron matches when all local positions other than corner hold
                // the same vertices. This also requires the new vertex to take the place of the
                // vertex it replaces, which is what keeps the orientation.
                for (local_index_t k = 0; k < 4; ++k) {
                    same = same &&
                           (k == corner || mesh.polyhedron_vertex({r, k}) ==
                                               mesh.polyhedron_vertex({t, k}));
                }
                if (same) {
                    ++nb_parents;
                    // A positive product means the copy and its parent have volumes of the same
                    // sign.
                    EXPECT_EQ(test::signed_volume(mesh, t) * signs[b][r] > 0,
                              true)
                        << "copy " << t << " of " << r;
                }
            }
            // Zero parents would mean a copy of nothing; two would mean two replaced tetrahedra
            // differing only at one position.
            EXPECT_EQ(nb_parents, 1u) << t;
        }
    }

    // Surfaces and lines: copies replace in place and are appended.
    index_t nb_new_polygons{0};
    // Sums the growth of all surfaces, because the cases count split triangles over the whole
    // model.
    for (size_t s = 0; s < before.nb_polygons.size(); ++s) {
        nb_new_polygons += model.brep.surfaces()[s].mesh().nb_polygons() -
                           before.nb_polygons[s];
    }
    // Each split triangle is replaced in place and gains size - 1 appended triangles: one for an
    // edge split and two for a facet split.
    EXPECT_EQ(nb_new_polygons, c.nb_triangles * (size - 1));
    index_t nb_new_edges{0};
    for (size_t l = 0; l < before.nb_edges.size(); ++l) {
        nb_new_edges +=
            model.brep.lines()[l].mesh().nb_edges() - before.nb_edges[l];
    }
    EXPECT_EQ(nb_new_edges, c.nb_edges);

    // The measures are taken with the modifier, since the replaced tetrahedra are still in the
    // mesh; they must match the ones before the split to 1e-12.
    expect_same_measures(before, Snapshot{model, &modifier});
    expect_no_issues(test::model_issues(model.brep, &modifier));

    // Clean removes exactly the replaced tetrahedra.
    const auto cleaned = modifier.clean();
    // clean() must remove the replaced tetrahedra of both blocks and nothing else.
    EXPECT_EQ(cleaned.nb_removed, c.nb_replaced[0] + c.nb_replaced[1]);
    for (index_t b = 0; b < 2; ++b) {
        // old_to_new is keyed by block id and has no entry for a block that lost no tetrahedron.
        const auto it = cleaned.old_to_new.find(model.blocks[b]);
        if (c.nb_replaced[b] == 0) {
            EXPECT_TRUE(it == cleaned.old_to_new.end());
            continue;
        }
        ASSERT_TRUE(it != cleaned.old_to_new.end());
        const auto& old_to_new = it->second;
        // This is the mesh size just before clean(), copies included.
        const auto nb_total = before.nb_polyhedra[b] + c.nb_replaced[b] * size;
        ASSERT_EQ(old_to_new.size(), nb_total);
        // Surviving tetrahedra keep their order and are numbered densely, while removed ones map
        // to NO_ID. In edge_inside_block, block 0 has 18 entries: 6 are NO_ID and the other 12 map
        // to 0 through 11.
        index_t next{0};
        for (index_t t = 0; t < nb_total; ++t) {
            if (old_to_new[t] != NO_ID) {
                EXPECT_EQ(old_to_new[t], next++);
            }
        }
        // The number of survivors must equal the total minus the replaced ones, which is also the
        // mesh size after clean().
        EXPECT_EQ(next, nb_total - c.nb_replaced[b]);
        EXPECT_EQ(block(model, b).mesh().nb_polyhedra(), next);
    }
    // After clean() no replaced tetrahedron is left, so every remaining one must be active.
    for (index_t b = 0; b < 2; ++b) {
        for (index_t t = 0; t < block(model, b).mesh().nb_polyhedra(); ++t) {
            EXPECT_TRUE(modifier.is_tetrahedron_active(block(model, b), t));
        }
    }
    // Without the modifier the measures must still match, since only active tetrahedra remain.
    expect_same_measures(before, Snapshot{model});
    expect_no_issues(test::model_issues(model.brep));
}

index_t split_edge_in(const test::TestModel& m,
                      BRepGeometricModifier& modifier,
                      index_t b,
                      index_t g0,
                      index_t g1,
                      const Point<3>& point) {
    // Gives the edge by unique vertices, translated to block b's vertices in the order g0, g1.
    return modifier.split_edge(block(m, b), block_edge(m, b, g0, g1), point);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BRepGeometricModifierSplitTest, ::testing::Values(
    SplitCase{"edge_inside_block", false, {0, 10}, {0.7, 0.3},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // The six tetrahedra of block 0 all contain the diagonal 0-10, which lies on no
            // surface or line, so only block 0 gains a vertex.
            return split_edge_in(m, mod, 0, 0, 10, p); },
        {6, 0}, 0, 0, {0, 0, 1}},
    SplitCase{"edge_on_shared_surface_given_by_second_block", false, {1, 10}, {0.5, 0.5},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // The diagonal 1-10 of the shared face lies in two tetrahedra of each block and in
            // both triangles of that face. It is given through block 1 and in reverse order, 10
            // then 1, yet both blocks are still split.
            return split_edge_in(m, mod, 1, 10, 1, p); },
        {2, 2}, 2, 0, {0, 1, 2}},
    SplitCase{"edge_on_outer_surface", false, {0, 4}, {0.4, 0.6},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // Points 0 = (0, 0, 0) and 4 = (1, 1, 0) form the diagonal of face z = 0. It lies in
            // block 0's tetrahedra {0, 1, 4, 10} and {0, 3, 4, 10} and in two triangles of that
            // outer surface.
            return split_edge_in(m, mod, 0, 0, 4, p); },
        {2, 0}, 2, 0, {0, 1, 1}},
    SplitCase{"edge_on_line_of_three_surfaces", false, {1, 4}, {0.25, 0.75},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // Edge 1-4 is a line where the z = 0 faces of both cubes meet the shared face x = 1.
            // It lies in one tetrahedron of block 0, two of block 1, one triangle of each of the
            // three surfaces, and one line edge.
            return split_edge_in(m, mod, 0, 1, 4, p); },
        {1, 2}, 3, 1, {1, 3, 2}},
    SplitCase{"edge_on_internal_line", true, {0, 10}, {0.5, 0.5},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // With the internal line added, the diagonal is also a line edge, so the line gains a
            // vertex and an edge besides block 0.
            return split_edge_in(m, mod, 0, 0, 10, p); },
        {6, 0}, 0, 1, {1, 0, 1}},
    SplitCase{"facet_inside_block", false, {0, 4, 10}, {0.2, 0.3, 0.5},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // Facet k of a tetrahedron is the one opposite its local vertex k. Here facet 1 of {0,
            // 1, 4, 10} is {0, 4, 10}, which lies inside block 0 and is shared with tetrahedron 2,
            // {0, 3, 4, 10}.
            return mod.split_facet(block(m, 0), {0, 1}, p); },
        {2, 0}, 0, 0, {0, 0, 1}},
    SplitCase{"facet_on_shared_surface", false, {1, 4, 10}, {1. / 3, 1. / 3, 1. / 3},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // Facet 0 of tetrahedron 0 is {1, 4, 10}, which lies on the shared face. One
            // tetrahedron of each block holds it, and one triangle is split.
            return mod.split_facet(block(m, 0), {0, 0}, p); },
        {1, 1}, 1, 0, {0, 1, 2}},
    SplitCase{"facet_on_outer_surface", false, {0, 1, 4}, {0.6, 0.2, 0.2},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // Facet 3 of tetrahedron 0 is {0, 1, 4}, which lies on the outer face z = 0, so only
            // one tetrahedron and one triangle are split.
            return mod.split_facet(block(m, 0), {0, 3}, p); },
        {1, 0}, 1, 0, {0, 1, 1}},
    SplitCase{"tetrahedron", false, {0, 1, 4, 10}, {0.25, 0.25, 0.25, 0.25},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // Splits tetrahedron {0, 1, 4, 10} at its centroid. Only block 0 gains a vertex, and
            // no surface or line does.
            return mod.split_tetrahedron(block(m, 0), 0, p); },
        {1, 0}, 0, 0, {0, 0, 1}},
    SplitCase{"tetrahedron_of_second_block_off_center", false, {1, 4, 5, 11}, {0.1, 0.2, 0.3, 0.4},
        [](const test::TestModel& m, BRepGeometricModifier& mod, const Point<3>& p) {
            // Block 1's tetrahedron 2 is {1, 4, 5, 11}.
            return mod.split_tetrahedron(block(m, 1), 2, p); },
        {0, 1}, 0, 0, {0, 0, 1}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// ---------------------------------------------------------------------------
// Attributes follow the copies and the new vertex.

TEST(BRepGeometricModifierTest,
     CopiesElementAttributesAndInterpolatesVertices) {
    // A fresh two-cube model: the attributes below are added on top of it before any split.
    auto model = test::box_model(2);
    BRepBuilder builder{model.brep};
    BRepGeometricModifier modifier{model.brep, builder};
    // mesh is a reference into the block, so the counts read from it later reflect the splits.
    const auto& block0 = block(model, 0);
    const auto& mesh = block0.mesh();
    // A field linear in y and z on the block and on the surfaces, which
    // interpolation must reproduce, and one that is not interpolable.
    const auto field = [](const Point<3>& p) {
        // A function linear in y and z, f(x, y, z) = 2y - z, so linear interpolation between
        // vertices reproduces it exactly at any new point.
        return 2. * p.value(1) - p.value(2);
    };
    // The field is created with both properties true and the tag with the second one false. The
    // checks below expect the field to be interpolated at new vertices and the tag to take its
    // default, -1.
    auto block_field = mesh.vertex_attribute_manager()
                           .find_or_create_attribute<VariableAttribute, double>(
                               "field", 0., AttributeProperties{true, true});
    auto block_tag = mesh.vertex_attribute_manager()
                         .find_or_create_attribute<VariableAttribute, double>(
                             "tag", -1., AttributeProperties{true, false});
    // Every existing vertex gets the tag 7, so a -1 at a new vertex can only come from the
    // default.
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        block_field->set_value(v, field(mesh.point(v)));
        block_tag->set_value(v, 7.);
    }
    // Polyhedra get 100 + t, so subtracting 100 from a copy's value gives the index of the
    // original tetrahedron it descends from.
    auto region = mesh.polyhedron_attribute_manager()
                      .find_or_create_attribute<VariableAttribute, index_t>(
                          "region", NO_ID, AttributeProperties{true, false});
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
        region->set_value(t, 100 + t);
    }
    std::vector<std::shared_ptr<VariableAttribute<double>>> surface_fields;
    std::vector<std::shared_ptr<VariableAttribute<index_t>>> patches;
    // Each surface gets its own field and patch attribute, indexed like model.brep.surfaces().
    for (const auto& surface : model.brep.surfaces()) {
        const auto& surface_mesh = surface.mesh();
        surface_fields.push_back(
            surface_mesh.vertex_attribute_manager()
                .find_or_create_attribute<VariableAttribute, double>(
                    "field", 0., AttributeProperties{true, true}));
        for (index_t v = 0; v < surface_mesh.nb_vertices(); ++v) {
            surface_fields.back()->set_value(v, field(surface_mesh.point(v)));
        }
        patches.push_back(
            surface_mesh.polygon_attribute_manager()
                .find_or_create_attribute<VariableAttribute, index_t>(
                    "patch", NO_ID, AttributeProperties{true, false}));
        for (index_t p = 0; p < surface_mesh.nb_polygons(); ++p) {
            // The values 10p + 1 are 1 modulo 10 and give back p as (value - 1) / 10; a NO_ID
            // default on a copy would fail that check.
            patches.back()->set_value(p, 10 * p + 1);
        }
    }
    std::vector<std::shared_ptr<VariableAttribute<index_t>>> segments;
    for (const auto& line : model.brep.lines()) {
        segments.push_back(
            line.mesh()
                .edge_attribute_manager()
                .find_or_create_attribute<VariableAttribute, index_t>(
                    "segment", NO_ID, AttributeProperties{true, false}));
        // Only edge 0 is set, while the check below expects every edge to hold 5, so each line
        // must start with a single edge.
        segments.back()->set_value(0, 5);
    }
    // Counts before the splits, used to tell appended copies from original elements.
    const auto nb_polyhedra = mesh.nb_polyhedra();
    std::vector<index_t> nb_polygons;
    for (const auto& surface : model.brep.surfaces()) {
        nb_polygons.push_back(surface.mesh().nb_polygons());
    }

    // The line 1-4, a quarter of the way, then the facet {0, 4, 10} inside
    // the block off its center.
    const Point<3> on_line{{1., 0.25, 0.}};
    // The first split replaces tetrahedron 0 of block 0 by two copies, one of which holds the
    // facet split next.
    const auto u0 =
        modifier.split_edge(block0, block_edge(model, 0, 1, 4), on_line);
    // 0.5 × (0, 0, 0) + 0.2 × (1, 1, 0) + 0.3 × (1, 1, 1) = (0.5, 0.5, 0.3), where the field is 2
    // × 0.5 - 0.3 = 0.7.
    const auto inside = blend(model, {0, 4, 10}, {0.5, 0.2, 0.3});
    // Tetrahedron 2 is {0, 3, 4, 10}; its facet 1 {0, 4, 10} is shared with
    // a copy of tetrahedron 0.
    const auto u1 = modifier.split_facet(block0, {2, 1}, inside);

    // For each new unique vertex: block 0 has a vertex at the point, the field equals f there, and
    // the tag keeps its default.
    for (const auto& entry :
         {std::make_pair(u0, on_line), std::make_pair(u1, inside)}) {
        const auto v =
            test::block_vertex(model.brep, model.blocks[0], entry.first);
        ASSERT_NE(v, NO_ID);
        EXPECT_NEAR(block_field->value(v), field(entry.second), 1e-12);
        EXPECT_EQ(block_tag->value(v), -1.);
        EXPECT_TRUE(mesh.point(v).inexact_equal(entry.second));
    }
    // Only u0 is checked on the surfaces, since u1 lies inside the block and has no surface
    // vertex.
    for (size_t s = 0; s < surface_fields.size(); ++s) {
        const auto& surface = model.brep.surfaces()[s];
        for (const auto v :
             model.brep.component_mesh_vertices(u0, surface.id())) {
            EXPECT_NEAR(surface_fields[s]->value(v), field(on_line), 1e-12);
            EXPECT_TRUE(surface.mesh().point(v).inexact_equal(on_line));
        }
        // Copies keep the value of the triangle they replace, which keeps
        // its index: every value is one of the original ones, and each
        // split triangle's value appears once more.
        const auto& surface_mesh = surface.mesh();
        // Counts how many polygons carry each patch value.
        std::map<index_t, index_t> counts;
        for (index_t p = 0; p < surface_mesh.nb_polygons(); ++p) {
            ++counts[patches[s]->value(p)];
        }
        index_t nb_extra{0};
        for (const auto& count : counts) {
            // Each value must decode to an original polygon; an interpolated or default value
            // would fail here.
            EXPECT_EQ((count.first - 1) % 10, 0u);
            EXPECT_LT((count.first - 1) / 10, nb_polygons[s]);
            // Every value beyond its first use belongs to an appended copy, so the extras must
            // equal the number of appended polygons.
            nb_extra += count.second - 1;
        }
        EXPECT_EQ(nb_extra, surface_mesh.nb_polygons() - nb_polygons[s]);
    }
    // The split line edge and its appended half must both still hold 5.
    for (size_t l = 0; l < segments.size(); ++l) {
        const auto& line_mesh = model.brep.lines()[l].mesh();
        for (index_t e = 0; e < line_mesh.nb_edges(); ++e) {
            EXPECT_EQ(segments[l]->value(e), 5u);
        }
    }
    // Each copy carries the region of the tetrahedron whose vertices it
    // shares but one.
    for (index_t t = nb_polyhedra; t < mesh.nb_polyhedra(); ++t) {
        // The parent is the original tetrahedron whose region the copy carries, even through a
        // second split.
        const auto parent = region->value(t) - 100;
        // A copy must never carry a value that names another copy.
        ASSERT_LT(parent, nb_polyhedra);
        // At least two vertices are shared, not three. The facet split also hits a copy of
        // tetrahedron 0: for example {0, u0, u1, 10} still carries tetrahedron 0's region but
        // shares only 0 and 10 with it.
        index_t nb_shared{0};
        for (const auto v : mesh.polyhedron_vertices(t)) {
            nb_shared += mesh.vertex_in_polyhedron(parent, v) ? 1 : 0;
        }
        EXPECT_GE(nb_shared, 2u) << t;
    }
    // Cleaning afterwards must leave a model without issues, attributes included.
    const auto cleaned = modifier.clean();
    // Three tetrahedra at the line edge, two at the facet.
    EXPECT_EQ(cleaned.nb_removed, 5u);
    expect_no_issues(test::model_issues(model.brep));
}

TEST(BRepGeometricModifierTest, PointOffTheEdgeIsWhereTheVertexGoes) {
    // A point pushed out of the face z = 0 below the edge 0-4, as a
    // projection on a curved boundary would place it.
    auto model = test::box_model(2);
    BRepBuilder builder{model.brep};
    BRepGeometricModifier modifier{model.brep, builder};
    // The edge 0-4 has midpoint (0.5, 0.5, 0); this point lies 0.1 below it, outside the cube.
    const Point<3> below{{0.5, 0.5, -0.1}};
    const auto u =
        modifier.split_edge(block(model, 0), block_edge(model, 0, 0, 4), below);
    // Edge 0-4 lies on no line, so only the surface z = 0 and block 0 gain a vertex.
    ASSERT_EQ(model.brep.component_mesh_vertices(u).size(), 2u);
    for (const auto& cmv : model.brep.component_mesh_vertices(u)) {
        // Reads each component mesh's "points" attribute directly, to see exactly where its vertex
        // was placed.
        const auto& mesh = model.brep.component_mesh(cmv.component_id.id());
        const auto& points =
            mesh.vertex_attribute_manager().find_attribute<Point<3>>("points");
        // The vertex sits at the given point, not at a projection onto the edge.
        EXPECT_TRUE(points->value(cmv.vertex).inexact_equal(below))
            << cmv.component_id;
    }
    // The block gains the two tetrahedra between the face's triangles at
    // the edge (area 1/2 each) and the point 0.1 below them.
    const auto volume = test::block_volumes(block(model, 0), &modifier)[1];
    // Each tetrahedron has volume base × height / 3 = 0.5 × 0.1 / 3, so the total is 1 + 1/30.
    EXPECT_NEAR(volume, 1. + 2. * (0.5 * 0.1 / 3.), 1e-12);
    // The model must have no issues after clean() even with the vertex off the original face.
    modifier.clean();
    expect_no_issues(test::model_issues(model.brep));
}

// ---------------------------------------------------------------------------
// Refused inputs leave the model as it was.

/// A model whose block 0 holds a hexahedron that shares an edge with a
/// tetrahedron: the edge cannot be split.
test::TestModel hexahedron_model() {
    // Called before the block is added by its mesh type name.
    OpenQuarnModelLibrary::initialize();
    test::TestModel model;
    // Points 0 to 7 are the unit cube; 8 = (2, 0, 0) and 9 = (2, 0, 1) lie beyond its face x = 1.
    model.points = {Point<3>{{0., 0., 0.}}, Point<3>{{1., 0., 0.}},
                    Point<3>{{1., 1., 0.}}, Point<3>{{0., 1., 0.}},
                    Point<3>{{0., 0., 1.}}, Point<3>{{1., 0., 1.}},
                    Point<3>{{1., 1., 1.}}, Point<3>{{0., 1., 1.}},
                    Point<3>{{2., 0., 0.}}, Point<3>{{2., 0., 1.}}};
    BRepBuilder builder{model.brep};
    // Unique vertex g is created for each point and tied to block vertex g below, so block vertex
    // indices equal point indices.
    builder.create_unique_vertices(10);
    const auto id = builder.add_block("HybridSolid3D");
    for (index_t g = 0; g < 10; ++g) {
        // Created in order 0 to 9, so the calls below can name block vertices by point number.
        builder.create_component_mesh_vertex(id, model.points[g], g);
    }
    auto mesh = builder.component_mesh_builder<HybridSolidBuilder3D>(id);
    // The hexahedron is polyhedron 0, which the refusal messages name.
    mesh->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
    // The tetrahedron {1, 8, 2, 9} shares the hexahedron's edge 1-2 but none of its faces.
    mesh->create_tetrahedron({1, 8, 2, 9});
    // Adjacencies are needed for the modifier to walk around the shared edge.
    mesh->compute_polyhedron_adjacencies();
    model.blocks.push_back(id);
    return model;
}

/// The two-cube model with a polygonal surface of one quadrangle over the
/// face x = 0 (points 0, 3, 9, 6).
test::TestModel quadrangle_model() {
    // Adds a surface on top of box_model(2) without touching its blocks or other surfaces.
    auto model = test::box_model(2);
    BRepBuilder builder{model.brep};
    const auto id = builder.add_surface("PolygonalSurface3D");
    std::vector<index_t> vertices;
    // Vertices at points 0, 3, 9 and 6 are tied to the same unique vertices as the cube corners,
    // so the quadrangle sits on block 0's face x = 0.
    for (const index_t g : {0, 3, 9, 6}) {
        vertices.push_back(
            builder.create_component_mesh_vertex(id, model.points[g], g));
    }
    // A single quadrangle whose edge 0-3 block 0's tetrahedron {0, 3, 4, 10} also holds.
    builder.surface_mesh_builder(id)->create_polygon(vertices);
    model.surfaces.push_back(id);
    return model;
}

using ModelStep = std::function<void(test::TestModel&, BRepGeometricModifier&)>;

struct RefusalCase {
    // Used by PrintTo and by the name generator of the instantiation.
    std::string name;
    std::function<test::TestModel()> make;
    /// Brings the model into the state where the call is refused.
    ModelStep prepare;
    // The call that must throw.
    ModelStep call;
    // Only the start of the message is checked, so cases may stop before names or ids that the
    // model assigns.
    std::string message_start;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class BRepGeometricModifierRefusalTest
    : public ::testing::TestWithParam<RefusalCase> {};

// Refusals may come after a valid split in prepare, so replaced tetrahedra are also part of the
// state that must not change.
TEST_P(BRepGeometricModifierRefusalTest, ThrowsAndChangesNothing) {
    const auto& c = GetParam();
    auto model = c.make();
    BRepBuilder builder{model.brep};
    BRepGeometricModifier modifier{model.brep, builder};
    c.prepare(model, modifier);
    // Flattens the active flags of every block's tetrahedra, in block order.
    const auto active_flags = [&] {
        std::vector<bool> flags;
        for (const auto& b : model.brep.blocks()) {
            for (index_t t = 0; t < b.mesh().nb_polyhedra(); ++t) {
                flags.push_back(modifier.is_tetrahedron_active(b, t));
            }
        }
        return flags;
    };
    const Snapshot before{model};
    // Taken after prepare, so the changes prepare makes are part of the expected state.
    const auto active_before = active_flags();
    // The call must throw an error whose message starts with c.message_start; the comparisons
    // below then show it changed nothing.
    test::expect_error_start([&] { c.call(model, modifier); }, c.message_start);
    const Snapshot after{model};
    EXPECT_EQ(after.nb_unique_vertices, before.nb_unique_vertices);
    EXPECT_EQ(after.nb_polyhedra, before.nb_polyhedra);
    EXPECT_EQ(after.nb_polygons, before.nb_polygons);
    EXPECT_EQ(after.nb_edges, before.nb_edges);
    EXPECT_EQ(active_flags(), active_before);
    // Counts the tetrahedra prepare replaced; clean() must remove exactly those, so the refused
    // call replaced nothing.
    const auto nb_replaced = static_cast<index_t>(
        std::count(active_before.begin(), active_before.end(), false));
    EXPECT_EQ(modifier.clean().nb_removed, nb_replaced);
}

// Builds a fresh two-cube model for each case.
const auto two_cubes = [] { return test::box_model(2); };
// Used as prepare when the refusal needs no earlier split.
const ModelStep nothing = [](test::TestModel&, BRepGeometricModifier&) {};
// The point (0.6, 0.3, 0.2) satisfies 1 ≥ x ≥ y ≥ z ≥ 0, so it lies inside tetrahedron 0 of block
// 0, {0, 1, 4, 10}. This lets the prepare steps split that tetrahedron or the diagonal 0-10.
const Point<3> CENTER{{0.6, 0.3, 0.2}};
// Only y is not finite, and the message prints it as nan.
const Point<3> NOT_A_NUMBER{{0., std::nan(""), 0.}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BRepGeometricModifierRefusalTest, ::testing::Values(
    RefusalCase{"block_of_another_model", two_cubes,
        nothing,
        [](test::TestModel&, BRepGeometricModifier& mod) {
            // Static so that the other model outlives the call; its block belongs to a different
            // BRep.
            static const auto other = test::box_model(1);
            mod.split_tetrahedron(other.brep.block(other.blocks[0]), 0, CENTER); },
        "[BRepGeometricModifier::split_tetrahedron] Block "},
    RefusalCase{"activity_in_block_of_another_model", two_cubes,
        nothing,
        [](test::TestModel&, BRepGeometricModifier& mod) {
            static const auto other = test::box_model(1);
            // A query about activity is refused just as a split is when the block is not in the
            // modifier's model.
            mod.is_tetrahedron_active(other.brep.block(other.blocks[0]), 0); },
        "[BRepGeometricModifier::is_tetrahedron_active] Block "},
    RefusalCase{"activity_beyond_the_mesh", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Block 0 has tetrahedra 0 to 5, so 6 is the first one past the end.
            mod.is_tetrahedron_active(block(m, 0), 6); },
        "[BRepGeometricModifier::is_tetrahedron_active] Tetrahedron 6 does not exist"},
    RefusalCase{"edge_vertex_beyond_the_mesh", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Block 0 has the eight cube vertices, 0 to 7, so vertex 8 does not exist.
            mod.split_edge(block(m, 0), {0, 8}, CENTER); },
        "[BRepGeometricModifier::split_edge] Vertex 8 does not exist"},
    RefusalCase{"edge_from_a_vertex_to_itself", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Given as block vertices, so 3 is the same vertex at both ends.
            mod.split_edge(block(m, 0), {3, 3}, CENTER); },
        "[BRepGeometricModifier::split_edge] The edge joins vertex 3 to itself"},
    RefusalCase{"vertices_not_joined_by_an_edge", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // 1 and 3 are opposite corners of the face z = 0, whose
            // diagonal is 0-4.
            mod.split_edge(block(m, 0), block_edge(m, 0, 1, 3), CENTER); },
        "[BRepGeometricModifier::split_edge] Vertices "},
    RefusalCase{"edge_only_in_replaced_tetrahedra", two_cubes,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Splitting the diagonal 0-10 replaces all six tetrahedra around it, so no active
            // tetrahedron holds that edge any more.
            mod.split_edge(block(m, 0), block_edge(m, 0, 0, 10), CENTER);
        },
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // The same edge again is refused with the same message as vertices that were never
            // joined.
            mod.split_edge(block(m, 0), block_edge(m, 0, 0, 10), CENTER); },
        "[BRepGeometricModifier::split_edge] Vertices "},
    RefusalCase{"edge_vertex_without_unique_vertex", two_cubes,
        [](test::TestModel& m, BRepGeometricModifier&) {
            // Block vertex 3 is at point 10.
            BRepBuilder builder{m.brep};
            // After this, block vertex 3 has no unique vertex, which the split needs to place the
            // new vertex in other components.
            builder.unset_unique_vertex({block(m, 0).component_id(), 3});
        },
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Block vertices 0 and 3 are joined, so the refusal comes from the missing unique
            // vertex.
            mod.split_edge(block(m, 0), {0, 3}, CENTER); },
        "[BRepGeometricModifier::split_edge] Vertex 3 of Block "},
    RefusalCase{"edge_point_beyond_its_end", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // The point lies beyond point 10 on the line through 0 and 10, so the copies on the
            // side of 10 turn over.
            mod.split_edge(block(m, 0), block_edge(m, 0, 0, 10), Point<3>{{1.5, 1.5, 1.5}}); },
        "[BRepGeometricModifier::split_edge] The point (1.5 1.5 1.5) would make a flat or inverted tetrahedron"},
    RefusalCase{"edge_point_outside_its_star", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // The star of the diagonal 0-10 is the cube: above it, the
            // point turns the copies at the face z = 1 over.
            mod.split_edge(block(m, 0), block_edge(m, 0, 0, 10), Point<3>{{0.5, 0.5, 1.2}}); },
        "[BRepGeometricModifier::split_edge] The point (0.5 0.5 1.2) would make a flat or inverted tetrahedron"},
    RefusalCase{"edge_point_at_its_end", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // The point is at vertex 1 itself, so copies that keep vertex 1 would have zero
            // volume.
            mod.split_edge(block(m, 0), block_edge(m, 0, 1, 4), Point<3>{{1., 0., 0.}}); },
        "[BRepGeometricModifier::split_edge] The point (1 0 0) would make a flat"},
    RefusalCase{"edge_point_not_finite", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // A point that is not finite is refused before any volume is computed from it.
            mod.split_edge(block(m, 0), block_edge(m, 0, 1, 4), NOT_A_NUMBER); },
        "[BRepGeometricModifier::split_edge] The point (0 nan 0) is not finite"},
    RefusalCase{"edge_shared_with_a_hexahedron", hexahedron_model,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Vertices 0 and 1 of block 0 are points 0 and 1; block vertices 1 and 2 lie on the
            // hexahedron's edge, which polyhedron 0 holds.
            mod.split_edge(block(m, 0), {1, 2}, Point<3>{{1., 0.5, 0.}}); },
        "[BRepGeometricModifier::split_edge] Polyhedron 0 of Block "},
    RefusalCase{"edge_of_a_quadrangle", quadrangle_model,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // The edge 0-3 is an edge of the surface's quadrangle, polygon 0, which is refused.
            mod.split_edge(block(m, 0), block_edge(m, 0, 0, 3), Point<3>{{0., 0.5, 0.}}); },
        "[BRepGeometricModifier::split_edge] Polygon 0 of Surface "},
    RefusalCase{"facet_of_a_hexahedron", hexahedron_model,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Polyhedron 0 is the hexahedron, so its facet cannot be split.
            mod.split_facet(block(m, 0), {0, 0}, CENTER); },
        "[BRepGeometricModifier::split_facet] Polyhedron 0 of Block "},
    RefusalCase{"facet_beyond_the_tetrahedron", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // A tetrahedron has facets 0 to 3.
            mod.split_facet(block(m, 0), {0, 4}, CENTER); },
        "[BRepGeometricModifier::split_facet] Facet 4 does not exist"},
    RefusalCase{"facet_of_a_tetrahedron_beyond_the_mesh", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Block 1 has tetrahedra 0 to 5.
            mod.split_facet(block(m, 1), {6, 0}, CENTER); },
        "[BRepGeometricModifier::split_facet] Tetrahedron 6 does not exist"},
    RefusalCase{"facet_of_a_replaced_tetrahedron", two_cubes,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Replaces tetrahedron 0 of block 0 at CENTER, which lies inside it.
            mod.split_tetrahedron(block(m, 0), 0, CENTER);
        },
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Facet 0 of tetrahedron 0 belongs to a replaced tetrahedron, so the split is refused.
            mod.split_facet(block(m, 0), {0, 0}, CENTER); },
        "[BRepGeometricModifier::split_facet] Tetrahedron 0 of Block "},
    RefusalCase{"facet_point_outside_the_triangle", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // In the plane z = 0 of facet {0, 1, 4} but outside it.
            mod.split_facet(block(m, 0), {0, 3}, Point<3>{{0.2, 0.5, 0.}}); },
        "[BRepGeometricModifier::split_facet] The point (0.2 0.5 0) would make a flat or inverted tetrahedron"},
    RefusalCase{"facet_point_folding_the_surface", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // Below facet {0, 1, 4} of the face z = 0 and beside it: the
            // tetrahedra stay positive, the surface would fold.
            mod.split_facet(block(m, 0), {0, 3}, Point<3>{{0.5, -0.2, -1.}}); },
        "[BRepGeometricModifier::split_facet] The point (0.5 -0.2 -1) would make a flat or reversed triangle"},
    RefusalCase{"tetrahedron_beyond_the_mesh", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // The message prints NO_ID as its unsigned value.
            mod.split_tetrahedron(block(m, 0), NO_ID, CENTER); },
        "[BRepGeometricModifier::split_tetrahedron] Tetrahedron 4294967295 does not exist"},
    RefusalCase{"tetrahedron_point_outside", two_cubes,
        nothing,
        [](test::TestModel& m, BRepGeometricModifier& mod) {
            // The point lies far above the cube, so it cannot be inside tetrahedron 0.
            mod.split_tetrahedron(block(m, 0), 0, Point<3>{{0.5, 0.5, 2.}}); },
        "[BRepGeometricModifier::split_tetrahedron] The point (0.5 0.5 2) would make a flat or inverted tetrahedron"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// ---------------------------------------------------------------------------
// Repeated splits.

TEST(BRepGeometricModifierTest, RandomSplitsKeepTheModelConformal) {
    // The internal diagonal is added so that the random splits also cross a line inside a block.
    auto model = test::box_model(2);
    add_internal_diagonal(model);
    BRepBuilder builder{model.brep};
    BRepGeometricModifier modifier{model.brep, builder};
    const Snapshot before{model};
    // A fixed seed, so the same 300 splits run on every build.
    std::mt19937 random{42};
    // Draws an index in [0, n); n must be positive.
    const auto draw = [&random](index_t n) {
        return static_cast<index_t>(random() % n);
    };
    index_t nb_replaced{0};
    // Each split replaces at least one tetrahedron and appends copies that later splits can pick.
    for (index_t split = 1; split <= 300; ++split) {
        const auto& b = block(model, draw(2));
        const auto& mesh = b.mesh();
        std::vector<index_t> active;
        // Never empty, since every split appends active copies.
        for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
            if (modifier.is_tetrahedron_active(b, t)) {
                active.push_back(t);
            }
        }
        const auto t = active[draw(static_cast<index_t>(active.size()))];
        // A point strictly inside the split simplex.
        const auto kind = draw(3);
        std::vector<local_index_t> corners;
        if (kind == 0) {
            const auto first = static_cast<local_index_t>(draw(4));
            // The second corner is first + 1, + 2 or + 3 modulo 4, so it always differs from the
            // first. For example, first 3 and draw 2 give (3 + 1 + 2) % 4 = 2.
            corners = {first,
                       static_cast<local_index_t>((first + 1 + draw(3)) % 4)};
        } else if (kind == 1) {
            // The facet is made of the three corners other than the skipped one.
            const auto skipped = draw(4);
            for (local_index_t k = 0; k < 4; ++k) {
                if (k != skipped) {
                    corners.push_back(k);
                }
            }
        } else {
            corners = {0, 1, 2, 3};
        }
        Point<3> point;
        double sum{0.};
        std::vector<double> weights;
        for (size_t k = 0; k < corners.size(); ++k) {
            // Each weight lies in [0.1, 0.9991]; dividing by their sum below makes every
            // barycentric weight positive, so the point lies strictly inside the simplex.
            weights.push_back(0.1 + 0.9 * (random() % 1000) / 1000.);
            sum += weights.back();
        }
        for (size_t k = 0; k < corners.size(); ++k) {
            // Uses the block's own points, which after earlier splits include new vertices.
            point += mesh.point(mesh.polyhedron_vertex({t, corners[k]})) *
                     (weights[k] / sum);
        }
        const auto nb_before = mesh.nb_polyhedra();
        if (kind == 0) {
            modifier.split_edge(b,
                                {mesh.polyhedron_vertex({t, corners[0]}),
                                 mesh.polyhedron_vertex({t, corners[1]})},
                                point);
        } else if (kind == 1) {
            // Local indices 0 to 3 sum to 6, so this gives the missing corner. Facet k is opposite
            // local vertex k; for example, corners 0, 2 and 3 name facet 1.
            const auto skipped = static_cast<local_index_t>(
                6 - corners[0] - corners[1] - corners[2]);
            modifier.split_facet(b, {t, skipped}, point);
        } else {
            modifier.split_tetrahedron(b, t, point);
        }
        // The chosen tetrahedron holds the split simplex, so it must be among those replaced.
        EXPECT_FALSE(modifier.is_tetrahedron_active(b, t));
        EXPECT_GT(mesh.nb_polyhedra(), nb_before);
        // The full checks are costly, so they run only every 50 splits.
        if (split % 50 == 0) {
            // Tags any failure inside this block with the split number.
            SCOPED_TRACE(split);
            expect_same_measures(before, Snapshot{model, &modifier});
            expect_no_issues(test::model_issues(model.brep, &modifier));
        }
    }
    // Counts every replaced tetrahedron in all blocks, including those replaced through the other
    // block.
    for (const auto& b : model.brep.blocks()) {
        for (index_t t = 0; t < b.mesh().nb_polyhedra(); ++t) {
            nb_replaced += modifier.is_tetrahedron_active(b, t) ? 0 : 1;
        }
    }
    // clean() must remove exactly the inactive tetrahedra.
    EXPECT_EQ(modifier.clean().nb_removed, nb_replaced);
    expect_same_measures(before, Snapshot{model});
    expect_no_issues(test::model_issues(model.brep));
}

/// How many splits of each kind the refinement made.
struct RefinementCounts {
    // Calls of each kind; an edge split can replace many tetrahedra and still counts once.
    index_t nb_edges{0};
    index_t nb_facets{0};
    index_t nb_tetrahedra{0};
};

/// The split a tetrahedron of the block calls for, done if `modifier` is
/// given: the edge joining its first two corner vertices, the facet through
/// its first three line vertices, or itself when its four vertices are on
/// surfaces, at the barycenter. Returns whether one is called for.
bool refine_tetrahedron(const BRep& brep,
                        const Block3D& b,
                        index_t t,
                        BRepGeometricModifier* modifier,
                        RefinementCounts& counts) {
    // Vertices are examined in local order and the first rule met wins. Two corner vertices give
    // an edge split even if three line vertices would follow.
    const auto& mesh = b.mesh();
    std::vector<local_index_t> corners;
    std::vector<local_index_t> lines;
    index_t nb_surface_vertices{0};
    for (local_index_t k = 0; k < 4; ++k) {
        const auto v = mesh.polyhedron_vertex({t, k});
        const auto u = brep.unique_vertex({b.component_id(), v});
        // A vertex can count as a corner, a line vertex and a surface vertex at once, since each
        // check tests a different component type at the same unique vertex.
        if (brep.has_component_mesh_vertices(
                u, Corner3D::component_type_static())) {
            corners.push_back(k);
            if (corners.size() == 2) {
                // The first corner vertex seen and the current one; they are joined because any
                // two vertices of a tetrahedron are.
                const std::array<index_t, 2> edge{
                    mesh.polyhedron_vertex({t, corners[0]}), v};
                // With no modifier only the counts change, which lets the test check after clean()
                // that no split is left to make.
                if (modifier != nullptr) {
                    // Splits at the midpoint of the edge, which lies strictly between its ends.
                    modifier->split_edge(
                        b, edge,
                        (mesh.point(edge[0]) + mesh.point(edge[1])) * 0.5);
                }
                ++counts.nb_edges;
                return true;
            }
        }
        if (brep.has_component_mesh_vertices(u,
                                             Line3D::component_type_static())) {
            lines.push_back(k);
            if (lines.size() == 3) {
                // Local indices sum to 6, so this is the one vertex not on a line, and facet f is
                // opposite it, through the three line vertices.
                const auto f = static_cast<local_index_t>(6 - lines[0] -
                                                          lines[1] - lines[2]);
                if (modifier != nullptr) {
                    modifier->split_facet(
                        b, {t, f}, mesh.polyhedron_facet_barycenter({t, f}));
                }
                ++counts.nb_facets;
                return true;
            }
        }
        if (brep.has_component_mesh_vertices(
                u, Surface3D::component_type_static())) {
            // Reached only when no earlier rule fired, so a tetrahedron with all four vertices on
            // surfaces is split at its barycenter.
            if (++nb_surface_vertices == 4) {
                if (modifier != nullptr) {
                    modifier->split_tetrahedron(b, t,
                                                mesh.polyhedron_barycenter(t));
                }
                ++counts.nb_tetrahedra;
                return true;
            }
        }
    }
    // None of the three rules applies to this tetrahedron.
    return false;
}

struct RefinementCase {
    // Used by PrintTo and the name generator of the instantiation.
    std::string name;
    std::function<test::TestModel()> make;
    /// Whether every tetrahedron of the model is positive.
    bool is_positive;
    /// Whether the refinement splits edges and facets, not only tetrahedra.
    bool splits_edges_and_facets;
};
// Prints the case name in failure messages.
void PrintTo(const RefinementCase& c, std::ostream* os) { *os << c.name; }
class BRepGeometricModifierRefinementTest
    : public ::testing::TestWithParam<RefinementCase> {};

/// A Gmsh sample model.
std::function<test::TestModel()> sample(const std::string& file) {
    // Captures file by value, since the returned function is called after this one returns.
    return [file] {
        // Called before loading so that the model file can be read.
        CommonModifierModelLibrary::initialize();
        test::TestModel model;
        // QUARN_SAMPLE_MODELS_DIR must be defined when the test is built.
        model.brep =
            load_brep(std::string{QUARN_SAMPLE_MODELS_DIR} + "/" + file);
        return model;
    };
}

// The frame field's refinement: passes over each block's tetrahedra, the
// new ones in later passes, until no split is called for.
TEST_P(BRepGeometricModifierRefinementTest, KeepsTheModelConformal) {
    const auto& c = GetParam();
    auto model = c.make();
    // Taken before any split, with no modifier.
    const Snapshot before{model};
    BRepBuilder builder{model.brep};
    BRepGeometricModifier modifier{model.brep, builder};
    RefinementCounts counts;
    // Each block is refined in passes. A pass covers the tetrahedra appended by the previous one,
    // and the loop stops when a pass appends none.
    for (const auto& b : model.brep.blocks()) {
        index_t start{0};
        while (start < b.mesh().nb_polyhedra()) {
            // Fixed at the start of the pass, so copies made during it wait for the next pass.
            const auto end = b.mesh().nb_polyhedra();
            for (index_t t = start; t < end; ++t) {
                // Skips tetrahedra replaced earlier in the same pass by a split around a
                // neighbour.
                if (modifier.is_tetrahedron_active(b, t)) {
                    refine_tetrahedron(model.brep, b, t, &modifier, counts);
                }
            }
            start = end;
        }
    }
    // Every model has at least one tetrahedron with all four vertices on surfaces.
    EXPECT_GT(counts.nb_tetrahedra, 0u);
    if (c.splits_edges_and_facets) {
        EXPECT_GT(counts.nb_edges, 0u);
        EXPECT_GT(counts.nb_facets, 0u);
    }
    expect_same_measures(before, Snapshot{model, &modifier});
    // c.is_positive tells test::model_issues whether every tetrahedron must also have a positive
    // volume.
    expect_no_issues(test::model_issues(model.brep, &modifier, c.is_positive));

    const auto cleaned = modifier.clean();
    // At least one removal per call, and more when an edge or facet split replaces several
    // tetrahedra.
    EXPECT_GE(cleaned.nb_removed,
              counts.nb_edges + counts.nb_facets + counts.nb_tetrahedra);
    expect_same_measures(before, Snapshot{model});
    // No modifier after clean(), since only active tetrahedra remain.
    expect_no_issues(test::model_issues(model.brep, nullptr, c.is_positive));
    // A copy never has more corner, line or surface vertices than the
    // tetrahedron it replaces: the blocks refined first are not spoiled by
    // the splits the later ones carry over to them.
    RefinementCounts left;
    for (const auto& b : model.brep.blocks()) {
        for (index_t t = 0; t < b.mesh().nb_polyhedra(); ++t) {
            // Every tetrahedron left after clean() must call for no split at all.
            EXPECT_FALSE(refine_tetrahedron(model.brep, b, t, nullptr, left))
                << b.name() << " " << t;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BRepGeometricModifierRefinementTest, ::testing::Values(
    // Every vertex of the cubes is a corner.
    RefinementCase{"two_cubes_with_internal_line",
        [] { auto model = test::box_model(2); add_internal_diagonal(model); return model; },
        false, true},
    RefinementCase{"three_cubes", [] { return test::box_model(3); }, false, true},
    RefinementCase{"unit_cube",     sample("unit_cube.msh"),     true, false},
    RefinementCase{"box_with_hole", sample("box_with_hole.msh"), true, false},
    RefinementCase{"two_boxes",     sample("two_boxes.msh"),     true, false},
    RefinementCase{"well_box",      sample("well_box.msh"),      true, false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
