// SPDX-License-Identifier: MIT
// BRep models from Gmsh MSH 4.1 files: one component per entity (but the
// degenerate curves), meshes built from the element blocks, one unique
// vertex per node in use, the boundaries of the $Entities section, and the
// internal relationships that Gmsh keeps only in the mesh (embedded points,
// curves and surfaces).
#include "quarn/model/io/gmsh_input.hpp"

#include <algorithm>

#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/vector.hpp>
#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>
#include <quarn/mesh/io/file_access.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/model/model_library.hpp>

#include "msh_file.hpp"

namespace quarn {
namespace detail {
namespace {

// Message prefix used by the public load_brep_msh; the detail overload takes any scope.
constexpr const char* SCOPE = "[load_brep_msh]";

// Gmsh element types (see msh_file.hpp).
constexpr int QUADRANGLE = 3;
constexpr int TETRAHEDRON = 4;
constexpr int HEXAHEDRON = 5;
constexpr int PRISM = 6;
constexpr int PYRAMID = 7;

// Indexed by entity dimension to build default names such as "Surface 12".
constexpr std::array<const char*, 4> ENTITY_NAMES{"Point", "Curve", "Surface",
                                                  "Volume"};

// A degenerate curve's bounding box may exceed its point by this fraction of
// the model's extent: OpenCASCADE widens boxes by its tolerance (1e-7 model
// units), and no curve that a mesh resolves is that small.
constexpr double DEGENERATE_CURVE_EXTENT = 1e-4;

// The entities without elements that the warning names.
constexpr index_t MAX_NAMED_EMPTY_ENTITIES = 5;

// Turns a parsed MshFile into a BRep. The constructor groups element blocks by entity and finds
// degenerate curves. build then moves brep_ out, so it is meant to be called once. file_ is held
// by reference and must outlive the builder.
class MshBRepBuilder {
public:
    MshBRepBuilder(const MshFile& file,
                   const char* scope,
                   absl::string_view filename)
        : file_{file}, scope_{scope}, filename_{filename}, builder_{brep_} {
        // One list per entity, empty when the entity has no blocks. block.entity is used as an
        // index into file_.entities, not as a tag.
        for (index_t d = 0; d < 4; ++d) {
            blocks_[d].resize(file_.entities[d].size());
        }
        for (index_t b = 0; b < file_.element_blocks.size(); ++b) {
            const auto& block = file_.element_blocks[b];
            blocks_[block.entity_dimension][block.entity].push_back(b);
        }
        find_degenerate_curves();
    }

    // The order matters. Components come before relationships. unique_vertex_ must be filled
    // before any link_vertices. containers reads the finished component meshes and unique
    // vertices, so internal relationships come after every mesh.
    BRep build() {
        create_components();
        add_boundary_relationships();
        create_unique_vertices();
        // collect_vertices treats NO_ID as "not yet seen", and link_vertices restores NO_ID after
        // each entity.
        local_vertex_.assign(file_.points.size(), NO_ID);
        for (index_t e = 0; e < ids_[0].size(); ++e) {
            build_corner_mesh(e);
        }
        for (index_t e = 0; e < ids_[1].size(); ++e) {
            // A degenerate curve's slot in ids_ holds an empty uuid, so it gets no mesh.
            if (!is_degenerate_[e]) {
                build_line_mesh(e);
            }
        }
        for (index_t e = 0; e < ids_[2].size(); ++e) {
            build_surface_mesh(e);
        }
        for (index_t e = 0; e < ids_[3].size(); ++e) {
            build_block_mesh(e);
        }
        add_internal_relationships();
        warn_about_empty_entities();
        return std::move(brep_);
    }

private:
    /// Curves that carry no geometry, such as OpenCASCADE's degenerate edges
    /// at the poles of a sphere or the apex of a cone, which Gmsh does not
    /// mesh: no elements, and the points bounding the curve and its bounding
    /// box all stand at one place. Gmsh writes no flag for them; a closed
    /// curve without elements (a circle outside the physical groups) also
    /// has a single bounding point, but its box is as large as the circle.
    void find_degenerate_curves() {
        // The model extent covers both the nodes and the point entities' boxes, so a file without
        // nodes still has a size.
        BoundingBox<3> model_box;
        for (const auto& point : file_.points) {
            model_box.add_point(point);
        }
        for (const auto& point : file_.entities[0]) {
            model_box.add_box(point.box);
        }
        // The tolerance scales with the box diagonal: a diagonal of 10 gives 1e-3. An empty box
        // gives 0.
        const auto tolerance =
            model_box.is_empty()
                ? 0.
                : DEGENERATE_CURVE_EXTENT *
                      Vector<3>{model_box.min(), model_box.max()}.length();
        const auto& curves = file_.entities[1];
        is_degenerate_.assign(curves.size(), false);
        for (index_t e = 0; e < curves.size(); ++e) {
            const auto& curve = curves[e];
            // A curve with elements, or one with no bounding points, is never treated as
            // degenerate.
            if (!blocks_[1][e].empty() || curve.boundaries.empty()) {
                continue;
            }
            const auto& point = point_position(curve.boundaries.front());
            auto around = BoundingBox<3>{};
            around.add_point(point);
            around.extends(tolerance);
            // Degenerate only if both corners of the curve's box and every bounding point lie
            // within tolerance of the first bounding point.
            is_degenerate_[e] =
                around.contains(curve.box.min()) &&
                around.contains(curve.box.max()) &&
                std::all_of(curve.boundaries.begin(), curve.boundaries.end(),
                            [&](int tag) {
                                return point_position(tag).inexact_equal(
                                    point, tolerance);
                            });
            if (is_degenerate_[e]) {
                Logger::log_warn(scope_, " Gmsh file ", filename_, ": Curve '",
                                 component_name(1, curve),
                                 "' is degenerate (no elements, its end "
                                 "points coincide): left out of the model");
            }
        }
    }

