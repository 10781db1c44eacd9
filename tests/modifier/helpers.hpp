// SPDX-License-Identifier: MIT
// What the modifier tests check on a model after splits: the conformity
// report, and the properties it does not cover (closed blocks bounded by
// their surfaces, positive tetrahedra, consistent adjacencies).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/mensuration.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/modifier/brep_geometric_modifier.hpp>

namespace quarn {
namespace test {

using FacetKey = std::array<index_t, 3>;

/// The block vertex at unique vertex u.
inline index_t block_vertex(const BRep& brep, const uuid& block, index_t u) {
    const auto vertices = brep.component_mesh_vertices(u, block);
    return vertices.empty() ? NO_ID : vertices.front();
}

/// Sorted unique vertices of a component's mesh vertices.
template <typename Vertices>
FacetKey facet_key(const BRep& brep,
                   const ComponentID& id,
                   const Vertices& vertices) {
    FacetKey key{};
    for (size_t k = 0; k < 3; ++k) {
        key[k] = brep.unique_vertex({id, vertices[k]});
    }
    std::sort(key.begin(), key.end());
    return key;
}

/// Signed volume of tetrahedron t in its local vertex order (the mesh's
/// volume for another polyhedron).
inline double signed_volume(const SolidMesh<3>& mesh, index_t t) {
    if (mesh.polyhedron_type(t) != PolyhedronType::tetrahedron) {
        return mesh.polyhedron_volume(t);
    }
    const auto corners = mesh.tetrahedron(t);
    return tetrahedron_signed_volume(
        Tetrahedron{corners[0], corners[1], corners[2], corners[3]});
}

/// Sums of the signed and of the absolute volumes of the block's
/// tetrahedra (the active ones if a modifier is given).
inline std::array<double, 2> block_volumes(
    const Block3D& block, const BRepGeometricModifier* modifier = nullptr) {
    std::array<double, 2> volumes{0., 0.};
    for (index_t t = 0; t < block.mesh().nb_polyhedra(); ++t) {
        if (modifier == nullptr || modifier->is_tetrahedron_active(block, t)) {
            const auto volume = signed_volume(block.mesh(), t);
            volumes[0] += volume;
            volumes[1] += std::fabs(volume);
        }
    }
    return volumes;
}

inline double surface_area(const Surface3D& surface) {
    double area{0.};
    for (index_t p = 0; p < surface.mesh().nb_polygons(); ++p) {
        area += surface.mesh().polygon_area(p);
    }
    return area;
}

inline double line_length(const Line3D& line) {
    double length{0.};
    for (index_t e = 0; e < line.mesh().nb_edges(); ++e) {
        length += line.mesh().edge_length(e);
    }
    return length;
}

/// What is wrong with the model's block meshes, as readable lines; empty
/// for a conformal model of positive tetrahedra whose blocks are closed,
/// bounded exactly by their boundary surfaces' triangles and walkable
/// through symmetric adjacencies. With a modifier, only the active
/// tetrahedra count, and replaced ones must have no adjacency.
inline std::vector<std::string> model_issues(
    const BRep& brep,
    const BRepGeometricModifier* modifier = nullptr,
    bool require_positive = false) {
    std::vector<std::string> issues;
    const auto report = brep_conformity_report(brep, 5);
    issues.insert(issues.end(), report.issues.begin(), report.issues.end());
    for (const auto& block : brep.blocks()) {
        const auto& mesh = block.mesh();
        const auto id = block.component_id();
        const auto is_active = [&](index_t t) {
            return modifier == nullptr ||
                   modifier->is_tetrahedron_active(block, t);
        };
        std::map<FacetKey, index_t> facets;
        for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
            if (!is_active(t)) {
                continue;
            }
            for (local_index_t f = 0; f < 4; ++f) {
                ++facets[facet_key(brep, id,
                                   mesh.polyhedron_facet_vertices({t, f}))];
            }
        }
        for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
            const auto name =
                "tetrahedron " + std::to_string(t) + " of " + block.name();
            if (!is_active(t)) {
                for (local_index_t f = 0; f < 4; ++f) {
                    if (mesh.polyhedron_adjacent({t, f})) {
                        issues.push_back("replaced " + name +
                                         " keeps an adjacency");
                    }
                }
                continue;
            }
            const auto volume = signed_volume(mesh, t);
            if (!(std::fabs(volume) > 1e-14)) {
                issues.push_back(name + " is flat");
            } else if (require_positive && volume < 0.) {
                issues.push_back(name + " is inverted");
            }
            for (local_index_t f = 0; f < 4; ++f) {
                const auto key =
                    facet_key(brep, id, mesh.polyhedron_facet_vertices({t, f}));
                const auto adjacent = mesh.polyhedron_adjacent({t, f});
                if (!adjacent) {
                    if (facets[key] == 2) {
                        issues.push_back(name + " has an inner facet " +
                                         std::to_string(int{f}) +
                                         " without adjacency");
                    }
                    continue;
                }
                if (!is_active(*adjacent)) {
                    issues.push_back(name + " is adjacent to a replaced one");
                    continue;
                }
                const auto back = mesh.polyhedron_adjacent_facet({t, f});
                if (!back || mesh.polyhedron_adjacent(*back) != t) {
                    issues.push_back("adjacency of " + name +
                                     " is not symmetric");
                }
            }
        }
        // Walks around a vertex meet exactly the active tetrahedra at it.
        std::vector<std::vector<index_t>> stars(mesh.nb_vertices());
        for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
            if (is_active(t)) {
                for (const auto v : mesh.polyhedron_vertices(t)) {
                    stars[v].push_back(t);
                }
            }
        }
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            std::vector<index_t> walked;
            for (const auto& pv : mesh.polyhedra_around_vertex(v)) {
                walked.push_back(pv.polyhedron_id);
            }
            std::sort(walked.begin(), walked.end());
            if (walked != stars[v]) {
                issues.push_back(
                    "the walk around vertex " + std::to_string(v) + " of " +
                    block.name() + " meets " + std::to_string(walked.size()) +
                    " tetrahedra, not " + std::to_string(stars[v].size()));
            }
        }
        // Facets used once are the block's border: exactly the triangles
        // of its boundary surfaces. Inner facets are used twice and are
        // adjacent.
        std::map<FacetKey, index_t> border;
        for (const auto& facet : facets) {
            if (facet.second == 1) {
                border[facet.first] = 1;
            } else if (facet.second != 2) {
                issues.push_back("a facet of " + block.name() + " is used " +
                                 std::to_string(facet.second) + " times");
            }
        }
        std::map<FacetKey, index_t> triangles;
        for (const auto& surface : brep.boundaries(block)) {
            const auto& surface_mesh = surface.mesh();
            for (index_t p = 0; p < surface_mesh.nb_polygons(); ++p) {
                ++triangles[facet_key(brep, surface.component_id(),
                                      surface_mesh.polygon_vertices(p))];
            }
        }
        if (border != triangles) {
            std::ostringstream text;
            text << "the border of block " << block.id().string() << " has "
                 << border.size() << " facets, its surfaces "
                 << triangles.size() << " triangles (or they differ)";
            issues.push_back(text.str());
        }
    }
    for (const auto& surface : brep.surfaces()) {
        const auto& mesh = surface.mesh();
        std::vector<std::vector<index_t>> stars(mesh.nb_vertices());
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            for (const auto v : mesh.polygon_vertices(p)) {
                stars[v].push_back(p);
            }
        }
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            std::vector<index_t> walked;
            for (const auto& pv : mesh.polygons_around_vertex(v)) {
                walked.push_back(pv.polygon_id);
            }
            std::sort(walked.begin(), walked.end());
            if (walked != stars[v]) {
                issues.push_back("the walk around vertex " + std::to_string(v) +
                                 " of surface " + surface.name() + " meets " +
                                 std::to_string(walked.size()) +
                                 " triangles, not " +
                                 std::to_string(stars[v].size()));
            }
        }
    }
    return issues;
}

}  // namespace test
}  // namespace quarn
