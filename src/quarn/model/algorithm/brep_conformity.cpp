// SPDX-License-Identifier: MIT
// Conformity of a BRep: links of every component mesh vertex, positions of
// unique vertices, and the element-by-element fit of each component with
// the components it bounds or lies in.
#include "quarn/model/algorithm/brep_conformity.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/strings/str_cat.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace {

/// Unique vertices of an element (edge, polygon or facet), sorted and
/// padded with NO_ID. A polygon of more than four vertices, which no edge
/// or facet can match, gets the key made of NO_ID only.
using Key = std::array<index_t, 4>;

// Initial value of every key: slots the element's vertices do not fill stay NO_ID, and an element
// of more than four vertices keeps this key unchanged.
constexpr Key UNMATCHABLE{NO_ID, NO_ID, NO_ID, NO_ID};

// Sorts the four entries in place with five compare-exchanges, so elements over the same unique
// vertices get equal keys whatever their vertex order. For example, {7, 3, 9, 1} becomes {3, 7, 9,
// 1}, {3, 7, 1, 9}, {1, 7, 3, 9}, {1, 7, 3, 9} and finally {1, 3, 7, 9}.
void sort_key(Key& key) {
    const auto order = [&key](size_t a, size_t b) {
        const auto low = std::min(key[a], key[b]);
        key[b] = std::max(key[a], key[b]);
        key[a] = low;
    };
    order(0, 1);
    order(2, 3);
    order(0, 2);
    order(1, 3);
    order(1, 2);
}

// Names a component in issue texts as the type and id, with the name quoted before the id in
// parentheses when the component has one.
template <typename ComponentT>
std::string label(const ComponentT& component) {
    if (component.name().empty()) {
        return absl::StrCat(component.component_type_static().get(), " ",
                            component.id().string());
    }
    return absl::StrCat(component.component_type_static().get(), " '",
                        component.name(), "' (", component.id().string(), ")");
}

/// An element of a component to be found among the edges or facets of a
/// container: found[check][element] records it.
struct Request {
    // Index into found_ of the (component, container) pair this request belongs to.
    index_t check;
    // Index of the element within its component mesh, used as the column in found_[check].
    index_t element;
};
using Wanted = absl::flat_hash_map<Key, absl::InlinedVector<Request, 1>>;

/// A component's elements and the containers that must hold them, in the
/// order the report lists them.
struct Containment {
    // Prefix of every issue reported for this component's elements.
    std::string label;
    /// Key of each element, nothing if a vertex has no unique vertex.
    std::vector<std::optional<Key>> keys;
    /// (container label, check) per container.
    std::vector<std::pair<std::string, index_t>> containers;
};

/// The edges of lines are looked for among the edges of their surfaces and
/// blocks, the polygons of surfaces among the facets of their blocks. The
/// elements looked for are gathered first, per container; then each
/// container's edges or facets are walked once and looked up, so a large
/// block costs one pass of look-ups instead of a set of all its facets.
class ConformityChecker {
public:
    // The report holds at most max_issues texts but counts every issue; with zero, only the count
    // is kept.
    ConformityChecker(const BRep& brep, index_t max_issues)
        : brep_{brep}, max_issues_{max_issues} {}