    // A point entity's position is taken as the min corner of its box; the tag is first mapped to
    // an entity index.
    const Point<3>& point_position(int tag) const {
        return file_.entities[0][file_.entity_index[0].at(tag)].box.min();
    }

    /// One warning for the entities left without elements, other than the
    /// degenerate curves. Gmsh saves only the elements of the physical
    /// groups of a model that has some, unless told -save_all: that is
    /// advised only when it would help, when an empty entity lies outside
    /// the physical groups of a file that has some.
    void warn_about_empty_entities() const {
        index_t nb_empty{0};
        std::string names;
        bool has_physical_groups{false};
        bool is_empty_outside_groups{false};
        // has_physical_groups is updated before the skip, so every entity counts toward it,
        // including ones with elements.
        for (index_t d = 0; d < 4; ++d) {
            for (index_t e = 0; e < file_.entities[d].size(); ++e) {
                const auto& entity = file_.entities[d][e];
                const auto is_in_group = !entity.physical_tags.empty();
                has_physical_groups = has_physical_groups || is_in_group;
                if (!blocks_[d][e].empty() || (d == 1 && is_degenerate_[e])) {
                    continue;
                }
                is_empty_outside_groups =
                    is_empty_outside_groups || !is_in_group;
                // Names at most five entities, then appends ", ..." once. With seven empty
                // entities the message names five, ends with ", ..." and reports 7.
                if (nb_empty < MAX_NAMED_EMPTY_ENTITIES) {
                    absl::StrAppend(&names, nb_empty == 0 ? "" : ", ",
                                    component_name(d, entity));
                } else if (nb_empty == MAX_NAMED_EMPTY_ENTITIES) {
                    absl::StrAppend(&names, ", ...");
                }
                ++nb_empty;
            }
        }
        if (nb_empty == 0) {
            return;
        }
        Logger::log_warn(
            scope_, " Gmsh file ", filename_, ": ", nb_empty, " of its ",
            brep_.nb_components(), " entities have no elements (", names, ")",
            has_physical_groups && is_empty_outside_groups
                ? "; the file has physical groups, and Gmsh saves only their "
                  "elements unless the mesh is saved with -save_all"
                : "");
    }

    // True if any of the entity's element blocks has one of the given Gmsh element types.
    bool has_element_type(index_t d,
                          index_t entity,
                          absl::Span<const int> types) const {
        for (const auto b : blocks_[d][entity]) {
            const auto type = file_.element_blocks[b].element_type;
            if (std::find(types.begin(), types.end(), type) != types.end()) {
                return true;
            }
        }
        return false;
    }

