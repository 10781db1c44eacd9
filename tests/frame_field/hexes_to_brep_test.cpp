// SPDX-License-Identifier: MIT
// Tests of the hexahedral model built from hand-made hexahedra sets on the
// unit cube and the two boxes: components, snapping, mappings, orientation.
#include "quarn/numerics/frame_field/internal/hexes_to_brep.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/parallel.hpp>
#include <quarn/geometry/distance.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/mesh/builder/polygonal_surface_builder.hpp>
#include <quarn/mesh/builder/triangulated_surface_builder.hpp>
#include <quarn/mesh/polygonal_surface.hpp>
#include <quarn/mesh/triangulated_surface.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/builder/brep_builder.hpp>

#include "error_expectations.hpp"
#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

using internal::HexahedraSet;
using internal::HexesToBRep;
using Result = FrameFieldParameterization::ExtractedElements;

// Component type tags used as keys of the result's components_mapping.
const ComponentType CORNER = Corner3D::component_type_static();
const ComponentType LINE = Line3D::component_type_static();
const ComponentType SURFACE = Surface3D::component_type_static();
const ComponentType BLOCK = Block3D::component_type_static();

Point<3> p(double x, double y, double z) { return Point<3>{{x, y, z}}; }

/// The same length everywhere and in every direction.
class ConstantMetric : public Metric<3> {
public:
    double direction_length(const Point<3>& /*point*/,
                            const Vector<3>& /*direction*/) const override {
        // Every direction gets length 0.25, whatever the point and direction.
        return 0.25;
    }
};

/// A sample model's frame field with frames of length 0.25, and the
/// tolerance frame the extraction derives from it (lengths 0.05).
struct Sample {
    test::SampleField sample;
    // Starts empty; make_sample fills it, and some tests overwrite it with their own frame.
    Frame<3> tolerance;

    const FrameField& field() const { return *sample.field; }
    const BRep& input() const { return *sample.brep; }
};

Sample make_sample(const std::string& name) {
    Sample result{test::sample_field(name), {}};
    // With the constant metric, the field's frames all get lengths 0.25.
    result.sample.field->apply_metric(ConstantMetric{});
    // Frame 0 scaled by 0.2 gives lengths 0.25 x 0.2 = 0.05.
    result.tolerance = result.sample.field->frame(0).rescale(0.2);
    return result;
}

/// The input block whose mesh's box centre has the smallest (first) or
/// largest x.
uuid block_at(const BRep& brep, bool is_left) {
    std::optional<uuid> best;
    double best_x{0.};
    for (const Block3D& block : brep.blocks()) {
        // Compares the x of each block mesh's bounding-box centre.
        const auto x = block.mesh().bounding_box().center().value(0);
        // The first block always sets best. After that, a strictly smaller or larger x replaces
        // it, so on a tie the earlier block wins.
        if (!best || (is_left ? x < best_x : x > best_x)) {
            best = block.id();
            best_x = x;
        }
    }
    return *best;
}

/// A grid of cubes of side h from the origin, nx by ny by nz, with shared
/// vertices, vertex (i, j, k) at index i + (nx + 1) (j + (ny + 1) k) and
/// hexahedra in the set's vertex order. Each cube goes to the block that
/// block_of gives for its centre. With jitter, every vertex moves by a fixed
/// pseudo-random offset of at most 0.015 per coordinate.
struct Grid {
    index_t nx;
    index_t ny;
    index_t nz;
    double h;
    // Whether grid_set moves each vertex by its fixed pseudo-random offset.
    bool is_jittered;
};

HexahedraSet grid_set(const Grid& grid,
                      const std::function<uuid(const Point<3>&)>& block_of) {
    HexahedraSet set;
    set.mesh = HybridSolid<3>::create();
    const auto builder = HybridSolidBuilder<3>::create(*set.mesh);
    // For nx = ny = 2, vertex (1, 1, 1) gets 1 + 3 (1 + 3 x 1) = 13.
    const auto index = [&grid](index_t i, index_t j, index_t k) {
        return i + (grid.nx + 1) * (j + (grid.ny + 1) * k);
    };
    // Points are created with i fastest, then j, then k, so each point's index is index(i, j, k).
    // The hexahedra below rely on that.
    for (index_t k = 0; k <= grid.nz; ++k) {
        for (index_t j = 0; j <= grid.ny; ++j) {
            for (index_t i = 0; i <= grid.nx; ++i) {
                auto point = p(i * grid.h, j * grid.h, k * grid.h);
                if (grid.is_jittered) {
                    const auto v = index(i, j, k);
                    for (local_index_t d = 0; d < 3; ++d) {
                        point.set_value(
                            d, point.value(d) +
                                   0.015 * std::sin(12.9898 * v + 78.233 * d));
                    }
                }
                builder->create_point(point);
            }
        }
    }
    index_t h{0};
    for (index_t k = 0; k < grid.nz; ++k) {
        for (index_t j = 0; j < grid.ny; ++j) {
            for (index_t i = 0; i < grid.nx; ++i) {
                // The bottom face goes (i, j), (i+1, j), (i+1, j+1), (i, j+1) counter-clockwise
                // seen from +z, then the same four at k + 1, in the set's vertex order.
                builder->create_hexahedron(
                    {index(i, j, k), index(i + 1, j, k), index(i + 1, j + 1, k),
                     index(i, j + 1, k), index(i, j, k + 1),
                     index(i + 1, j, k + 1), index(i + 1, j + 1, k + 1),
                     index(i, j + 1, k + 1)});
                // h counts the hexahedra in creation order, matching their mesh indices. The block
                // is chosen from the unjittered cell centre.
                set.relations.record(
                    h++, block_of(p((i + 0.5) * grid.h, (j + 0.5) * grid.h,
                                    (k + 0.5) * grid.h)));
            }
        }
    }
    return set;
}

