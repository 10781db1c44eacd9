// SPDX-License-Identifier: MIT
// Small BRep models built in code for the model-layer tests: boxes of unit
// cubes, each cube a block of six tetrahedra, with their surfaces, lines,
// corners and unique vertices, and a model with some of everything.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/attribute.hpp>
#include <quarn/mesh/builder/tetrahedral_solid_builder.hpp>
#include <quarn/mesh/builder/triangulated_surface_builder.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/model/model_library.hpp>

namespace quarn {
namespace test {

/// A model and its components' ids in model order.
struct TestModel {
    BRep brep;
    std::vector<uuid> corners;
    std::vector<uuid> lines;
    std::vector<uuid> surfaces;
    std::vector<uuid> blocks;
    /// Position of each unique vertex (unique vertex g is point g).
    std::vector<Point<3>> points;
};

/// Creates component meshes whose vertices stand for global points: a
/// component's local vertices are made in order of first use, each linked
/// to the unique vertex of its global index.
class ModelMaker {
public:
    ModelMaker(TestModel& model, std::vector<Point<3>> points)
        : model_{model}, builder_{model.brep} {
        model_.points = std::move(points);
        builder_.create_unique_vertices(
            static_cast<index_t>(model_.points.size()));
    }

    BRepBuilder& builder() { return builder_; }

    uuid corner(index_t g) {
        const auto id = builder_.add_corner();
        local(id, g);
        model_.corners.push_back(id);
        return id;
    }
    uuid line(const std::vector<std::array<index_t, 2>>& edges) {
        const auto id = builder_.add_line();
        auto mesh = builder_.line_mesh_builder(id);
        for (const auto& e : edges) {
            mesh->create_edge(local(id, e[0]), local(id, e[1]));
        }
        model_.lines.push_back(id);
        return id;
    }
    uuid surface(const std::vector<std::array<index_t, 3>>& triangles) {
        const auto id = builder_.add_surface();
        auto mesh =
            builder_.component_mesh_builder<TriangulatedSurfaceBuilder3D>(id);
        for (const auto& t : triangles) {
            mesh->create_triangle(
                {local(id, t[0]), local(id, t[1]), local(id, t[2])});
        }
        mesh->compute_polygon_adjacencies();
        model_.surfaces.push_back(id);
        return id;
    }
    uuid block(const std::vector<std::array<index_t, 4>>& tetrahedra) {
        const auto id = builder_.add_block();
        auto mesh =
            builder_.component_mesh_builder<TetrahedralSolidBuilder3D>(id);
        for (const auto& t : tetrahedra) {
            mesh->create_tetrahedron({local(id, t[0]), local(id, t[1]),
                                      local(id, t[2]), local(id, t[3])});
        }
        mesh->compute_polyhedron_adjacencies();
        model_.blocks.push_back(id);
        return id;
    }

private:
    /// The component's vertex of global point g, created on first use.
    index_t local(const uuid& component, index_t g) {
        auto& map = locals_[component];
        const auto it = map.find(g);
        if (it != map.end()) {
            return it->second;
        }
        const auto v = builder_.create_component_mesh_vertex(
            component, model_.points[g], g);
        map.emplace(g, v);
        return v;
    }