    // Uses the first physical group of the same dimension that has a non-empty name. Otherwise it
    // falls back to the form "Curve 7".
    std::string component_name(index_t d, const MshEntity& entity) const {
        for (const auto physical : entity.physical_tags) {
            const auto it = file_.physical_names.find(
                std::make_pair(static_cast<int>(d), physical));
            if (it != file_.physical_names.end() && !it->second.empty()) {
                return it->second;
            }
        }
        return absl::StrCat(ENTITY_NAMES[d], " ", entity.tag);
    }

    // A surface with any quadrangle block gets a polygonal mesh, so a triangle and quadrangle mix
    // is polygonal. A volume with any hexahedron, prism or pyramid block gets a hybrid mesh. Other
    // surfaces and volumes, and all points and curves, get the builder's default mesh type.
    uuid add_component(index_t d, index_t entity) {
        static constexpr std::array<int, 1> POLYGONS{QUADRANGLE};
        static constexpr std::array<int, 3> HYBRIDS{HEXAHEDRON, PRISM, PYRAMID};
        switch (d) {
            case 0:
                return builder_.add_corner();
            case 1:
                return builder_.add_line();
            case 2:
                if (has_element_type(d, entity, POLYGONS)) {
                    return builder_.add_surface(
                        PolygonalSurface3D::type_name_static());
                }
                return builder_.add_surface();
            default:
                if (has_element_type(d, entity, HYBRIDS)) {
                    return builder_.add_block(
                        HybridSolid3D::type_name_static());
                }
                return builder_.add_block();
        }
    }

    /// ids_ follows the entities: a degenerate curve's slot holds an id
    /// that no component has.
    void create_components() {
        for (index_t d = 0; d < 4; ++d) {
            for (index_t e = 0; e < file_.entities[d].size(); ++e) {
                if (d == 1 && is_degenerate_[e]) {
                    // The empty placeholder keeps ids_[1][e] aligned with file_.entities[1][e] for
                    // every later lookup by index.
                    ids_[d].emplace_back();
                    continue;
                }
                ids_[d].push_back(add_component(d, e));
                builder_.set_component_name(
                    ids_[d].back(), component_name(d, file_.entities[d][e]));
            }
        }
    }

    bool is_degenerate_curve(int tag) const {
        return is_degenerate_[file_.entity_index[1].at(tag)];
    }

    const uuid& boundary_id(index_t d, int tag) const {
        return ids_[d][file_.entity_index[d].at(tag)];
    }

    void add_boundary_relationships() {
        for (index_t e = 0; e < ids_[1].size(); ++e) {
            if (is_degenerate_[e]) {
                continue;
            }
            // Degenerate curves are skipped both as lines here and as surface boundaries below.
            // Surface boundaries of volumes are added without such a check.
            for (const auto tag : file_.entities[1][e].boundaries) {
                builder_.add_corner_line_boundary_relationship(
                    boundary_id(0, tag), ids_[1][e]);
            }
        }
        for (index_t e = 0; e < ids_[2].size(); ++e) {
            for (const auto tag : file_.entities[2][e].boundaries) {
                if (is_degenerate_curve(tag)) {
                    continue;
                }
                builder_.add_line_surface_boundary_relationship(
                    boundary_id(1, tag), ids_[2][e]);
            }
        }
        for (index_t e = 0; e < ids_[3].size(); ++e) {
            for (const auto tag : file_.entities[3][e].boundaries) {
                builder_.add_surface_block_boundary_relationship(
                    boundary_id(2, tag), ids_[3][e]);
            }
        }
    }

    /// One unique vertex per node that an element uses, in node order.
    void create_unique_vertices() {
        // Only nodes referenced by some element get a unique vertex. For five nodes with only 1, 3
        // and 4 used, those nodes get next, next+1 and next+2, and nodes 0 and 2 stay NO_ID.
        std::vector<bool> is_used(file_.points.size(), false);
        for (const auto& block : file_.element_blocks) {
            for (const auto node : block.nodes) {
                is_used[node] = true;
            }
        }
        const auto nb = static_cast<index_t>(
            std::count(is_used.begin(), is_used.end(), true));
        auto next = builder_.create_unique_vertices(nb);
        unique_vertex_.assign(file_.points.size(), NO_ID);
        for (index_t n = 0; n < file_.points.size(); ++n) {
            if (is_used[n]) {
                unique_vertex_[n] = next++;
            }
        }
    }