Result build(const Sample& sample, const HexahedraSet& set) {
    // The calls must come in this order: blocks, boundaries, result. The order tests show the
    // other orders throw.
    HexesToBRep converter{sample.field(), sample.tolerance};
    converter.build_blocks(set);
    converter.build_boundaries();
    // take_result can be called once only; a second call throws.
    return converter.take_result();
}

/// Gives the new model the input's relationships, so that the conformity
/// check also compares corners with lines, lines with surfaces and surfaces
/// with blocks.
void add_input_relationships(const BRep& input, Result& result) {
    BRepBuilder builder{result.brep};
    // Maps an input id to the new one. at throws if the type has no mapping, and in2out presumably
    // does the same for an unmapped id.
    const auto to = [&result](const ComponentType& type, const uuid& id) {
        // Every input relationship goes through the mapping, so the conformity report can compare
        // new components that the input relates.
        return result.components_mapping.at(type).in2out(id);
    };
    for (const Line3D& line : input.lines()) {
        for (const Corner3D& corner : input.boundaries(line)) {
            builder.add_corner_line_boundary_relationship(
                to(CORNER, corner.id()), to(LINE, line.id()));
        }
    }
    for (const Surface3D& surface : input.surfaces()) {
        const auto id = to(SURFACE, surface.id());
        for (const Line3D& line : input.boundaries(surface)) {
            builder.add_line_surface_boundary_relationship(to(LINE, line.id()),
                                                           id);
        }
        for (const Line3D& line : input.internal_lines(surface)) {
            builder.add_line_surface_internal_relationship(to(LINE, line.id()),
                                                           id);
        }
    }
    for (const Block3D& block : input.blocks()) {
        const auto id = to(BLOCK, block.id());
        for (const Surface3D& surface : input.boundaries(block)) {
            builder.add_surface_block_boundary_relationship(
                to(SURFACE, surface.id()), id);
        }
    }
}

template <typename Range>
void expect_bijective(const Range& input_range,
                      const BRep& brep,
                      const Result& result,
                      const ComponentType& type) {
    const auto& mapping = result.components_mapping.at(type);
    // The mapping must have exactly one entry per input component of this type, with no extra.
    EXPECT_EQ(mapping.size(), input_range.size()) << type;
    for (const auto& component : input_range) {
        ASSERT_TRUE(mapping.has_mapping_input(component.id())) << type;
        const auto& id = mapping.in2out(component.id());
        EXPECT_TRUE(brep.has_component(id)) << type;
        EXPECT_EQ(brep.component_id(id).type(), type);
        // Checks that out2in maps back to the same input id, so the mapping is one to one.
        EXPECT_EQ(mapping.out2in(id), component.id());
    }
}

double distance_to_segment(const Point<3>& point,
                           const EdgedCurve<3>& mesh,
                           index_t edge) {
    const auto ends = mesh.edge_vertices(edge);
    // Only the distance is kept from the returned tuple.
    return std::get<0>(point_segment_distance(
        point, Segment<3>{mesh.point(ends[0]), mesh.point(ends[1])}));
}

double distance_to_triangle(const Point<3>& point,
                            const SurfaceMesh<3>& mesh,
                            index_t triangle) {
    const auto corners = mesh.polygon_vertices(triangle);
    return std::get<0>(point_triangle_distance(
        point, Triangle<3>{mesh.point(corners[0]), mesh.point(corners[1]),
                           mesh.point(corners[2])}));
}

double distance_to_tetrahedron(const Point<3>& point,
                               const SolidMesh<3>& mesh,
                               index_t tetrahedron) {
    // Builds the tetrahedron from the points that mesh.tetrahedron returns for the element.
    const auto corners = mesh.tetrahedron(tetrahedron);
    return std::get<0>(point_tetrahedron_distance(
        point, Tetrahedron{corners[0], corners[1], corners[2], corners[3]}));
}

