// Conformity of a BRep: links of every component mesh vertex, positions of
// unique vertices, and the element-by-element fit of each component with
// the components it bounds or lies in.
#include "quarn/model/algorithm/brep_conformity.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_cat.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace {

using Key = absl::InlinedVector<index_t, 4>;

template <typename ComponentT>
std::string label(const ComponentT& component) {
    if (component.name().empty()) {
        return absl::StrCat(component.component_type_static().get(), " ",
                            component.id().string());
    }
    return absl::StrCat(component.component_type_static().get(), " '",
                        component.name(), "' (", component.id().string(), ")");
}

class ConformityChecker {
public:
    ConformityChecker(const BRep& brep, index_t max_issues)
        : brep_{brep}, max_issues_{max_issues} {}

    BRepConformityReport run() {
        check_links(brep_.corners());
        check_links(brep_.lines());
        check_links(brep_.surfaces());
        check_links(brep_.blocks());
        check_positions();
        check_corners();
        check_lines();
        check_surfaces();
        return std::move(report_);
    }

private:
    void issue(std::string text) {
        ++report_.nb_issues;
        if (report_.issues.size() < max_issues_) {
            report_.issues.push_back(std::move(text));
        }
    }

    template <typename Range>
    void check_links(const Range& components) {
        for (const auto& component : components) {
            const auto id = component.component_id();
            const auto& mesh = component.mesh();
            for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
                if (brep_.unique_vertex({id, v}) == NO_ID) {
                    issue(absl::StrCat(label(component), ": vertex ", v,
                                       " has no unique vertex"));
                }
            }
        }
    }

    /// Position of a component mesh vertex, nothing if the link is stale.
    std::optional<Point<3>> position(const ComponentMeshVertex& cmv) const {
        const auto& id = cmv.component_id.id();
        const auto& mesh = brep_.component_mesh(id);
        if (cmv.vertex >= mesh.nb_vertices()) {
            return std::nullopt;
        }
        const auto& type = cmv.component_id.type();
        if (type == Corner3D::component_type_static()) {
            return brep_.corner(id).mesh().point(cmv.vertex);
        }
        if (type == Line3D::component_type_static()) {
            return brep_.line(id).mesh().point(cmv.vertex);
        }
        if (type == Surface3D::component_type_static()) {
            return brep_.surface(id).mesh().point(cmv.vertex);
        }
        return brep_.block(id).mesh().point(cmv.vertex);
    }

    void check_positions() {
        for (index_t u = 0; u < brep_.nb_unique_vertices(); ++u) {
            std::optional<Point<3>> first;
            for (const auto& cmv : brep_.component_mesh_vertices(u)) {
                const auto point = position(cmv);
                if (!point) {
                    issue(absl::StrCat("unique vertex ", u, " links vertex ",
                                       cmv.vertex, " of ",
                                       cmv.component_id.string(),
                                       ", which its mesh does not have"));
                    continue;
                }
                if (!first) {
                    first = point;
                } else if (!point->inexact_equal(*first)) {
                    issue(absl::StrCat(
                        "unique vertex ", u, ": vertex ", cmv.vertex, " of ",
                        cmv.component_id.string(), " at (", point->string(),
                        ") is away from its first component mesh vertex at (",
                        first->string(), ")"));
                }
            }
        }
    }

    index_t unique(const ComponentID& id, index_t v) const {
        return brep_.unique_vertex({id, v});
    }

    /// Sorted unique vertices of the mesh vertices, nothing if one has no
    /// unique vertex (reported by check_links).
    template <typename Vertices>
    std::optional<Key> key(const ComponentID& id,
                           const Vertices& vertices) const {
        Key result;
        for (const auto v : vertices) {
            const auto u = unique(id, v);
            if (u == NO_ID) {
                return std::nullopt;
            }
            result.push_back(u);
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    void check_corners() {
        for (const auto& corner : brep_.corners()) {
            std::vector<std::pair<uuid, std::string>> containers;
            for (const auto& line : brep_.incidences(corner)) {
                containers.emplace_back(line.id(), label(line));
            }
            for (const auto& surface : brep_.embedding_surfaces(corner)) {
                containers.emplace_back(surface.id(), label(surface));
            }
            for (const auto& block : brep_.embedding_blocks(corner)) {
                containers.emplace_back(block.id(), label(block));
            }
            const auto id = corner.component_id();
            for (index_t v = 0; v < corner.mesh().nb_vertices(); ++v) {
                const auto u = unique(id, v);
                if (u == NO_ID) {
                    continue;
                }
                for (const auto& container : containers) {
                    if (!brep_.vertex_identifier().has_component_mesh_vertices(
                            u, container.first)) {
                        issue(absl::StrCat(label(corner), ": vertex ", v,
                                           " has no vertex in ",
                                           container.second));
                    }
                }
            }
        }
    }

    const absl::flat_hash_set<Key>& surface_edges(const Surface3D& surface) {
        auto it = surface_edges_.find(surface.id());
        if (it != surface_edges_.end()) {
            return it->second;
        }
        auto& edges = surface_edges_[surface.id()];
        const auto& mesh = surface.mesh();
        const auto id = surface.component_id();
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            for (local_index_t e = 0; e < mesh.nb_polygon_vertices(p); ++e) {
                if (auto k = key(id, mesh.polygon_edge_vertices({p, e}))) {
                    edges.insert(std::move(*k));
                }
            }
        }
        return edges;
    }

    const absl::flat_hash_set<Key>& block_edges(const Block3D& block) {
        auto it = block_edges_.find(block.id());
        if (it != block_edges_.end()) {
            return it->second;
        }
        auto& edges = block_edges_[block.id()];
        const auto& mesh = block.mesh();
        const auto id = block.component_id();
        for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
            for (const auto& edge : mesh.polyhedron_edges_vertices(p)) {
                if (auto k = key(id, edge)) {
                    edges.insert(std::move(*k));
                }
            }
        }
        return edges;
    }

    const absl::flat_hash_set<Key>& block_facets(const Block3D& block) {
        auto it = block_facets_.find(block.id());
        if (it != block_facets_.end()) {
            return it->second;
        }
        auto& facets = block_facets_[block.id()];
        const auto& mesh = block.mesh();
        const auto id = block.component_id();
        for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
            for (const auto& facet : mesh.polyhedron_facets_vertices(p)) {
                if (auto k = key(id, facet)) {
                    facets.insert(std::move(*k));
                }
            }
        }
        return facets;
    }

    void check_lines() {
        for (const auto& line : brep_.lines()) {
            std::vector<std::pair<const absl::flat_hash_set<Key>*, std::string>>
                containers;
            for (const auto& surface : brep_.incidences(line)) {
                containers.emplace_back(&surface_edges(surface),
                                        label(surface));
            }
            for (const auto& surface : brep_.embedding_surfaces(line)) {
                containers.emplace_back(&surface_edges(surface),
                                        label(surface));
            }
            for (const auto& block : brep_.embedding_blocks(line)) {
                containers.emplace_back(&block_edges(block), label(block));
            }
            const auto& mesh = line.mesh();
            const auto id = line.component_id();
            for (index_t e = 0; e < mesh.nb_edges(); ++e) {
                const auto k = key(id, mesh.edge_vertices(e));
                if (!k) {
                    continue;
                }
                for (const auto& container : containers) {
                    if (!container.first->contains(*k)) {
                        issue(absl::StrCat(label(line), ": edge ", e,
                                           " is not an edge of ",
                                           container.second));
                    }
                }
            }
        }
    }

    void check_surfaces() {
        for (const auto& surface : brep_.surfaces()) {
            std::vector<std::pair<const absl::flat_hash_set<Key>*, std::string>>
                containers;
            for (const auto& block : brep_.incidences(surface)) {
                containers.emplace_back(&block_facets(block), label(block));
            }
            for (const auto& block : brep_.embedding_blocks(surface)) {
                containers.emplace_back(&block_facets(block), label(block));
            }
            const auto& mesh = surface.mesh();
            const auto id = surface.component_id();
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                const auto k = key(id, mesh.polygon_vertices(p));
                if (!k) {
                    continue;
                }
                for (const auto& container : containers) {
                    if (!container.first->contains(*k)) {
                        issue(absl::StrCat(label(surface), ": polygon ", p,
                                           " is not a polyhedron facet of ",
                                           container.second));
                    }
                }
            }
        }
    }

    const BRep& brep_;
    index_t max_issues_;
    BRepConformityReport report_;
    // Node-based maps: the checks keep pointers to the sets while others
    // are added.
    std::map<uuid, absl::flat_hash_set<Key>> surface_edges_;
    std::map<uuid, absl::flat_hash_set<Key>> block_edges_;
    std::map<uuid, absl::flat_hash_set<Key>> block_facets_;
};

}  // namespace

BRepConformityReport brep_conformity_report(const BRep& brep,
                                            index_t max_issues) {
    return ConformityChecker{brep, max_issues}.run();
}

void check_brep_conformity(const BRep& brep) {
    const auto report = brep_conformity_report(brep, 3);
    if (report.is_conformal()) {
        return;
    }
    std::string text;
    for (const auto& line : report.issues) {
        absl::StrAppend(&text, text.empty() ? "" : "; ", line);
    }
    if (report.nb_issues > report.issues.size()) {
        absl::StrAppend(&text, "; and ",
                        report.nb_issues - report.issues.size(), " more");
    }
    throw OpenQuarnException{
        "[check_brep_conformity] The BRep is not conformal: ", text};
}

}  // namespace quarn
