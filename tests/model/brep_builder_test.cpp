// SPDX-License-Identifier: MIT
// BRepBuilder::copy_brep: the copy has every component, relationship, mesh,
// attribute and unique vertex of the model, and shares nothing with it.
#include "quarn/model/builder/brep_builder.hpp"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <quarn/mesh/io/native_content.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>

#include "error_expectations.hpp"
#include "model/helpers.hpp"

namespace quarn {
namespace {

template <typename Range>
std::vector<uuid> ids_of(const Range& range) {
    // Ids are kept in range order, so comparing two results checks order as well as content.
    std::vector<uuid> ids;
    for (const auto& component : range) {
        ids.push_back(component.id());
    }
    return ids;
}

double pressure(const BRep& brep, const uuid& block, index_t vertex) {
    // Reads the "pressure" vertex attribute of one block's mesh. The attribute is expected to
    // exist there.
    return brep.block(block)
        .mesh()
        .vertex_attribute_manager()
        .find_attribute<double>("pressure")
        ->value(vertex);
}

/// Same components in the same order with the same names and meshes (byte
/// for byte in the native content, attributes included), the same
/// relationship lists both ways, the same unique vertices.
void expect_same_model(const BRep& a, const BRep& b) {
    // These are ASSERTs so that the lookups by id below only run once both models list the same
    // ids.
    ASSERT_EQ(ids_of(a.corners()), ids_of(b.corners()));
    ASSERT_EQ(ids_of(a.lines()), ids_of(b.lines()));
    ASSERT_EQ(ids_of(a.surfaces()), ids_of(b.surfaces()));
    ASSERT_EQ(ids_of(a.blocks()), ids_of(b.blocks()));
    for (const auto& corner : a.corners()) {
        // Looking up b's component by a's id relies on the copy keeping component ids.
        const auto& other = b.corner(corner.id());
        EXPECT_EQ(other.name(), corner.name());
        EXPECT_EQ(ids_of(b.incidences(other)), ids_of(a.incidences(corner)));
        EXPECT_EQ(ids_of(b.embedding_surfaces(other)),
                  ids_of(a.embedding_surfaces(corner)));
        EXPECT_EQ(ids_of(b.embedding_blocks(other)),
                  ids_of(a.embedding_blocks(corner)));
    }
    for (const auto& line : a.lines()) {
        const auto& other = b.line(line.id());
        EXPECT_EQ(other.name(), line.name());
        EXPECT_EQ(ids_of(b.boundaries(other)), ids_of(a.boundaries(line)));
        EXPECT_EQ(ids_of(b.incidences(other)), ids_of(a.incidences(line)));
        EXPECT_EQ(ids_of(b.embedding_surfaces(other)),
                  ids_of(a.embedding_surfaces(line)));
        EXPECT_EQ(ids_of(b.embedding_blocks(other)),
                  ids_of(a.embedding_blocks(line)));
    }
    for (const auto& surface : a.surfaces()) {
        const auto& other = b.surface(surface.id());
        EXPECT_EQ(other.name(), surface.name());
        EXPECT_EQ(other.mesh_type(), surface.mesh_type());
        EXPECT_EQ(ids_of(b.boundaries(other)), ids_of(a.boundaries(surface)));
        EXPECT_EQ(ids_of(b.incidences(other)), ids_of(a.incidences(surface)));
        EXPECT_EQ(ids_of(b.internal_lines(other)),
                  ids_of(a.internal_lines(surface)));
        EXPECT_EQ(ids_of(b.internal_corners(other)),
                  ids_of(a.internal_corners(surface)));
        EXPECT_EQ(ids_of(b.embedding_blocks(other)),
                  ids_of(a.embedding_blocks(surface)));
    }
    for (const auto& block : a.blocks()) {
        const auto& other = b.block(block.id());
        EXPECT_EQ(other.name(), block.name());
        EXPECT_EQ(other.mesh_type(), block.mesh_type());
        EXPECT_EQ(ids_of(b.boundaries(other)), ids_of(a.boundaries(block)));
        EXPECT_EQ(ids_of(b.internal_lines(other)),
                  ids_of(a.internal_lines(block)));
        EXPECT_EQ(ids_of(b.internal_surfaces(other)),
                  ids_of(a.internal_surfaces(block)));
        EXPECT_EQ(ids_of(b.internal_corners(other)),
                  ids_of(a.internal_corners(block)));
    }
    for (const auto& corner : a.corners()) {
        // Meshes are compared through their native content strings, so geometry and attributes
        // have to match.
        EXPECT_EQ(save_mesh_native_content(b.component_mesh(corner.id())),
                  save_mesh_native_content(corner.mesh()));
    }
    for (const auto& line : a.lines()) {
        EXPECT_EQ(save_mesh_native_content(b.component_mesh(line.id())),
                  save_mesh_native_content(line.mesh()));
    }
    for (const auto& surface : a.surfaces()) {
        EXPECT_EQ(save_mesh_native_content(b.component_mesh(surface.id())),
                  save_mesh_native_content(surface.mesh()));
    }
    for (const auto& block : a.blocks()) {
        EXPECT_EQ(save_mesh_native_content(b.component_mesh(block.id())),
                  save_mesh_native_content(block.mesh()));
    }
    // Each unique vertex must map to the same list of component mesh vertices in both models.
    ASSERT_EQ(b.nb_unique_vertices(), a.nb_unique_vertices());
    for (index_t u = 0; u < a.nb_unique_vertices(); ++u) {
        EXPECT_EQ(b.component_mesh_vertices(u), a.component_mesh_vertices(u));
    }
}

/// The native content of every component mesh, in model order.
std::vector<std::string> mesh_contents(const BRep& brep) {
    // Contents are collected in the order corners, lines, surfaces, blocks. This gives a snapshot
    // that can be compared before and after edits.
    std::vector<std::string> contents;
    for (const auto& corner : brep.corners()) {
        contents.push_back(save_mesh_native_content(corner.mesh()));
    }
    for (const auto& line : brep.lines()) {
        contents.push_back(save_mesh_native_content(line.mesh()));
    }
    for (const auto& surface : brep.surfaces()) {
        contents.push_back(save_mesh_native_content(surface.mesh()));
    }
    for (const auto& block : brep.blocks()) {
        contents.push_back(save_mesh_native_content(block.mesh()));
    }
    return contents;
}

TEST(BRepBuilderCopyTest, CopyHasEverythingOfTheModel) {
    const auto model = test::rich_model();
    BRep copy;
    BRepBuilder{copy}.copy_brep(model.brep);
    expect_same_model(model.brep, copy);
    // The attribute value set on block 1's vertex 3 in the model is found in the copy.
    EXPECT_EQ(pressure(copy, model.blocks[1], 3), 42.5);
    EXPECT_EQ(copy.block(model.blocks[0]).mesh().nb_polyhedra(), 6u);
}

TEST(BRepBuilderCopyTest, CopyOfAConformalModelIsConformal) {
    const auto model = test::box_model(2);
    // The copy is only expected to be conformal if the model is conformal to start with.
    ASSERT_TRUE(brep_conformity_report(model.brep).is_conformal());
    BRep copy;
    BRepBuilder{copy}.copy_brep(model.brep);
    expect_same_model(model.brep, copy);
    EXPECT_TRUE(brep_conformity_report(copy).is_conformal());
}

TEST(BRepBuilderCopyTest, EmptyModelGivesAnEmptyCopy) {
    const BRep empty;
    BRep copy;
    // Copying an empty model gives no components and no unique vertices.
    BRepBuilder{copy}.copy_brep(empty);
    EXPECT_EQ(copy.nb_components(), 0u);
    EXPECT_EQ(copy.nb_unique_vertices(), 0u);
}

TEST(BRepBuilderCopyTest, EditingTheCopyLeavesTheModelAlone) {
    const auto model = test::rich_model();
    // Snapshot taken before the copy is edited, to prove the model's meshes stay unchanged.
    const auto contents = mesh_contents(model.brep);
    BRep copy;
    BRepBuilder builder{copy};
    builder.copy_brep(model.brep);

    const auto moved = Point<3>{{10., 20., 30.}};
    // Moves unique vertex 0 in the copy only; the model must keep its original point.
    builder.set_point(0, moved);
    auto copied_pressure =
        copy.block(model.blocks[1])
            .mesh()
            .vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("pressure",
                                                                 0.);
    copied_pressure->set_value(3, -1.);
    // Removing a surface from the copy must not touch the model's surface or its single incidence.
    builder.remove_surface(model.surfaces[0]);
    // Deletes all 6 polyhedra of the copied block; the model's block keeps its 6.
    builder.block_mesh_builder(model.blocks[0])
        ->delete_polyhedra(std::vector<bool>(6, true));

    EXPECT_EQ(copy.point(0), moved);
    EXPECT_NE(model.brep.point(0), moved);
    EXPECT_EQ(model.brep.point(0), model.points[0]);
    EXPECT_EQ(pressure(model.brep, model.blocks[1], 3), 42.5);
    EXPECT_TRUE(model.brep.has_surface(model.surfaces[0]));
    EXPECT_EQ(model.brep.nb_incidences(model.surfaces[0]), 1u);
    EXPECT_EQ(model.brep.block(model.blocks[0]).mesh().nb_polyhedra(), 6u);
    // Byte-for-byte, every mesh of the model matches the snapshot taken before the edits.
    EXPECT_EQ(mesh_contents(model.brep), contents);
}

TEST(BRepBuilderCopyTest, CopyOutlivesTheModel) {
    // The copy is declared outside the scope and the model inside it. The model is destroyed
    // before the checks, so the copy must hold no references into it.
    BRep copy;
    {
        const auto model = test::box_model(2);
        BRepBuilder{copy}.copy_brep(model.brep);
    }
    EXPECT_EQ(copy.nb_blocks(), 2u);
    EXPECT_EQ(copy.point(0), (Point<3>{{0., 0., 0.}}));
    EXPECT_TRUE(brep_conformity_report(copy).is_conformal());
}

struct CopyIntoCase {
    // Used both as the test name and by PrintTo.
    std::string name;
    /// Makes the model to copy into; gets the source.
    std::function<void(BRep& target, BRep& source)> call;
    // Start of the error message expected from this case.
    std::string message;
};
// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const CopyIntoCase& c, std::ostream* os) { *os << c.name; }
class BRepBuilderCopyIntoTest : public ::testing::TestWithParam<CopyIntoCase> {
};

TEST_P(BRepBuilderCopyIntoTest, IsRefusedUnlessTheModelIsEmpty) {
    auto model = test::box_model(1);
    BRep target;
    const auto& c = GetParam();
    test::expect_error_start([&] { c.call(target, model.brep); }, c.message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BRepBuilderCopyIntoTest, ::testing::Values(
    CopyIntoCase{"model_with_a_component",
        [](BRep& target, BRep& source) {
            BRepBuilder builder{target};
            // A single corner makes the target non-empty; the message reports the counts.
            builder.add_corner();
            builder.copy_brep(source);
        },
        "[BRepBuilder::copy_brep] The model to copy into must be empty (components: 1, unique vertices: 0)"},
    CopyIntoCase{"model_with_a_unique_vertex",
        [](BRep& target, BRep& source) {
            BRepBuilder builder{target};
            // A unique vertex alone also counts as content and blocks the copy.
            builder.create_unique_vertex();
            builder.copy_brep(source);
        },
        "[BRepBuilder::copy_brep] The model to copy into must be empty (components: 0, unique vertices: 1)"},
    CopyIntoCase{"itself",
        [](BRep&, BRep& source) { BRepBuilder{source}.copy_brep(source); },
        "[BRepBuilder::copy_brep] A model cannot be copied into itself"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn

namespace quarn {
namespace {

/// The ids of a range, each replaced by its copy.
template <typename Range>
std::vector<uuid> mapped_ids(const Range& range,
                             const ModelCopyMapping& mapping) {
    std::vector<uuid> ids;
    for (const auto& component : range) {
        // The mapping is looked up by the component's type, then in2out turns an input id into the
        // id of its copy.
        ids.push_back(mapping.at(component.component_type_static())
                          .in2out(component.id()));
    }
    return ids;
}

TEST(BRepBuilderCopyTest, RelationshipsFollowTheComponentCopies) {
    const auto model = test::rich_model();
    const auto& input = model.brep;
    BRep copy;
    BRepBuilder builder{copy};
    // The copy is done in two steps. copy_components makes the components and returns the mapping,
    // then copy_relationships uses that mapping to rebuild the links between the copies.
    const auto mapping = builder.copy_components(input);
    builder.copy_relationships(input, mapping);
    const auto copy_of = [&](const auto& component) -> const uuid& {
        return mapping.at(component.component_type_static())
            .in2out(component.id());
    };
    for (const auto& line : input.lines()) {
        const auto& other = copy.line(copy_of(line));
        // The copy's relationships must be the input's relationships with each id translated, in
        // the same order.
        EXPECT_EQ(ids_of(copy.boundaries(other)),
                  mapped_ids(input.boundaries(line), mapping));
        EXPECT_EQ(ids_of(copy.embedding_surfaces(other)),
                  mapped_ids(input.embedding_surfaces(line), mapping));
    }
    for (const auto& surface : input.surfaces()) {
        const auto& other = copy.surface(copy_of(surface));
        EXPECT_EQ(ids_of(copy.boundaries(other)),
                  mapped_ids(input.boundaries(surface), mapping));
        EXPECT_EQ(ids_of(copy.internal_corners(other)),
                  mapped_ids(input.internal_corners(surface), mapping));
    }
    for (const auto& block : input.blocks()) {
        const auto& other = copy.block(copy_of(block));
        EXPECT_EQ(ids_of(copy.boundaries(other)),
                  mapped_ids(input.boundaries(block), mapping));
        EXPECT_EQ(ids_of(copy.internal_lines(other)),
                  mapped_ids(input.internal_lines(block), mapping));
        EXPECT_EQ(ids_of(copy.internal_surfaces(other)),
                  mapped_ids(input.internal_surfaces(block), mapping));
        EXPECT_EQ(ids_of(copy.internal_corners(other)),
                  mapped_ids(input.internal_corners(block), mapping));
    }
}

TEST(BRepBuilderCopyTest, RelationshipsNeedACopyOfEveryComponent) {
    const auto model = test::rich_model();
    BRep copy;
    BRepBuilder builder{copy};
    auto mapping = builder.copy_components(model.brep);
    // Erasing the first block's entry leaves one component without a copy. copy_relationships then
    // refuses, naming the missing type.
    mapping.at(Block3D::component_type_static())
        .erase_in(model.brep.blocks().begin()->id());
    test::expect_error_start(
        [&] { builder.copy_relationships(model.brep, mapping); },
        "[BRepBuilder::copy_relationships] The mapping has no copy of Block");
}

}  // namespace
}  // namespace quarn