/// Checks one kind's mappings: both directions agree, and every vertex lies
/// within 1e-9 of each element it names (by `distance`). Vertices that
/// `needs_mapping` selects must have an entry; `is_checked` chooses which
/// vertices are measured.
template <typename Range, typename Distance>
void expect_mappings(
    const Range& input_range,
    const Result& result,
    const ComponentType& type,
    const absl::flat_hash_map<uuid, VertexElementMapping>& mappings,
    const std::function<bool(index_t)>& needs_mapping,
    const std::function<bool(index_t)>& is_checked,
    const Distance& distance) {
    const auto& brep = result.brep;
    for (const auto& input_component : input_range) {
        const auto& id =
            result.components_mapping.at(type).in2out(input_component.id());
        // Every new component of this type must have a vertex mapping, even an empty one.
        ASSERT_TRUE(mappings.contains(id)) << type;
        const auto& mapping = mappings.at(id);
        const auto& mesh = brep.component_mesh(id);
        const ComponentID component{type, id};
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            // The unique vertex is what needs_mapping and is_checked take, and what gives the
            // point, so the measures see the model's shared position.
            const auto unique = brep.unique_vertex({component, v});
            const auto entry = mapping.vertex_to_elements.find(v);
            if (needs_mapping(unique)) {
                EXPECT_NE(entry, mapping.vertex_to_elements.end())
                    << type << " vertex " << v << " has no mapping";
            }
            // Vertices that have no entry are allowed when needs_mapping does not ask for one, and
            // are skipped.
            if (entry == mapping.vertex_to_elements.end()) {
                continue;
            }
            EXPECT_FALSE(entry->second.empty());
            for (const auto element : entry->second) {
                const auto& back = mapping.element_to_vertices.at(element);
                // The reverse map of the element must list the vertex back.
                EXPECT_NE(std::find(back.begin(), back.end(), v), back.end());
                if (is_checked(unique)) {
                    // The vertex must lie on the named input element, within 1e-9, as measured by
                    // the given distance.
                    EXPECT_LT(
                        distance(brep.point(unique), input_component, element),
                        1e-9)
                        << type << " vertex " << v << " element " << element;
                }
            }
        }
    }
}

/// What every result must satisfy: the input's components one to one,
/// conformal (also with the input's relationships), each kind's mapping
/// naming elements its vertices lie on, corners on the input corners, lines
/// as chains of edges, quadrangles turned like the input triangles.
/// `block_vertices_stay` says whether block vertices were not moved by the
/// boundary (so lie in the tetrahedra they were snapped into).
void expect_valid_result(const BRep& input,
                         Result& result,
                         bool block_vertices_stay) {
    const auto& brep = result.brep;
    EXPECT_EQ(brep.nb_corners(), input.nb_corners());
    EXPECT_EQ(brep.nb_lines(), input.nb_lines());
    EXPECT_EQ(brep.nb_surfaces(), input.nb_surfaces());
    EXPECT_EQ(brep.nb_blocks(), input.nb_blocks());
    expect_bijective(input.corners(), brep, result, CORNER);
    expect_bijective(input.lines(), brep, result, LINE);
    expect_bijective(input.surfaces(), brep, result, SURFACE);
    expect_bijective(input.blocks(), brep, result, BLOCK);
    // One vertex mapping per new component of each kind.
    EXPECT_EQ(result.lines_mappings.size(), brep.nb_lines());
    EXPECT_EQ(result.surfaces_mappings.size(), brep.nb_surfaces());
    EXPECT_EQ(result.blocks_mappings.size(), brep.nb_blocks());

    const auto always = [](index_t) { return true; };
    // Selects unique vertices that have no mesh vertex in a component of the given type.
    const auto not_on = [&brep](const ComponentType& type) {
        return [&brep, type](index_t unique) {
            return !brep.has_component_mesh_vertices(unique, type);
        };
    };
    // Line vertices not on a corner must map to input edges.
    expect_mappings(
        input.lines(), result, LINE, result.lines_mappings, not_on(CORNER),
        always, [](const Point<3>& point, const Line3D& line, index_t edge) {
            return distance_to_segment(point, line.mesh(), edge);
        });
    // Surface vertices not on a line must map to input triangles.
    expect_mappings(
        input.surfaces(), result, SURFACE, result.surfaces_mappings,
        not_on(LINE), always,
        [](const Point<3>& point, const Surface3D& surface, index_t triangle) {
            return distance_to_triangle(point, surface.mesh(), triangle);
        });
    // Every block vertex needs a mapping. The distance is checked for all of them only when
    // block_vertices_stay; otherwise only for those not on a surface, since surface vertices may
    // have been moved.
    expect_mappings(
        input.blocks(), result, BLOCK, result.blocks_mappings, always,
        block_vertices_stay ? std::function<bool(index_t)>{always}
                            : std::function<bool(index_t)>{not_on(SURFACE)},
        [](const Point<3>& point, const Block3D& block, index_t tetrahedron) {
            return distance_to_tetrahedron(point, block.mesh(), tetrahedron);
        });

    for (const Corner3D& corner : input.corners()) {
        const auto& mesh =
            brep.corner(
                    result.components_mapping.at(CORNER).in2out(corner.id()))
                .mesh();
        ASSERT_EQ(mesh.nb_vertices(), 1u);
        // Each new corner is the input corner's point, within 1e-12.
        EXPECT_LT(Vector<3>(mesh.point(0), corner.mesh().point(0)).length(),
                  1e-12);
    }
    for (const Line3D& line : brep.lines()) {
        const auto& mesh = line.mesh();
        // Together with degrees of 1 or 2 and exactly two ends, this makes each line one open
        // chain of edges.
        EXPECT_EQ(mesh.nb_edges() + 1, mesh.nb_vertices())
            << line.id().string();
        index_t nb_ends{0};
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            const auto degree = mesh.edges_around_vertex(v).size();
            EXPECT_GE(degree, 1u);
            EXPECT_LE(degree, 2u);
            nb_ends += degree == 1 ? 1 : 0;
        }
        EXPECT_EQ(nb_ends, 2u);
    }
    for (const Surface3D& surface : brep.surfaces()) {
        const auto& mesh = surface.mesh();
        const auto& input_mesh =
            input
                .surface(
                    result.components_mapping.at(SURFACE).out2in(surface.id()))
                .mesh();
        for (index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon) {
            ASSERT_EQ(mesh.nb_polygon_vertices(polygon), 4u);
            // Each quadrangle is compared with the input triangle nearest its barycenter, found by
            // a linear search.
            const auto barycenter = mesh.polygon_barycenter(polygon);
            index_t nearest{NO_ID};
            double best{1e30};
            for (index_t t = 0; t < input_mesh.nb_polygons(); ++t) {
                const auto d = distance_to_triangle(barycenter, input_mesh, t);
                if (d < best) {
                    best = d;
                    nearest = t;
                }
            }
            const auto normal = mesh.polygon_normal(polygon);
            ASSERT_TRUE(normal);
            // The normals must agree in direction, with a dot product above 0.99.
            EXPECT_GT(normal->dot(*input_mesh.polygon_normal(nearest)), 0.99)
                << "polygon " << polygon << " of surface "
                << surface.id().string();
        }
    }

    // The model built alone must already pass the conformity check, before the input's
    // relationships are added.
    EXPECT_NO_THROW(check_brep_conformity(brep));
    // Mutates result.brep, which is why result is taken by non-const reference.
    add_input_relationships(input, result);
    const auto report = brep_conformity_report(brep);
    EXPECT_TRUE(report.is_conformal())
        << (report.issues.empty() ? "" : report.issues.front());
}

