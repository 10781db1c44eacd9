// SPDX-License-Identifier: MIT
// BRep queries on models built in code: component ranges and look-ups,
// boundaries and incidences, internal components and embeddings, removal.
#include "quarn/model/brep.hpp"

#include <functional>

#include <gtest/gtest.h>

#include <quarn/model/builder/brep_builder.hpp>

#include "error_expectations.hpp"
#include "model/helpers.hpp"

namespace quarn {
namespace {

template <typename Range>
std::vector<uuid> ids_of(const Range& range) {
    std::vector<uuid> ids;
    for (const auto& component : range) {
        ids.push_back(component.id());
    }
    return ids;
}

// The single-cube model is expected to hold 8 corners, 12 lines, 6 surfaces and 1 block, so the
// component total is 8 + 12 + 6 + 1 = 27.
TEST(BRepTest, CubeHasTheComponentsAndRelationsOfACube) {
    const auto model = test::box_model(1);
    const auto& brep = model.brep;
    EXPECT_EQ(brep.nb_corners(), 8u);
    EXPECT_EQ(brep.nb_lines(), 12u);
    EXPECT_EQ(brep.nb_surfaces(), 6u);
    EXPECT_EQ(brep.nb_blocks(), 1u);
    EXPECT_EQ(brep.nb_components(), 27u);
    // The meshes of all components share their cube vertices, so the whole model is expected to
    // have just 8 unique vertices.
    EXPECT_EQ(brep.nb_unique_vertices(), 8u);
    // Model order is creation order.
    EXPECT_EQ(ids_of(brep.corners()), model.corners);
    EXPECT_EQ(ids_of(brep.lines()), model.lines);
    EXPECT_EQ(ids_of(brep.surfaces()), model.surfaces);
    EXPECT_EQ(ids_of(brep.blocks()), model.blocks);

    const auto& block = brep.block(model.blocks[0]);
    EXPECT_EQ(block.mesh().nb_polyhedra(), 6u);
    // A block's boundaries are listed in the same order as the surfaces were created.
    EXPECT_EQ(ids_of(brep.boundaries(block)), model.surfaces);
    for (const auto& surface : brep.surfaces()) {
        EXPECT_EQ(surface.mesh().nb_polygons(), 2u);
        EXPECT_EQ(brep.boundaries(surface).size(), 4u);
        // ASSERT rather than EXPECT stops this iteration before front() is called on an empty
        // result.
        ASSERT_EQ(brep.incidences(surface).size(), 1u);
        EXPECT_EQ(brep.incidences(surface).front().id(), block.id());
    }
    for (const auto& line : brep.lines()) {
        EXPECT_EQ(line.mesh().nb_edges(), 1u);
        EXPECT_EQ(brep.boundaries(line).size(), 2u);
        // Each cube edge lies on two faces, so each line has two incident surfaces.
        EXPECT_EQ(brep.incidences(line).size(), 2u);
        for (const auto& surface : brep.incidences(line)) {
            // is_boundary takes the boundary id first and the incident component id second.
            EXPECT_TRUE(brep.is_boundary(line.id(), surface.id()));
        }
    }
    for (const auto& corner : brep.corners()) {
        EXPECT_EQ(corner.mesh().nb_vertices(), 1u);
        // Each cube vertex meets three edges, and nb_incidences by id must give the same count as
        // the range.
        EXPECT_EQ(brep.incidences(corner).size(), 3u);
        EXPECT_EQ(brep.nb_incidences(corner.id()), 3u);
    }
}

TEST(BRepTest, SharedFaceBoundsBothBlocks) {
    const auto model = test::box_model(2);
    const auto& brep = model.brep;
    EXPECT_EQ(brep.nb_blocks(), 2u);
    EXPECT_EQ(brep.nb_surfaces(), 11u);
    EXPECT_EQ(brep.nb_lines(), 20u);
    EXPECT_EQ(brep.nb_corners(), 12u);
    index_t nb_shared{0};
    for (const auto& surface : brep.surfaces()) {
        const auto blocks = brep.incidences(surface);
        // Only the glued face has two incident blocks; every other surface has one.
        if (blocks.size() == 2) {
            ++nb_shared;
            // Incident blocks come back in block creation order.
            EXPECT_EQ(ids_of(blocks), model.blocks);
            // Its four lines each bound three surfaces.
            for (const auto& line : brep.boundaries(surface)) {
                // Each such line bounds the shared face plus one outer face of each cube, which
                // makes three.
                EXPECT_EQ(brep.incidences(line).size(), 3u);
            }
        }
    }
    EXPECT_EQ(nb_shared, 1u);
    // Each cube still counts the shared face among its six boundaries.
    EXPECT_EQ(brep.boundaries(brep.block(model.blocks[0])).size(), 6u);
    EXPECT_EQ(brep.boundaries(brep.block(model.blocks[1])).size(), 6u);
}

// A line, a surface and a corner are added with no boundary relations and then made internal to
// the block, and the line and corner are also made internal to the surface.
TEST(BRepTest, InternalComponentsAndEmbeddingsListInInsertionOrder) {
    auto model = test::box_model(1);
    auto& brep = model.brep;
    BRepBuilder builder{brep};
    const auto well = builder.add_line();
    const auto fault = builder.add_surface();
    const auto point = builder.add_corner();
    const auto& block = model.blocks[0];
    builder.add_line_block_internal_relationship(well, block);
    builder.add_surface_block_internal_relationship(fault, block);
    builder.add_corner_block_internal_relationship(point, block);
    builder.add_line_surface_internal_relationship(well, fault);
    builder.add_corner_surface_internal_relationship(point, fault);
    // Twice: no second entry.
    builder.add_line_block_internal_relationship(well, block);

    const auto& b = brep.block(block);
    EXPECT_EQ(ids_of(brep.internal_lines(b)), std::vector<uuid>{well});
    EXPECT_EQ(ids_of(brep.internal_surfaces(b)), std::vector<uuid>{fault});
    EXPECT_EQ(ids_of(brep.internal_corners(b)), std::vector<uuid>{point});
    // The duplicate call adds nothing, so the block has 3 internals: one line, one surface and one
    // corner. The line's internal relation to the surface is not counted for the block.
    EXPECT_EQ(brep.nb_internals(block), 3u);
    const auto& f = brep.surface(fault);
    EXPECT_EQ(ids_of(brep.internal_lines(f)), std::vector<uuid>{well});
    EXPECT_EQ(ids_of(brep.internal_corners(f)), std::vector<uuid>{point});
    const auto& w = brep.line(well);
    EXPECT_EQ(ids_of(brep.embedding_blocks(w)), std::vector<uuid>{block});
    EXPECT_EQ(ids_of(brep.embedding_surfaces(w)), std::vector<uuid>{fault});
    EXPECT_EQ(ids_of(brep.embedding_blocks(f)), std::vector<uuid>{block});
    const auto& p = brep.corner(point);
    EXPECT_EQ(ids_of(brep.embedding_surfaces(p)), std::vector<uuid>{fault});
    EXPECT_EQ(ids_of(brep.embedding_blocks(p)), std::vector<uuid>{block});
    EXPECT_TRUE(brep.is_internal(well, block));
    // is_internal takes the internal component first and the embedding component second; the
    // reverse order is false.
    EXPECT_FALSE(brep.is_internal(block, well));
    // Internal relations are not boundaries.
    EXPECT_TRUE(brep.incidences(w).empty());
    // The internal surface is not added to the block's six boundary surfaces.
    EXPECT_EQ(brep.boundaries(b).size(), 6u);
}

TEST(BRepTest, RemovingAComponentRemovesItsRelationsAndLinks) {
    auto model = test::box_model(1);
    auto& brep = model.brep;
    BRepBuilder builder{brep};
    const auto removed = model.lines[0];
    // The corners and surfaces are read before removal, because the line can no longer be looked
    // up afterwards.
    const auto corners = ids_of(brep.boundaries(brep.line(removed)));
    const auto surfaces = ids_of(brep.incidences(brep.line(removed)));
    builder.remove_line(removed);
    EXPECT_EQ(brep.nb_lines(), 11u);
    EXPECT_FALSE(brep.has_line(removed));
    EXPECT_FALSE(brep.has_component(removed));
    for (const auto& corner : corners) {
        // Each end corner of the removed line goes from three incident lines to two.
        EXPECT_EQ(brep.incidences(brep.corner(corner)).size(), 2u);
    }
    for (const auto& surface : surfaces) {
        // Each of the two faces that were bounded by the removed line goes from four boundary
        // lines to three.
        EXPECT_EQ(brep.boundaries(brep.surface(surface)).size(), 3u);
    }
    // No unique vertex may still map to a mesh vertex of the removed line.
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        for (const auto& cmv : brep.component_mesh_vertices(u)) {
            EXPECT_NE(cmv.component_id.id(), removed);
        }
    }
    // The other lines keep their order.
    EXPECT_EQ(ids_of(brep.lines()),
              std::vector<uuid>(model.lines.begin() + 1, model.lines.end()));
    // Only the boundary relation is removed, not the surface. The block drops from 6 boundaries to
    // 5, and the surface is left with no incident block.
    builder.remove_relationship(model.surfaces[0], model.blocks[0]);
    EXPECT_EQ(brep.boundaries(brep.block(model.blocks[0])).size(), 5u);
    EXPECT_TRUE(brep.incidences(brep.surface(model.surfaces[0])).empty());
}

// Starts from an empty BRep. Components added without a mesh type get the default for their kind,
// which is TetrahedralSolid3D for blocks and PointSet3D for corners.
TEST(BRepTest, NamesAndMeshTypes) {
    BRep brep;
    BRepBuilder builder{brep};
    const auto corner = builder.add_corner();
    const auto polygonal = builder.add_surface("PolygonalSurface3D");
    const auto hybrid = builder.add_block("HybridSolid3D");
    const auto tetrahedral = builder.add_block();
    builder.set_corner_name(corner, "top");
    // set_component_name works on a bare uuid, without naming the component kind.
    builder.set_component_name(hybrid, "reservoir");
    EXPECT_EQ(brep.corner(corner).name(), "top");
    EXPECT_EQ(brep.component_name(hybrid), "reservoir");
    EXPECT_EQ(brep.surface(polygonal).name(), "");
    EXPECT_EQ(brep.surface(polygonal).mesh_type(), "PolygonalSurface3D");
    EXPECT_EQ(brep.block(hybrid).mesh_type(), "HybridSolid3D");
    EXPECT_EQ(brep.block(tetrahedral).mesh_type(), "TetrahedralSolid3D");
    EXPECT_EQ(brep.corner(corner).mesh_type(), "PointSet3D");
    // component_id pairs the kind name with the uuid.
    EXPECT_EQ(brep.component_id(hybrid),
              ComponentID(ComponentType{"Block"}, hybrid));
    EXPECT_EQ(Corner3D::component_type_static().get(), "Corner");
    EXPECT_EQ(Line3D::component_type_static().get(), "Line");
    EXPECT_EQ(Surface3D::component_type_static().get(), "Surface");
    EXPECT_EQ(Block3D::component_type_static().get(), "Block");
    // A moved model keeps everything.
    BRep moved{std::move(brep)};
    EXPECT_EQ(moved.nb_blocks(), 2u);
    EXPECT_EQ(moved.corner(corner).name(), "top");
}

// One bad call per case: name labels the test, call performs the call on the model, and message is
// the expected start of the error text.
struct BadCallCase {
    std::string name;
    std::function<void(BRep&, const test::TestModel&)> call;
    std::string message;
};
// Lets gtest print a failing case by its name and not as raw bytes.
void PrintTo(const BadCallCase& c, std::ostream* os) { *os << c.name; }
class BRepBadCallTest : public ::testing::TestWithParam<BadCallCase> {};

// Each case builds a fresh single-cube model, so calls that add or remove components cannot affect
// other cases.
TEST_P(BRepBadCallTest, ThrowsAClearMessage) {
    auto model = test::box_model(1);
    const auto& c = GetParam();
    // Several expected messages stop before ids or other details, so only the leading part of the
    // error is matched.
    test::expect_error_start([&] { c.call(model.brep, model); }, c.message);
}

// Shared by the cases as a uuid that names no component in the model; its string form appears in
// the unknown-corner message.
const uuid UNKNOWN{};

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BRepBadCallTest, ::testing::Values(
    BadCallCase{"unknown_corner",
        [](BRep& b, const test::TestModel&) { b.corner(UNKNOWN); },
        "[BRep::corner] Unknown corner " + UNKNOWN.string()},
    BadCallCase{"line_id_as_surface",
        [](BRep& b, const test::TestModel& m) { b.surface(m.lines[0]); },
        "[BRep::surface] Unknown surface"},
    BadCallCase{"unknown_block",
        [](BRep& b, const test::TestModel&) { b.block(UNKNOWN); },
        "[BRep::block] Unknown block"},
    BadCallCase{"unknown_line",
        [](BRep& b, const test::TestModel&) { b.line(UNKNOWN); },
        "[BRep::line] Unknown line"},
    BadCallCase{"unknown_mesh",
        [](BRep& b, const test::TestModel&) { b.component_mesh(UNKNOWN); },
        "[BRep::component_mesh] Unknown component"},
    BadCallCase{"unknown_relation_count",
        [](BRep& b, const test::TestModel&) { b.nb_boundaries(UNKNOWN); },
        "[BRep::nb_boundaries] Unknown component"},
    BadCallCase{"unknown_unique_vertex",
        [](BRep& b, const test::TestModel&) { b.component_mesh_vertices(8); },
        "[VertexIdentifier::component_mesh_vertices] Unique vertex 8 does not exist"},
    BadCallCase{"unregistered_component_vertex",
        [](BRep& b, const test::TestModel&) {
            // The lookup uses a Line component id that was never registered, at vertex 0.
            b.unique_vertex({ComponentID{ComponentType{"Line"}, UNKNOWN}, 0});
        },
        "[VertexIdentifier::unique_vertex] Component"},
    BadCallCase{"boundary_of_wrong_kinds",
        [](BRep& b, const test::TestModel& m) {
            // Two line ids are given where a corner and a line are expected; the error names the
            // corner, so the first argument is checked first.
            BRepBuilder{b}.add_corner_line_boundary_relationship(m.lines[0], m.lines[1]);
        },
        "[BRepBuilder::add_corner_line_boundary_relationship] Unknown corner"},
    BadCallCase{"internal_of_unknown",
        [](BRep& b, const test::TestModel& m) {
            BRepBuilder{b}.add_line_block_internal_relationship(m.lines[0], UNKNOWN);
        },
        "[BRepBuilder::add_line_block_internal_relationship] Unknown block"},
    BadCallCase{"remove_unknown_surface",
        [](BRep& b, const test::TestModel&) { BRepBuilder{b}.remove_surface(UNKNOWN); },
        "[BRepBuilder::remove_surface] Unknown surface"},
    BadCallCase{"surface_mesh_type",
        [](BRep& b, const test::TestModel&) { BRepBuilder{b}.add_surface("TetrahedralSolid3D"); },
        "[BRepBuilder::add_component] A surface cannot be meshed by a 'TetrahedralSolid3D'"},
    BadCallCase{"block_mesh_type",
        [](BRep& b, const test::TestModel&) { BRepBuilder{b}.add_block("Mystery"); },
        "[BRepBuilder::add_component] A block cannot be meshed by a 'Mystery'"},
    BadCallCase{"id_in_use",
        [](BRep& b, const test::TestModel& m) {
            // Reuses a block's uuid under the Corner kind; ids must be unique across all component
            // kinds.
            BRepBuilder{b}.add_component(ComponentID{ComponentType{"Corner"}, m.blocks[0]}, "PointSet3D");
        },
        "[BRepBuilder::add_component] Component"},
    BadCallCase{"null_mesh",
        [](BRep& b, const test::TestModel& m) {
            // A null mesh is rejected before the block's mesh is replaced.
            BRepBuilder{b}.update_block_mesh(m.blocks[0], nullptr);
        },
        "[BRepBuilder::update_block_mesh] No mesh given"},
    BadCallCase{"vertex_beyond_mesh",
        [](BRep& b, const test::TestModel& m) {
            // A corner mesh has one vertex (index 0), so index 1 is past its end.
            BRepBuilder{b}.set_unique_vertex({b.component_id(m.corners[0]), 1}, 0);
        },
        "[BRepBuilder::set_unique_vertex] The mesh of"},
    BadCallCase{"unique_vertex_beyond_count",
        [](BRep& b, const test::TestModel& m) {
            // The model has 8 unique vertices, indices 0 to 7, so 8 is the first index that does
            // not exist.
            BRepBuilder{b}.set_unique_vertex({b.component_id(m.corners[0]), 0}, 8);
        },
        "[VertexIdentifier::set_unique_vertex] Unique vertex 8 does not exist"},
    BadCallCase{"point_of_empty_unique_vertex",
        [](BRep& b, const test::TestModel&) {
            // The new unique vertex gets index 8 after the existing 0 to 7, and no mesh vertex is
            // mapped to it, so point has nothing to read.
            b.point(BRepBuilder{b}.create_unique_vertex());
        },
        "[BRep::point] Unique vertex 8 has no component mesh vertex"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