    /// The nodes of the entity's elements in node order; local_vertex_
    /// gives their index in the component mesh until release_vertices.
    std::vector<index_t> collect_vertices(index_t d, index_t entity) {
        // Writing 0 here only marks a node as seen so repeats are skipped. The real indices are
        // set after sorting. Nodes 9, 4, 9, 2 give [2, 4, 9] with local vertices 0, 1, 2.
        std::vector<index_t> nodes;
        for (const auto b : blocks_[d][entity]) {
            for (const auto node : file_.element_blocks[b].nodes) {
                if (local_vertex_[node] == NO_ID) {
                    local_vertex_[node] = 0;
                    nodes.push_back(node);
                }
            }
        }
        std::sort(nodes.begin(), nodes.end());
        for (index_t v = 0; v < nodes.size(); ++v) {
            local_vertex_[nodes[v]] = v;
        }
        return nodes;
    }

    /// Links the component's vertices to the nodes' unique vertices.
    void link_vertices(index_t d,
                       index_t entity,
                       const std::vector<index_t>& nodes) {
        // Mesh vertex v is the node nodes[v], matching the order create_points used. Resetting
        // local_vertex_ leaves it clean for the next entity, even when a node is shared between
        // entities.
        const auto& id = ids_[d][entity];
        const auto component = brep_.component_id(id);
        for (index_t v = 0; v < nodes.size(); ++v) {
            builder_.set_unique_vertex({component, v},
                                       unique_vertex_[nodes[v]]);
            local_vertex_[nodes[v]] = NO_ID;
        }
    }

    /// The element's vertices in the component mesh.
    template <size_t N>
    std::array<index_t, N> element_vertices(const MshElementBlock& block,
                                            index_t element) const {
        // block.nodes is flat, with nb_element_nodes entries per element, and only the first N are
        // read. For element 2 of a block with four nodes per element, the entries are
        // nodes[8..11].
        std::array<index_t, N> vertices;
        for (index_t v = 0; v < N; ++v) {
            vertices[v] =
                local_vertex_[block
                                  .nodes[element * block.nb_element_nodes + v]];
        }
        return vertices;
    }

    template <typename Builder>
    void create_points(Builder& builder, const std::vector<index_t>& nodes) {
        for (const auto node : nodes) {
            builder.create_point(file_.points[node]);
        }
    }

    // A corner mesh has points only, one per node its elements use.
    void build_corner_mesh(index_t entity) {
        const auto nodes = collect_vertices(0, entity);
        auto mesh = PointSet3D::create();
        create_points(*PointSetBuilder3D::create(*mesh), nodes);
        builder_.update_corner_mesh(ids_[0][entity], std::move(mesh));
        link_vertices(0, entity, nodes);
    }

    void build_line_mesh(index_t entity) {
        const auto nodes = collect_vertices(1, entity);
        auto mesh = EdgedCurve3D::create();
        auto builder = EdgedCurveBuilder3D::create(*mesh);
        create_points(*builder, nodes);
        for (const auto b : blocks_[1][entity]) {
            const auto& block = file_.element_blocks[b];
            // Edges keep the block order; their ends are already mesh-local indices from
            // collect_vertices.
            builder->reserve_edges(block.nb_elements());
            for (index_t e = 0; e < block.nb_elements(); ++e) {
                const auto edge = element_vertices<2>(block, e);
                builder->create_edge(edge[0], edge[1]);
            }
        }
        builder_.update_line_mesh(ids_[1][entity], std::move(mesh));
        link_vertices(1, entity, nodes);
    }

    void build_surface_mesh(index_t entity) {
        const auto nodes = collect_vertices(2, entity);
        const auto& id = ids_[2][entity];
        std::unique_ptr<SurfaceMesh<3>> mesh;
        if (brep_.surface(id).mesh_type() ==
            PolygonalSurface3D::type_name_static()) {
            mesh = PolygonalSurface3D::create();
        } else {
            mesh = TriangulatedSurface3D::create();
        }
        auto builder = SurfaceMeshBuilder<3>::create(*mesh);
        create_points(*builder, nodes);
        for (const auto b : blocks_[2][entity]) {
            const auto& block = file_.element_blocks[b];
            builder->reserve_polygons(block.nb_elements());
            for (index_t e = 0; e < block.nb_elements(); ++e) {
                // Quadrangle blocks occur only in surfaces that add_component made polygonal;
                // every other block is read as triangles.
                if (block.element_type == QUADRANGLE) {
                    builder->create_polygon(element_vertices<4>(block, e));
                } else {
                    builder->create_polygon(element_vertices<3>(block, e));
                }
            }
        }
        // Adjacencies are computed once, after the polygons of all blocks exist.
        builder->compute_polygon_adjacencies();
        builder_.update_surface_mesh(id, std::move(mesh));
        link_vertices(2, entity, nodes);
    }