index_t nb_unique_vertices_on(const BRep& brep, const ComponentType& type) {
    index_t nb{0};
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        // Counts unique vertices that lie on at least one component of the type.
        nb += brep.has_component_mesh_vertices(u, type) ? 1 : 0;
    }
    return nb;
}

struct CubeCase {
    std::string name;
    index_t n;
    bool is_jittered;
};
void PrintTo(const CubeCase& c, std::ostream* os) { *os << c.name; }
class HexesToBRepCubeTest : public ::testing::TestWithParam<CubeCase> {};

TEST_P(HexesToBRepCubeTest, RebuildsTheCubeFromAGrid) {
    const auto& c = GetParam();
    const auto sample = make_sample("unit_cube.msh");
    const auto block = sample.input().blocks().front().id();
    // n cells of side 1/n fill the unit cube. Every cell goes to its single block.
    const auto set = grid_set({c.n, c.n, c.n, 1. / c.n, c.is_jittered},
                              [&block](const Point<3>&) { return block; });
    auto result = build(sample, set);
    const auto& brep = result.brep;

    const auto n = c.n;
    // For n = 4, 5^3 = 125 vertices.
    const auto nb_vertices = (n + 1) * (n + 1) * (n + 1);
    EXPECT_EQ(brep.nb_unique_vertices(), nb_vertices);
    const auto& mesh = brep.blocks().front().mesh();
    EXPECT_EQ(mesh.type_name(), HybridSolid<3>::type_name_static());
    EXPECT_EQ(mesh.nb_polyhedra(), n * n * n);
    EXPECT_EQ(mesh.nb_vertices(), nb_vertices);
    for (const Surface3D& surface : brep.surfaces()) {
        EXPECT_EQ(surface.mesh().type_name(),
                  PolygonalSurface<3>::type_name_static());
        // Each cube face gets n x n quadrangles on (n + 1)^2 vertices.
        EXPECT_EQ(surface.mesh().nb_polygons(), n * n);
        EXPECT_EQ(surface.mesh().nb_vertices(), (n + 1) * (n + 1));
    }
    for (const Line3D& line : brep.lines()) {
        // Each cube edge is split into n edges.
        EXPECT_EQ(line.mesh().nb_edges(), n);
    }
    // The sample's triangles face outward, and so do the quadrangles.
    for (const Surface3D& surface : brep.surfaces()) {
        const auto& quadrangles = surface.mesh();
        for (index_t q = 0; q < quadrangles.nb_polygons(); ++q) {
            // The vector from the cube's centre to the quadrangle points outward.
            const Vector<3> outward{p(0.5, 0.5, 0.5),
                                    quadrangles.polygon_barycenter(q)};
            EXPECT_GT(quadrangles.polygon_normal(q)->dot(outward), 0.)
                << "quadrangle " << q << " of " << surface.id().string();
        }
    }
    // Inner vertices are farther than the tolerance from every boundary.
    EXPECT_EQ(nb_unique_vertices_on(brep, CORNER), 8u);
    // 12 edges, each with n - 1 inner vertices, plus the 8 corners: n = 4 gives 44, and n = 1
    // gives 8.
    EXPECT_EQ(nb_unique_vertices_on(brep, LINE), 12 * (n - 1) + 8);
    // All vertices except the (n - 1)^3 inner ones: n = 4 gives 125 - 27 = 98.
    EXPECT_EQ(nb_unique_vertices_on(brep, SURFACE),
              nb_vertices - (n - 1) * (n - 1) * (n - 1));
    // Jittered vertices are moved onto the boundary, so only the unjittered grids check all block
    // vertices against their tetrahedra.
    expect_valid_result(sample.input(), result, !c.is_jittered);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, HexesToBRepCubeTest, ::testing::Values(
    CubeCase{"one_cell",           1, false},
    CubeCase{"two_cells",          2, false},
    CubeCase{"four_cells",         4, false},
    CubeCase{"four_cells_jittered", 4, true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(HexesToBRep, SharesTheFaceBetweenTwoBlocks) {
    const auto sample = make_sample("two_boxes.msh");
    const auto left = block_at(sample.input(), true);
    const auto right = block_at(sample.input(), false);
    const index_t n{2};
    // 2n x n x n cells of side 1/n span x from 0 to 2. Cell centres below x = 1 go to the left
    // block.
    const auto set =
        grid_set({2 * n, n, n, 1. / n, false}, [&](const Point<3>& centre) {
            return centre.value(0) < 1. ? left : right;
        });
    auto result = build(sample, set);
    const auto& brep = result.brep;

    const auto& blocks = result.components_mapping.at(BLOCK);
    const auto new_left = blocks.in2out(left);
    const auto new_right = blocks.in2out(right);
    // Each block gets half the cells: 2 x 2 x 2 = 8.
    EXPECT_EQ(brep.block(new_left).mesh().nb_polyhedra(), n * n * n);
    EXPECT_EQ(brep.block(new_right).mesh().nb_polyhedra(), n * n * n);
    // Each hexahedra vertex on x = 1 is one vertex in each block, both
    // linked to it.
    index_t nb_shared{0};
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        // Only the unique vertices on the shared plane x = 1.
        if (std::fabs(brep.point(u).value(0) - 1.) > 1e-9) {
            continue;
        }
        ++nb_shared;
        const auto vertices = brep.component_mesh_vertices(u, BLOCK);
        // Exactly one vertex in each of the two blocks, so the interface vertices are linked, not
        // duplicated.
        ASSERT_EQ(vertices.size(), 2u) << "unique vertex " << u;
        EXPECT_NE(vertices[0].component_id, vertices[1].component_id);
    }
    // The interface holds (n + 1)^2 = 9 vertices.
    EXPECT_EQ(nb_shared, (n + 1) * (n + 1));
    // Every surface, the shared one included, has one quadrangle per face.
    for (const Surface3D& surface : brep.surfaces()) {
        // This includes the interface surface, which has n x n = 4 quadrangles like the others.
        EXPECT_EQ(surface.mesh().nb_polygons(), n * n) << surface.id().string();
    }
    expect_valid_result(sample.input(), result, true);
}

TEST(HexesToBRep, LeavesABlockWithoutHexahedraEmpty) {
    const auto sample = make_sample("two_boxes.msh");
    const auto left = block_at(sample.input(), true);
    const auto right = block_at(sample.input(), false);
    const index_t n{2};
    // n cells on each axis span only x from 0 to 1, and every cell goes to the left block.
    const auto set = grid_set({n, n, n, 1. / n, false},
                              [&](const Point<3>&) { return left; });
    auto result = build(sample, set);
    const auto& brep = result.brep;

    const auto new_right = result.components_mapping.at(BLOCK).in2out(right);
    const auto& mesh = brep.block(new_right).mesh();
    // The empty block still gets a HybridSolid mesh, with no vertices or polyhedra.
    EXPECT_EQ(mesh.type_name(), HybridSolid<3>::type_name_static());
    EXPECT_EQ(mesh.nb_vertices(), 0u);
    EXPECT_EQ(mesh.nb_polyhedra(), 0u);
    // The empty block still has an entry in blocks_mappings, and both of its maps are empty.
    const auto& mapping = result.blocks_mappings.at(new_right);
    EXPECT_TRUE(mapping.vertex_to_elements.empty());
    EXPECT_TRUE(mapping.element_to_vertices.empty());
    EXPECT_EQ(brep.block(result.components_mapping.at(BLOCK).in2out(left))
                  .mesh()
                  .nb_polyhedra(),
              n * n * n);
}

TEST(HexesToBRep, FailsWhenTwoVerticesMatchOneCorner) {
    auto sample = make_sample("unit_cube.msh");
    // Wider than the cells: the vertices next to a corner also reach it.
    sample.tolerance = Frame<3>{}.rescale(0.3);
    const auto block = sample.input().blocks().front().id();
    const auto set = grid_set({4, 4, 4, 0.25, false},
                              [&block](const Point<3>&) { return block; });
    HexesToBRep converter{sample.field(), sample.tolerance};
    // Building the blocks succeeds; the clash shows only when corners are matched in
    // build_boundaries.
    converter.build_blocks(set);
    test::expect_error_start(
        [&converter] { converter.build_boundaries(); },
        "[HexesToBRep::build_corners] Corner found several times");
}

// One cube whose vertex 0 moved from the corner at the origin to
// (0.4, 0.3, 0), with a tolerance ellipsoid long across the diagonal x = y:
// the corners at the origin, (1, 0, 0) and (0, 1, 0) all lie inside it, and
// (1, 0, 0) has the smallest ellipsoidal norm although the origin is the
// nearest. The vertex must take the origin; taking (1, 0, 0) would also
// clash with the vertex already there.
TEST(HexesToBRep, TakesTheNearestOfSeveralCornersInTheTolerance) {
    auto sample = make_sample("unit_cube.msh");
    // r = sqrt(0.5), so the first two directions are the unit diagonals (1, 1, 0) and (1, -1, 0)
    // scaled by 0.6 and 1.2.
    const double r = std::sqrt(0.5);
    // Measured in each direction's length, the offset (-0.4, -0.3) to the origin has squared norm
    // about 0.68, (0.6, -0.3) to (1, 0, 0) about 0.41, and (-0.4, 0.7) to (0, 1, 0) about 0.55.
    // All three are inside, and (1, 0, 0) comes out smallest.
    sample.tolerance = Frame<3>{{Vector<3>{{0.6 * r, 0.6 * r, 0.}},
                                 Vector<3>{{1.2 * r, -1.2 * r, 0.}},
                                 Vector<3>{{0., 0., 0.5}}}};
    const auto moved = p(0.4, 0.3, 0.);
    std::vector<Point<3>> corners;
    for (const Corner3D& corner : sample.input().corners()) {
        corners.push_back(corner.mesh().point(0));
    }
    const NNSearch<3> search{corners};
    // The search itself finds the three corners inside the ellipsoid.
    const auto inside = search.frame_neighbors(moved, sample.tolerance);
    ASSERT_EQ(inside.size(), 3u);
    // The search lists (1, 0, 0) first; this confirms the set-up before the build.
    ASSERT_LT(Vector<3>(corners[inside[0]], p(1., 0., 0.)).length(), 1e-12);

    const auto block = sample.input().blocks().front().id();
    auto set = grid_set({1, 1, 1, 1., false},
                        [&block](const Point<3>&) { return block; });
    // Moves vertex 0 of the single cube away from the origin, to (0.4, 0.3, 0).
    HybridSolidBuilder<3>::create(*set.mesh)->set_point(0, moved);
    const auto result = build(sample, set);
    for (const Corner3D& corner : sample.input().corners()) {
        const auto& id =
            result.components_mapping.at(CORNER).in2out(corner.id());
        ASSERT_EQ(result.brep.corner(id).mesh().nb_vertices(), 1u);
        if (Vector<3>{corner.mesh().point(0)}.length() < 1e-12) {
            // The origin corner must be unique vertex 0, which is the moved vertex.
            EXPECT_EQ(result.brep.unique_vertex({{CORNER, id}, 0}), 0u);
        }
    }
    // The moved vertex ends on the corner it took.
    EXPECT_LT(Vector<3>{result.brep.point(0)}.length(), 1e-12);
}

// Calls out of order, or after a failed one.
struct OrderCase {
    std::string name;
    // Runs the calls on a fresh converter and set; the last call is the one expected to throw.
    std::function<void(HexesToBRep&, const HexahedraSet&)> calls;
    std::string message;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
class HexesToBRepOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(HexesToBRepOrderTest, Throws) {
    const auto& c = GetParam();
    const auto sample = make_sample("unit_cube.msh");
    const auto block = sample.input().blocks().front().id();
    const auto set = grid_set({1, 1, 1, 1., false},
                              [&block](const Point<3>&) { return block; });
    HexesToBRep converter{sample.field(), sample.tolerance};
    // Only the start of the message is compared.
    test::expect_error_start([&] { c.calls(converter, set); }, c.message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, HexesToBRepOrderTest, ::testing::Values(
    OrderCase{"boundaries_before_blocks",
        [](HexesToBRep& b, const HexahedraSet&) { b.build_boundaries(); },
        "[HexesToBRep::build_boundaries] Called out of order"},
    OrderCase{"result_before_boundaries",
        [](HexesToBRep& b, const HexahedraSet& s) {
            b.build_blocks(s);
            // Without build_boundaries, take_result refuses.
            b.take_result();
        },
        "[HexesToBRep::take_result] Called out of order"},
    OrderCase{"blocks_twice",
        [](HexesToBRep& b, const HexahedraSet& s) {
            b.build_blocks(s);
            b.build_blocks(s);
        },
        "[HexesToBRep::build_blocks] Called out of order"},
    OrderCase{"result_twice",
        [](HexesToBRep& b, const HexahedraSet& s) {
            b.build_blocks(s);
            b.build_boundaries();
            b.take_result();
            // The result can be taken once only.
            b.take_result();
        },
        "[HexesToBRep::take_result] Called out of order"},
    OrderCase{"set_without_mesh",
        [](HexesToBRep& b, const HexahedraSet&) {
            // A default HexahedraSet has no mesh.
            b.build_blocks(HexahedraSet{});
        },
        "[HexesToBRep::build_blocks] The hexahedra set has no mesh"},
    OrderCase{"after_a_failed_call",
        [](HexesToBRep& b, const HexahedraSet& s) {
            // Once any call fails, later calls on the same converter throw even when valid.
            EXPECT_THROW(b.build_blocks(HexahedraSet{}), OpenQuarnException);
            b.build_blocks(s);
        },
        "[HexesToBRep::build_blocks] A previous call failed"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(HexesToBRep, RefusesAToleranceThatIsNotABasis) {
    const auto sample = make_sample("unit_cube.msh");
    // The third direction is the sum of the first two, so the frame is flat and not a basis.
    const auto flat =
        Frame<3>{{Vector<3>{{1., 0., 0.}}, Vector<3>{{0., 1., 0.}},
                  Vector<3>{{1., 1., 0.}}}};
    test::expect_error_start(
        [&] {
            // The constructor itself checks the tolerance.
            HexesToBRep{sample.field(), flat};
        },
        "[HexesToBRep] The directions of the tolerance frame");
}

/// The input surface at z = 0.
uuid bottom_surface(const BRep& brep) {
    for (const Surface3D& surface : brep.surfaces()) {
        const auto box = surface.mesh().bounding_box();
        // A surface whose bounding box tops out at z = 0 lies flat on that plane.
        if (box.max().value(2) < 1e-9) {
            return surface.id();
        }
    }
    ADD_FAILURE() << "no surface at z = 0";
    // A default uuid after the recorded failure; the caller goes on with it.
    return uuid{};
}

// An input surface mesh that cannot orient the new quadrangles.
struct SurfaceFaultCase {
    std::string name;
    std::function<std::unique_ptr<SurfaceMesh<3>>()> mesh;
    std::string message;
};
void PrintTo(const SurfaceFaultCase& c, std::ostream* os) { *os << c.name; }
class HexesToBRepSurfaceFaultTest
    : public ::testing::TestWithParam<SurfaceFaultCase> {};

TEST_P(HexesToBRepSurfaceFaultTest, ThrowsNamingTheCaller) {
    const auto& c = GetParam();
    auto sample = make_sample("unit_cube.msh");
    // Replaces the bottom surface's mesh in the input model before the conversion reads it.
    BRepBuilder{*sample.sample.brep}.update_surface_mesh(
        bottom_surface(sample.input()), c.mesh());
    const auto block = sample.input().blocks().front().id();
    // One cell: its vertices are all corners, so no surface vertex is
    // projected and the quadrangles are oriented by the nearest triangle.
    const auto set = grid_set({1, 1, 1, 1., false},
                              [&block](const Point<3>&) { return block; });
    HexesToBRep converter{sample.field(), sample.tolerance};
    converter.build_blocks(set);
    test::expect_error_start([&] { converter.build_boundaries(); }, c.message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, HexesToBRepSurfaceFaultTest, ::testing::Values(
    SurfaceFaultCase{"quadrangle", [] {
        // A quadrangle where a triangulated surface is expected; the converter rejects the input
        // surface.
        auto mesh = PolygonalSurface<3>::create();
        auto builder = PolygonalSurfaceBuilder<3>::create(*mesh);
        for (const auto& point : {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0),
                                  p(0, 1, 0)}) {
            builder->create_point(point);
        }
        builder->create_polygon(std::vector<index_t>{0, 1, 2, 3});
        return std::unique_ptr<SurfaceMesh<3>>{std::move(mesh)};
    }, "[HexesToBRep::build_boundaries] Input surface "},
    SurfaceFaultCase{"flat_triangle", [] {
        auto mesh = TriangulatedSurface<3>::create();
        auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
        // Three collinear points, so the triangle has no normal to orient by.
        for (const auto& point : {p(0, 0, 0), p(1, 1, 0), p(0.5, 0.5, 0)}) {
            builder->create_point(point);
        }
        builder->create_triangle({0, 1, 2});
        return std::unique_ptr<SurfaceMesh<3>>{std::move(mesh)};
    }, "[HexesToBRep::build_boundaries] Cannot orient a polygon"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

/// Everything of a result that does not depend on the new ids, listed by
/// input component.
struct Fingerprint {
    // One entry per input component, in the input's order for corners, lines, surfaces and blocks,
    // so results with different new ids compare equal.
    std::vector<std::vector<Point<3>>> points;
    std::vector<std::vector<index_t>> elements;
    std::vector<std::vector<index_t>> unique_vertices;
    std::vector<std::map<index_t, std::vector<index_t>>> mappings;
};

template <typename Range>
void add_fingerprint(
    const Range& input_range,
    const Result& result,
    const ComponentType& type,
    const absl::flat_hash_map<uuid, VertexElementMapping>* mappings,
    const std::function<std::vector<index_t>(const uuid&)>& elements,
    Fingerprint& print) {
    for (const auto& component : input_range) {
        const auto& id =
            result.components_mapping.at(type).in2out(component.id());
        std::vector<Point<3>> points;
        std::vector<index_t> unique;
        const auto& mesh = result.brep.component_mesh(id);
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            // Unique vertex indices and points follow the component's vertex order.
            unique.push_back(result.brep.unique_vertex({{type, id}, v}));
            points.push_back(result.brep.point(unique.back()));
        }
        print.points.push_back(points);
        print.unique_vertices.push_back(unique);
        print.elements.push_back(elements(id));
        // Corners have no vertex mappings; nullptr skips them.
        if (mappings != nullptr) {
            const auto& mapping = mappings->at(id).vertex_to_elements;
            // Copying into std::map sorts the entries by vertex, so the hash map's iteration order
            // does not affect the comparison.
            print.mappings.emplace_back(mapping.begin(), mapping.end());
        }
    }
}

Fingerprint fingerprint(const BRep& input, const Result& result) {
    Fingerprint print;
    const auto& brep = result.brep;
    add_fingerprint(
        input.corners(), result, CORNER, nullptr,
        [](const uuid&) { return std::vector<index_t>{}; }, print);
    add_fingerprint(
        input.lines(), result, LINE, &result.lines_mappings,
        [&brep](const uuid& id) {
            std::vector<index_t> list;
            const auto& mesh = brep.line(id).mesh();
            for (index_t e = 0; e < mesh.nb_edges(); ++e) {
                // Each edge's two vertices in turn.
                for (const auto v : mesh.edge_vertices(e)) {
                    list.push_back(v);
                }
            }
            return list;
        },
        print);
    add_fingerprint(
        input.surfaces(), result, SURFACE, &result.surfaces_mappings,
        [&brep](const uuid& id) {
            std::vector<index_t> list;
            const auto& mesh = brep.surface(id).mesh();
            for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
                for (const auto v : mesh.polygon_vertices(t)) {
                    list.push_back(v);
                }
            }
            return list;
        },
        print);
    add_fingerprint(
        input.blocks(), result, BLOCK, &result.blocks_mappings,
        [&brep](const uuid& id) {
            std::vector<index_t> list;
            const auto& mesh = brep.block(id).mesh();
            for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
                // Each hexahedron's eight vertices in the mesh's order.
                for (const auto v : mesh.polyhedron_vertices(h)) {
                    list.push_back(v);
                }
            }
            return list;
        },
        print);
    return print;
}

TEST(HexesToBRep, BuildsTheSameModelOnOneAndOnSeveralThreads) {
    const auto sample = make_sample("two_boxes.msh");
    const auto left = block_at(sample.input(), true);
    const auto right = block_at(sample.input(), false);
    // 8 x 4 x 4 jittered cells of side 0.25 span x from 0 to 2, with the split at x = 1.
    const auto set =
        grid_set({8, 4, 4, 0.25, true}, [&](const Point<3>& centre) {
            return centre.value(0) < 1. ? left : right;
        });
    std::vector<Fingerprint> prints;
    // The same build runs first on one thread, then on two; prints[0] and prints[1] are those
    // runs.
    for (const unsigned nb_threads : {1u, 2u}) {
        run_with_threads(nb_threads, [&] {
            const auto result = build(sample, set);
            prints.push_back(fingerprint(sample.input(), result));
        });
    }
    // Positions, element vertex lists, unique vertex numbering and mappings must all match between
    // the two runs.
    EXPECT_EQ(prints[0].points, prints[1].points);
    EXPECT_EQ(prints[0].elements, prints[1].elements);
    EXPECT_EQ(prints[0].unique_vertices, prints[1].unique_vertices);
    EXPECT_EQ(prints[0].mappings, prints[1].mappings);
    // Not a trivial model: every line, surface and block has elements.
    for (auto i = sample.input().nb_corners(); i < prints[0].elements.size();
         ++i) {
        EXPECT_FALSE(prints[0].elements[i].empty()) << "component " << i;
    }
}

}  // namespace
}  // namespace quarn