    TestModel& model_;
    BRepBuilder builder_;
    std::map<uuid, std::map<index_t, index_t>> locals_;
};

/// nb_cubes unit cubes side by side along x, cube c = [c, c + 1] x [0, 1]
/// x [0, 1], each one block of six tetrahedra around its diagonal from
/// (c, 0, 0) to (c + 1, 1, 1). Point i + (nb_cubes + 1) (j + 2 k) is at
/// (i, j, k). Surfaces: the boundary facets of each block grouped by cube
/// face (a face shared by two blocks is one surface bounding both); lines:
/// one per edge bounding a surface; corners: one per line end. Components
/// come in a fixed order: surfaces by (axis, value, blocks), lines and
/// corners by their vertices.
inline TestModel box_model(index_t nb_cubes) {
    OpenQuarnModelLibrary::initialize();
    const index_t nx = nb_cubes + 1;
    const auto g = [nx](index_t i, index_t j, index_t k) {
        return i + nx * (j + 2 * k);
    };
    std::vector<Point<3>> points;
    for (index_t k = 0; k < 2; ++k) {
        for (index_t j = 0; j < 2; ++j) {
            for (index_t i = 0; i < nx; ++i) {
                points.push_back(Point<3>{{1. * i, 1. * j, 1. * k}});
            }
        }
    }
    TestModel model;
    ModelMaker maker{model, points};

    // Blocks.
    std::vector<std::vector<std::array<index_t, 4>>> tetrahedra(nb_cubes);
    for (index_t c = 0; c < nb_cubes; ++c) {
        const auto corner = [&](index_t bits) {
            return g(c + (bits & 1), (bits >> 1) & 1, (bits >> 2) & 1);
        };
        const std::array<index_t, 3> axes{1, 2, 4};
        std::array<index_t, 3> order{0, 1, 2};
        do {
            const auto a = axes[order[0]];
            const auto b = axes[order[1]];
            tetrahedra[c].push_back(
                {corner(0), corner(a), corner(a | b), corner(7)});
        } while (std::next_permutation(order.begin(), order.end()));
        maker.block(tetrahedra[c]);
    }

    // Facets on a cube face, with the blocks that have them.
    std::map<std::array<index_t, 3>, std::set<index_t>> facet_blocks;
    std::map<std::array<index_t, 3>, index_t> facet_count;
    for (index_t c = 0; c < nb_cubes; ++c) {
        for (const auto& t : tetrahedra[c]) {
            for (index_t skip = 0; skip < 4; ++skip) {
                std::array<index_t, 3> f;
                index_t n{0};
                for (index_t v = 0; v < 4; ++v) {
                    if (v != skip) {
                        f[n++] = t[v];
                    }
                }
                std::sort(f.begin(), f.end());
                facet_blocks[f].insert(c);
                ++facet_count[f];
            }
        }
    }
    // Surface key: axis, coordinate, blocks.
    using SurfaceKey = std::tuple<index_t, double, std::set<index_t>>;
    std::map<SurfaceKey, std::vector<std::array<index_t, 3>>> surfaces;
    for (const auto& entry : facet_blocks) {
        const auto& f = entry.first;
        const bool shared = entry.second.size() == 2;
        if (facet_count[f] != 1 && !shared) {
            continue;
        }
        for (index_t axis = 0; axis < 3; ++axis) {
            const auto value = points[f[0]].value(axis);
            if (points[f[1]].value(axis) == value &&
                points[f[2]].value(axis) == value) {
                surfaces[SurfaceKey{axis, value, entry.second}].push_back(f);
            }
        }
    }
    std::map<std::array<index_t, 2>, std::vector<uuid>> edge_surfaces;
    for (const auto& entry : surfaces) {
        const auto id = maker.surface(entry.second);
        for (const auto c : std::get<2>(entry.first)) {
            maker.builder().add_surface_block_boundary_relationship(
                id, model.blocks[c]);
        }
        // Edges used once in the surface bound it.
        std::map<std::array<index_t, 2>, index_t> count;
        for (const auto& t : entry.second) {
            for (index_t e = 0; e < 3; ++e) {
                std::array<index_t, 2> edge{t[e], t[(e + 1) % 3]};
                std::sort(edge.begin(), edge.end());
                ++count[edge];
            }
        }
        for (const auto& edge : count) {
            if (edge.second == 1) {
                edge_surfaces[edge.first].push_back(id);
            }
        }
    }
    std::map<index_t, std::vector<uuid>> vertex_lines;
    for (const auto& entry : edge_surfaces) {
        const auto id = maker.line({entry.first});
        for (const auto& surface : entry.second) {
            maker.builder().add_line_surface_boundary_relationship(id, surface);
        }
        vertex_lines[entry.first[0]].push_back(id);
        vertex_lines[entry.first[1]].push_back(id);
    }
    for (const auto& entry : vertex_lines) {
        const auto id = maker.corner(entry.first);
        for (const auto& line : entry.second) {
            maker.builder().add_corner_line_boundary_relationship(id, line);
        }
    }
    return model;
}

/// Two cubes with names, an internal well and fault, a vertex attribute on
/// a block and a polygonal surface.
inline TestModel rich_model() {
    auto model = box_model(2);
    BRepBuilder builder{model.brep};
    builder.set_block_name(model.blocks[0], "west");
    builder.set_surface_name(model.surfaces[3], "top \"quoted\" & <tagged>");
    const auto well = builder.add_line();
    builder.set_line_name(well, "well");
    const auto u0 = builder.create_unique_vertex();
    const auto v0 = builder.create_component_mesh_vertex(
        well, Point<3>{{0.5, 0.5, 0.2}}, u0);
    const auto v1 =
        builder.create_component_mesh_vertex(well, Point<3>{{0.5, 0.5, 0.8}});
    builder.line_mesh_builder(well)->create_edge(v0, v1);
    builder.add_line_block_internal_relationship(well, model.blocks[0]);
    const auto fault = builder.add_surface("PolygonalSurface3D");
    builder.add_surface_block_internal_relationship(fault, model.blocks[1]);
    builder.add_line_surface_internal_relationship(well, fault);
    const auto tip = builder.add_corner();
    builder.add_corner_block_internal_relationship(tip, model.blocks[0]);
    builder.add_corner_surface_internal_relationship(tip, fault);
    auto attribute = model.brep.block(model.blocks[1])
                         .mesh()
                         .vertex_attribute_manager()
                         .find_or_create_attribute<VariableAttribute, double>(
                             "pressure", 0.);
    attribute->set_value(3, 42.5);
    model.lines.push_back(well);
    model.surfaces.push_back(fault);
    model.corners.push_back(tip);
    return model;
}

}  // namespace test
}  // namespace quarn