    void build_block_mesh(index_t entity) {
        const auto nodes = collect_vertices(3, entity);
        const auto& id = ids_[3][entity];
        // The mesh kind follows the type chosen in add_component, so the builder matches the
        // element types found.
        if (brep_.block(id).mesh_type() == HybridSolid3D::type_name_static()) {
            auto mesh = HybridSolid3D::create();
            auto builder = HybridSolidBuilder3D::create(*mesh);
            create_points(*builder, nodes);
            add_polyhedra(entity, *builder);
            builder_.update_block_mesh(id, std::move(mesh));
        } else {
            auto mesh = TetrahedralSolid3D::create();
            auto builder = TetrahedralSolidBuilder3D::create(*mesh);
            create_points(*builder, nodes);
            add_polyhedra(entity, *builder);
            builder_.update_block_mesh(id, std::move(mesh));
        }
        link_vertices(3, entity, nodes);
    }

    // Gmsh's local numbering of linear tetrahedra, hexahedra, prisms and
    // pyramids is the solid meshes' own.
    template <typename Builder>
    void add_polyhedra(index_t entity, Builder& builder) {
        for (const auto b : blocks_[3][entity]) {
            const auto& block = file_.element_blocks[b];
            builder.reserve_polyhedra(block.nb_elements());
            for (index_t e = 0; e < block.nb_elements(); ++e) {
                add_polyhedron(builder, block, e);
            }
        }
        builder.compute_polyhedron_adjacencies();
    }

    void add_polyhedron(TetrahedralSolidBuilder3D& builder,
                        const MshElementBlock& block,
                        index_t element) {
        builder.create_tetrahedron(element_vertices<4>(block, element));
    }

    void add_polyhedron(HybridSolidBuilder3D& builder,
                        const MshElementBlock& block,
                        index_t element) {
        // Any element type other than the three named cases is read as a 5-vertex pyramid.
        switch (block.element_type) {
            case TETRAHEDRON:
                builder.create_tetrahedron(element_vertices<4>(block, element));
                break;
            case HEXAHEDRON:
                builder.create_hexahedron(element_vertices<8>(block, element));
                break;
            case PRISM:
                builder.create_prism(element_vertices<6>(block, element));
                break;
            default:
                builder.create_pyramid(element_vertices<5>(block, element));
                break;
        }
    }

    /// The components of that type holding a vertex at every vertex of the
    /// component's mesh, in the order the first vertex lists them.
    std::vector<uuid> containers(const uuid& component,
                                 const ComponentType& type) const {
        // Candidates come from the first vertex, then each further vertex drops those it does not
        // share. If vertex 0 lies in surfaces A and B but vertex 1 only in A, the result is [A].
        std::vector<uuid> result;
        const auto component_id = brep_.component_id(component);
        const auto nb_vertices = brep_.component_mesh(component).nb_vertices();
        // A component without vertices has no containers.
        if (nb_vertices == 0) {
            return result;
        }
        for (const auto& cmv : brep_.component_mesh_vertices(
                 brep_.unique_vertex({component_id, 0}))) {
            const auto& candidate = cmv.component_id;
            if (candidate.type() == type &&
                std::find(result.begin(), result.end(), candidate.id()) ==
                    result.end()) {
                result.push_back(candidate.id());
            }
        }
        const auto& identifier = brep_.vertex_identifier();
        // Stops as soon as no candidate is left.
        for (index_t v = 1; v < nb_vertices && !result.empty(); ++v) {
            const auto unique = brep_.unique_vertex({component_id, v});
            result.erase(std::remove_if(
                             result.begin(), result.end(),
                             [&](const uuid& candidate) {
                                 return !identifier.has_component_mesh_vertices(
                                     unique, candidate);
                             }),
                         result.end());
        }
        return result;
    }