    // Unique vertices must be cached for all four component kinds before any check, because every
    // check reads them with at(), which throws for an id that was never cached. The report is
    // moved out, so run() gives a full result only once per checker.
    BRepConformityReport run() {
        compute_unique_vertices(brep_.corners());
        compute_unique_vertices(brep_.lines());
        compute_unique_vertices(brep_.surfaces());
        compute_unique_vertices(brep_.blocks());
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
    // Counts every issue but stores its text only while fewer than max_issues_ are kept, so
    // nb_issues can exceed issues.size().
    void issue(std::string text) {
        ++report_.nb_issues;
        if (report_.issues.size() < max_issues_) {
            report_.issues.push_back(std::move(text));
        }
    }

    /// The unique vertex of every vertex of the components' meshes, read
    /// once.
    template <typename Range>
    void compute_unique_vertices(const Range& components) {
        for (const auto& component : components) {
            const auto nb = component.mesh().nb_vertices();
            std::vector<index_t> result(nb);
            // One ComponentMeshVertex is reused, and only its vertex changes on each pass.
            ComponentMeshVertex cmv{component.component_id(), 0};
            for (index_t v = 0; v < nb; ++v) {
                cmv.vertex = v;
                result[v] = brep_.unique_vertex(cmv);
            }
            unique_vertices_.emplace(component.id(), std::move(result));
        }
    }

    template <typename Range>
    void check_links(const Range& components) {
        for (const auto& component : components) {
            const auto& uvs = unique_vertices_.at(component.id());
            for (index_t v = 0; v < uvs.size(); ++v) {
                // A NO_ID link is reported here once; later checks skip such vertices rather than
                // report them again.
                if (uvs[v] == NO_ID) {
                    issue(absl::StrCat(label(component), ": vertex ", v,
                                       " has no unique vertex"));
                }
            }
        }
    }

    /// Position of a component mesh vertex, nothing if the link is stale.
    std::optional<Point<3>> position(const ComponentMeshVertex& cmv) const {
        // The vertex is bounds-checked against the generic component mesh before the type
        // dispatch. Any type other than corner, line or surface is read as a block.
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
        // Every linked vertex is compared with the first linked vertex that has a valid position,
        // not with the others in turn. Stale links are reported and never become that reference.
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

    /// Key of the mesh vertices through the component's unique vertices;
    /// nothing if one has none (reported by check_links).
    template <typename Vertices>
    static std::optional<Key> key(const std::vector<index_t>& uvs,
                                  const Vertices& vertices) {
        // Past four vertices the element only has to be fully linked. It then gets UNMATCHABLE,
        // with no sorting.
        if (vertices.size() > 4) {
            for (const auto v : vertices) {
                if (uvs[v] == NO_ID) {
                    return std::nullopt;
                }
            }
            return UNMATCHABLE;
        }
        Key result = UNMATCHABLE;
        // For example, an edge whose vertices have unique vertices 5 and 2 gives {5, 2, NO_ID,
        // NO_ID} before sorting.
        for (size_t k = 0; k < vertices.size(); ++k) {
            result[k] = uvs[vertices[k]];
            if (result[k] == NO_ID) {
                return std::nullopt;
            }
        }
        sort_key(result);
        return result;
    }

    // A corner's vertices must reappear in every line it bounds and every surface or block it is
    // embedded in. This is checked through the vertex identifier, not by position.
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
            const auto& uvs = unique_vertices_.at(corner.id());
            for (index_t v = 0; v < uvs.size(); ++v) {
                const auto u = uvs[v];
                // Unlinked vertices were already reported by check_links.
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

    /// Records that the keyed elements must be found in the container;
    /// returns the label and check to report with.
    std::pair<std::string, index_t> want(
        Wanted& wanted,
        const std::vector<std::optional<Key>>& keys,
        std::string container_label) {
        // Each (component, container) pair gets its own check number, the next row of found_.
        // found_ is shared by check_lines and check_surfaces, so check numbers keep growing across
        // both.
        const auto check = static_cast<index_t>(found_.size());
        found_.emplace_back(keys.size(), false);
        for (index_t e = 0; e < keys.size(); ++e) {
            if (keys[e]) {
                // Several components, or several elements of one component, may want the same key
                // from a container; each Request is appended and all are marked by one match.
                wanted[*keys[e]].push_back({check, e});
            }
        }
        return {std::move(container_label), check};
    }

    /// Marks the requests of the container's element of that key.
    void mark(const Wanted& wanted, const std::optional<Key>& key) {
        // Container elements that are not fully linked can satisfy no request.
        if (!key) {
            return;
        }
        const auto it = wanted.find(*key);
        if (it == wanted.end()) {
            return;
        }
        // Every request for this key is marked, so duplicate elements of one component are all
        // found by one container element.
        for (const auto& request : it->second) {
            found_[request.check][request.element] = true;
        }
    }

    // Issues come out in component order, then element order, then container order, so with a
    // capped report the first components' elements take the stored texts. relation carries its own
    // leading and trailing spaces, giving for example "Line3D 'a' (id): edge 3 is not an edge of
    // Surface3D ...".
    void report(const std::vector<Containment>& containments,
                absl::string_view element,
                absl::string_view relation) {
        for (const auto& containment : containments) {
            for (index_t e = 0; e < containment.keys.size(); ++e) {
                // An element with no key was already reported as unlinked and is not reported
                // again as missing.
                if (!containment.keys[e]) {
                    continue;
                }
                for (const auto& container : containment.containers) {
                    if (!found_[container.second][e]) {
                        issue(absl::StrCat(containment.label, ": ", element,
                                           " ", e, relation, container.first));
                    }
                }
            }
        }
    }

    // The edges of each line are wanted from the surfaces the line bounds (its incidences) and
    // from the surfaces and blocks it is embedded in. Then each wanted container is scanned once:
    // surfaces through their polygon edges and blocks through their polyhedron edges.
    void check_lines() {
        absl::flat_hash_map<uuid, Wanted> wanted;
        std::vector<Containment> containments;
        for (const auto& line : brep_.lines()) {
            Containment containment{label(line), {}, {}};
            const auto& mesh = line.mesh();
            const auto& uvs = unique_vertices_.at(line.id());
            for (index_t e = 0; e < mesh.nb_edges(); ++e) {
                containment.keys.push_back(key(uvs, mesh.edge_vertices(e)));
            }
            // wanted[container.id()] creates the container's entry on first use, so only
            // containers of some line are scanned below.
            const auto add = [&](const auto& container) {
                containment.containers.push_back(want(wanted[container.id()],
                                                      containment.keys,
                                                      label(container)));
            };
            for (const auto& surface : brep_.incidences(line)) {
                add(surface);
            }
            for (const auto& surface : brep_.embedding_surfaces(line)) {
                add(surface);
            }
            for (const auto& block : brep_.embedding_blocks(line)) {
                add(block);
            }
            containments.push_back(std::move(containment));
        }
        for (const auto& surface : brep_.surfaces()) {
            // Surfaces no line needs are skipped without reading their mesh.
            const auto it = wanted.find(surface.id());
            if (it == wanted.end()) {
                continue;
            }
            const auto& mesh = surface.mesh();
            const auto& uvs = unique_vertices_.at(surface.id());
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                for (local_index_t e = 0; e < mesh.nb_polygon_vertices(p);
                     ++e) {
                    mark(it->second,
                         key(uvs, mesh.polygon_edge_vertices({p, e})));
                }
            }
        }
        for (const auto& block : brep_.blocks()) {
            const auto it = wanted.find(block.id());
            if (it == wanted.end()) {
                continue;
            }
            const auto& mesh = block.mesh();
            const auto& uvs = unique_vertices_.at(block.id());
            for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
                // Polyhedron edges are visited once per polyhedron, so an edge shared by many
                // polyhedra is looked up several times; marking is idempotent.
                for (const auto& edge : mesh.polyhedron_edges_vertices(p)) {
                    mark(it->second, key(uvs, edge));
                }
            }
        }
        report(containments, "edge", " is not an edge of ");
    }

    // The same two-phase scheme as check_lines, with polygons matched against polyhedron facets of
    // the blocks the surface bounds or is embedded in.
    void check_surfaces() {
        absl::flat_hash_map<uuid, Wanted> wanted;
        std::vector<Containment> containments;
        for (const auto& surface : brep_.surfaces()) {
            Containment containment{label(surface), {}, {}};
            const auto& mesh = surface.mesh();
            const auto& uvs = unique_vertices_.at(surface.id());
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                containment.keys.push_back(key(uvs, mesh.polygon_vertices(p)));
            }
            const auto add = [&](const Block3D& block) {
                containment.containers.push_back(
                    want(wanted[block.id()], containment.keys, label(block)));
            };
            for (const auto& block : brep_.incidences(surface)) {
                add(block);
            }
            for (const auto& block : brep_.embedding_blocks(surface)) {
                add(block);
            }
            containments.push_back(std::move(containment));
        }
        for (const auto& block : brep_.blocks()) {
            const auto it = wanted.find(block.id());
            if (it == wanted.end()) {
                continue;
            }
            const auto& mesh = block.mesh();
            const auto& uvs = unique_vertices_.at(block.id());
            for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
                // Inner facets are visited from both adjacent polyhedra; marking twice does no
                // harm.
                for (local_index_t f = 0; f < mesh.nb_polyhedron_facets(p);
                     ++f) {
                    mark(it->second,
                         key(uvs, mesh.polyhedron_facet_vertices({p, f})));
                }
            }
        }
        report(containments, "polygon", " is not a polyhedron facet of ");
    }

    const BRep& brep_;
    index_t max_issues_;
    BRepConformityReport report_;
    absl::flat_hash_map<uuid, std::vector<index_t>> unique_vertices_;
    /// Per check, whether each element was found in the container.
    std::vector<std::vector<bool>> found_;
};

}  // namespace

BRepConformityReport brep_conformity_report(const BRep& brep,
                                            index_t max_issues) {
    // A fresh checker per call, since run() moves the report out of it.
    return ConformityChecker{brep, max_issues}.run();
}

void check_brep_conformity(const BRep& brep) {
    // Only three issue texts are kept for the message, but nb_issues still counts all of them.
    const auto report = brep_conformity_report(brep, 3);
    if (report.is_conformal()) {
        return;
    }
    std::string text;
    // Texts are joined with "; " and nothing before the first.
    for (const auto& line : report.issues) {
        absl::StrAppend(&text, text.empty() ? "" : "; ", line);
    }
    // For example, with five issues and three kept, the message ends "...; and 2 more".
    if (report.nb_issues > report.issues.size()) {
        absl::StrAppend(&text, "; and ",
                        report.nb_issues - report.issues.size(), " more");
    }
    throw OpenQuarnException{
        "[check_brep_conformity] The BRep is not conformal: ", text};
}

}  // namespace quarn