    /// Embedded entities: a corner, line or surface that bounds nothing
    /// and whose vertices all have a vertex in a surface or block lies
    /// inside it; when both surfaces and blocks hold it, inside the
    /// surfaces only (the lowest dimension).
    void add_internal_relationships() {
        const auto& surface_type = Surface3D::component_type_static();
        const auto& block_type = Block3D::component_type_static();
        for (const auto& corner : ids_[0]) {
            // A component with incidences bounds something, so it is not treated as embedded.
            if (brep_.nb_incidences(corner) > 0) {
                continue;
            }
            if (const auto surfaces = containers(corner, surface_type);
                !surfaces.empty()) {
                for (const auto& surface : surfaces) {
                    builder_.add_corner_surface_internal_relationship(corner,
                                                                      surface);
                }
                // Surfaces were found, so blocks are not checked for this corner.
                continue;
            }
            for (const auto& block : containers(corner, block_type)) {
                builder_.add_corner_block_internal_relationship(corner, block);
            }
        }
        for (index_t e = 0; e < ids_[1].size(); ++e) {
            const auto& line = ids_[1][e];
            if (is_degenerate_[e] || brep_.nb_incidences(line) > 0) {
                continue;
            }
            if (const auto surfaces = containers(line, surface_type);
                !surfaces.empty()) {
                for (const auto& surface : surfaces) {
                    builder_.add_line_surface_internal_relationship(line,
                                                                    surface);
                }
                continue;
            }
            for (const auto& block : containers(line, block_type)) {
                builder_.add_line_block_internal_relationship(line, block);
            }
        }
        // Surfaces can only be embedded in blocks.
        for (const auto& surface : ids_[2]) {
            if (brep_.nb_incidences(surface) > 0) {
                continue;
            }
            for (const auto& block : containers(surface, block_type)) {
                builder_.add_surface_block_internal_relationship(surface,
                                                                 block);
            }
        }
    }

    const MshFile& file_;
    const char* scope_;
    absl::string_view filename_;
    // brep_ is declared before builder_, so it is constructed first and builder_{brep_} refers to
    // a live model.
    BRep brep_;
    BRepBuilder builder_;
    /// Component ids per entity dimension, in entity order.
    std::array<std::vector<uuid>, 4> ids_;
    /// Element blocks (indices into file_.element_blocks) per entity.
    std::array<std::vector<std::vector<index_t>>, 4> blocks_;
    /// Per curve, whether it is degenerate and left out of the model.
    std::vector<bool> is_degenerate_;
    /// Unique vertex of each node, NO_ID if no element uses it.
    std::vector<index_t> unique_vertex_;
    /// Scratch: vertex of each node in the component mesh being built.
    std::vector<index_t> local_vertex_;
};

}  // namespace

// Reads the file outside the try, so errors from read_file propagate unwrapped. After parsing and
// building, a 3D conformity check rejects the model and lists its issues.
BRep load_brep_msh(const char* scope, absl::string_view filename) {
    OpenQuarnModelLibrary::initialize();
    const Timer timer;
    const auto content = detail::read_file(scope, filename);
    try {
        const auto file = parse_msh(content, scope, filename);
        auto brep = MshBRepBuilder{file, scope, filename}.build();
        const auto report = brep_conformity_report(brep, 3);
        if (!report.is_conformal()) {
            std::string issues;
            for (const auto& issue : report.issues) {
                absl::StrAppend(&issues, issues.empty() ? "" : "; ", issue);
            }
            // The report may hold fewer issues than nb_issues; the rest are summed up as "and N
            // more".
            if (report.nb_issues > report.issues.size()) {
                absl::StrAppend(&issues, "; and ",
                                report.nb_issues - report.issues.size(),
                                " more");
            }
            throw OpenQuarnException{scope, " The model of Gmsh file ",
                                     filename, " is not conformal: ", issues};
        }
        Logger::log_debug(scope, " Loading of ", filename, " (",
                          brep.nb_corners(), " corners, ", brep.nb_lines(),
                          " lines, ", brep.nb_surfaces(), " surfaces, ",
                          brep.nb_blocks(), " blocks) completed in ",
                          timer.duration());
        return brep;
    } catch (const OpenQuarnException& error) {
        // Errors that already carry this scope are rethrown as they are. Others, such as those
        // from parsing, are wrapped with the file name.
        if (absl::StartsWith(error.what(), scope)) {
            throw;
        }
        throw OpenQuarnException{scope, " Invalid Gmsh file ", filename, ": ",
                                 error.what()};
    }
}

}  // namespace detail

BRep load_brep_msh(absl::string_view filename) {
    return detail::load_brep_msh(detail::SCOPE, filename);
}

}  // namespace quarn
