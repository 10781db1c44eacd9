// SPDX-License-Identifier: MIT
// The hexahedral model built from the final hexahedra set: the order of the
// steps, the block meshes snapped into the input blocks and the corners.
#include "quarn/numerics/frame_field/internal/hexes_to_brep.hpp"

#include <array>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/geometry/coordinate_system.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/algorithm/mesh_aabb.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/hybrid_solid.hpp>
#include <quarn/mesh/polygonal_surface.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>

#include "quarn/numerics/frame_field/hexes_to_brep_impl.hpp"

namespace quarn {
namespace internal {

// The static local is built once, on first call, and the returned reference stays valid for the
// program's life; the same holds for the three functions below.
const ComponentType& corner_type() {
    static const auto type = Corner3D::component_type_static();
    return type;
}
const ComponentType& line_type() {
    static const auto type = Line3D::component_type_static();
    return type;
}
const ComponentType& surface_type() {
    static const auto type = Surface3D::component_type_static();
    return type;
}
const ComponentType& block_type() {
    static const auto type = Block3D::component_type_static();
    return type;
}

// Rejects a tolerance frame whose directions are not a basis, then copies the input's components
// into brep_ and keeps the copy mapping. The loops use [] to create one empty mapping per copied
// block, surface and line, so later .at() lookups such as the one in build_block find an entry.
HexesToBRep::Impl::Impl(const FrameField& field, const Frame<3>& tolerance)
    : input_{field.brep()}, tolerance_{tolerance} {
    if (!CoordinateSystem<3>{tolerance, Point<3>{}}.is_valid()) {
        throw OpenQuarnException{
            "[HexesToBRep] The directions of the tolerance frame do not "
            "form a basis"};
    }
    // The modifier is built from *builder_, so the builder must exist first.
    builder_ = std::make_unique<BRepBuilder>(brep_);
    modifier_ = std::make_unique<BRepGeometricModifier>(brep_, *builder_);
    components_mapping_ = builder_->copy_components(input_);
    for (const Block3D& block : brep_.blocks()) {
        blocks_mappings_[block.id()];
    }
    for (const Surface3D& surface : brep_.surfaces()) {
        surfaces_mappings_[surface.id()];
    }
    for (const Line3D& line : brep_.lines()) {
        lines_mappings_[line.id()];
    }
}

// stage_ is set to failed before any work and to blocks_built only at the end, so any exception on
// the way leaves the object in the failed stage, which every later call rejects.
void HexesToBRep::Impl::build_blocks(const HexahedraSet& set) {
    const char* scope = "[HexesToBRep::build_blocks]";
    if (stage_ != Stage::created) {
        throw OpenQuarnException{scope, " ", stage_error(),
                                 "the blocks are already built"};
    }
    stage_ = Stage::failed;
    if (!set.mesh) {
        throw OpenQuarnException{scope, " The hexahedra set has no mesh"};
    }
    // One unique vertex per vertex of the set mesh: unique vertex index and set mesh vertex index
    // coincide, which build_block relies on when it links vertex order[i].
    if (set.mesh->nb_vertices() > 0) {
        builder_->create_unique_vertices(set.mesh->nb_vertices());
    }
    for (const Block3D& block : input_.blocks()) {
        build_block(set, block);
    }
    stage_ = Stage::blocks_built;
}

// Steps in a fixed order: input surfaces checked, block vertices gathered once, corners, line
// vertices and edges, empty surface meshes, surface search, surface vertices and polygons, and
// update_points last, since the gathered points are taken before any point moves.
void HexesToBRep::Impl::build_boundaries() {
    const char* scope = "[HexesToBRep::build_boundaries]";
    if (stage_ != Stage::blocks_built) {
        throw OpenQuarnException{scope, " ", stage_error(),
                                 stage_ == Stage::created
                                     ? "call build_blocks first"
                                     : "the boundaries are already built"};
    }
    stage_ = Stage::failed;
    check_input_surfaces(scope);
    const auto vertices = first_block_vertices();
    build_corners(vertices);
    build_line_vertices(vertices);
    build_line_edges();
    for (const Surface3D& surface : brep_.surfaces()) {
        builder_->update_surface_mesh(surface.id(),
                                      PolygonalSurface<3>::create());
    }
    const auto surfaces = BoundarySearch::surfaces(input_, tolerance_);
    build_surface_vertices(vertices, surfaces);
    build_surface_polygons(surfaces);
    update_points();
    stage_ = Stage::boundaries_built;
}

// Moves the model and all mappings out and ends in the taken stage, so a second call throws. The
// modifier is released before the builder it was built from.
FrameFieldParameterization::ExtractedElements HexesToBRep::Impl::take_result() {
    if (stage_ != Stage::boundaries_built) {
        throw OpenQuarnException{"[HexesToBRep::take_result] ", stage_error(),
                                 stage_ == Stage::taken
                                     ? "the result was already taken"
                                     : "call build_boundaries first"};
    }
    stage_ = Stage::taken;
    modifier_.reset();
    builder_.reset();
    FrameFieldParameterization::ExtractedElements result;
    result.brep = std::move(brep_);
    result.components_mapping = std::move(components_mapping_);
    result.lines_mappings = std::move(lines_mappings_);
    result.surfaces_mappings = std::move(surfaces_mappings_);
    result.blocks_mappings = std::move(blocks_mappings_);
    return result;
}

// Both messages end with a separator so that the caller's reason can follow directly.
std::string HexesToBRep::Impl::stage_error() const {
    return stage_ == Stage::failed
               ? "A previous call failed, the object can only be "
                 "destroyed; "
               : "Called out of order: ";
}

// Every polygon of every input surface must be a triangle; the first one that is not stops the
// build with its surface, index and vertex count.
void HexesToBRep::Impl::check_input_surfaces(const char* scope) const {
    for (const Surface3D& surface : input_.surfaces()) {
        const auto& mesh = surface.mesh();
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            if (mesh.nb_polygon_vertices(p) != 3) {
                throw OpenQuarnException{scope,
                                         " Input surface ",
                                         surface.id().string(),
                                         " is not triangulated: polygon ",
                                         p,
                                         " has ",
                                         int{mesh.nb_polygon_vertices(p)},
                                         " vertices"};
            }
        }
    }
}

// The nearest tetrahedra are searched in parallel; vertices are created in
// order of first use, so the numbering does not depend on the threads.
void HexesToBRep::Impl::build_block(const HexahedraSet& set,
                                    const Block3D& input_block) {
    // The block gets an empty hybrid mesh in every case, so a block with no recorded hexahedra
    // keeps an empty mesh and returns here.
    const char* scope = "[HexesToBRep::build_blocks]";
    const auto& block_id = new_component(block_type(), input_block.id());
    builder_->update_block_mesh(block_id, HybridSolid<3>::create());
    auto& mapping = blocks_mappings_.at(block_id);
    const auto hexahedra = set.relations.block_hexahedra.find(input_block.id());
    if (hexahedra == set.relations.block_hexahedra.end()) {
        return;
    }
    BuilderCache<HybridSolidBuilder<3>> cache;
    auto& mesh_builder = builder(cache, scope, block_id);
    const auto& hexes = *set.mesh;
    absl::flat_hash_map<index_t, index_t> local;
    std::vector<index_t> order;
    // local maps a set mesh vertex to its block-local index in order of first use and order is its
    // inverse. Example: a first hexahedron on vertices 10 to 17 gives 0 to 7; a second sharing 14
    // to 17 adds only its four new vertices, as 8 to 11.
    for (const auto h : hexahedra->second) {
        // Rejects an index past the mesh or a polyhedron that is not a hexahedron, which also
        // guarantees the eight vertices read below.
        if (h >= hexes.nb_polyhedra() ||
            hexes.polyhedron_type(h) != PolyhedronType::hexahedron) {
            throw OpenQuarnException{scope, " Polyhedron ", h,
                                     " of the hexahedra set is not a "
                                     "hexahedron of its mesh"};
        }
        for (const auto v : hexes.polyhedron_vertices(h)) {
            if (local.emplace(v, static_cast<index_t>(order.size())).second) {
                order.push_back(v);
            }
        }
    }
    const auto& input_mesh = input_block.mesh();
    // Checked only for blocks that have hexahedra, since those vertices need tetrahedra to snap
    // onto.
    if (input_mesh.nb_polyhedra() == 0) {
        throw OpenQuarnException{scope, " Input block ",
                                 input_block.id().string(),
                                 " has no tetrahedron to snap into"};
    }
    const auto tree = create_aabb_tree(input_mesh);
    const auto distance = distance_to_tetrahedra(input_mesh);
    std::vector<std::tuple<index_t, Point<3>, double>> nearest(order.size());
    // Each task writes only its own slot nearest[i]: the closest tetrahedron, the closest point on
    // it and the distance, for vertex order[i].
    parallel_for(0, static_cast<index_t>(order.size()), [&](index_t i) {
        nearest[i] = tree.closest_element_box(hexes.point(order[i]), distance);
    });
    const ComponentID component{block_type(), block_id};
    // Block vertex i sits at the snapped point, is linked to unique vertex order[i] and records
    // the tetrahedron it was snapped onto.
    for (index_t i = 0; i < order.size(); ++i) {
        const auto vertex = mesh_builder.create_point(std::get<1>(nearest[i]));
        builder_->set_unique_vertex({component, vertex}, order[i]);
        mapping.record(vertex, std::get<0>(nearest[i]));
    }
    for (const auto h : hexahedra->second) {
        // Corners keep the set mesh's local vertex order, translated to block-local indices.
        std::array<index_t, 8> corners;
        const auto vertices = hexes.polyhedron_vertices(h);
        for (local_index_t k = 0; k < 8; ++k) {
            corners[k] = local.at(vertices[k]);
        }
        mesh_builder.create_hexahedron(corners);
    }
    // Computed once, after every hexahedron of the block exists.
    mesh_builder.compute_polyhedron_adjacencies();
}

// The points do not move before update_points, so the list serves the
// corners, the lines and the surfaces.
std::vector<BlockVertex> HexesToBRep::Impl::first_block_vertices() const {
    // Blocks are walked in order and each unique vertex is kept once, with the point of the first
    // block vertex linked to it; block vertices without a unique vertex are skipped.
    std::vector<char> is_seen(brep_.nb_unique_vertices(), 0);
    std::vector<BlockVertex> vertices;
    for (const Block3D& block : brep_.blocks()) {
        const auto& mesh = block.mesh();
        const auto id = block.component_id();
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            const auto unique = brep_.unique_vertex({id, v});
            if (unique == NO_ID || is_seen[unique]) {
                continue;
            }
            is_seen[unique] = 1;
            vertices.push_back({unique, mesh.point(v)});
        }
    }
    return vertices;
}

// Input corners with no point are left out. Each gathered vertex looks for input corners inside
// the tolerance frame around it and keeps the one at the smallest Euclidean distance, or NO_ID
// when none is found.
void HexesToBRep::Impl::build_corners(
    const std::vector<BlockVertex>& vertices) {
    const char* scope = "[HexesToBRep::build_corners]";
    std::vector<Point<3>> points;
    std::vector<uuid> ids;
    for (const Corner3D& corner : input_.corners()) {
        if (corner.mesh().nb_vertices() > 0) {
            points.push_back(corner.mesh().point(0));
            ids.push_back(corner.id());
        }
    }
    if (points.empty()) {
        return;
    }
    const NNSearch<3> search{points};
    // Several input corners may lie inside the ellipsoid: the nearest one
    // is taken. The search lists them by ellipsoidal norm, which puts a
    // farther corner first along the long axis of an elongated frame.
    std::vector<index_t> matches(vertices.size(), NO_ID);
    // Each task writes only matches[i], so the tasks do not touch one another's results.
    parallel_for(0, static_cast<index_t>(vertices.size()), [&](index_t i) {
        const auto& point = vertices[i].point;
        double best{std::numeric_limits<double>::infinity()};
        for (const auto k : search.frame_neighbors(point, tolerance_)) {
            const auto distance = Vector<3>{point, points[k]}.length2();
            if (distance < best) {
                best = distance;
                matches[i] = k;
            }
        }
    });
    BuilderCache<PointSetBuilder<3>> cache;
    // Vertices are handled in the order of the gathered list.
    for (index_t i = 0; i < vertices.size(); ++i) {
        const auto k = matches[i];
        if (k == NO_ID) {
            continue;
        }
        const auto& corner = new_component(corner_type(), ids[k]);
        // A second point for the same corner means two block vertices matched one input corner,
        // which stops the build.
        if (builder(cache, scope, corner).create_point(points[k]) != 0) {
            throw OpenQuarnException{
                "[HexesToBRep::build_corners] Corner found several times"};
        }
        // The corner's single vertex 0 is linked to the matched block vertex's unique vertex.
        builder_->set_unique_vertex({{corner_type(), corner}, 0},
                                    vertices[i].unique);
    }
}

// The constructor, like the three calls below, forwards to Impl, which enforces the order
// build_blocks, build_boundaries, take_result.
HexesToBRep::HexesToBRep(const FrameField& field, const Frame<3>& tolerance)
    : impl_{std::make_unique<Impl>(field, tolerance)} {}

// Not defaulted inline because Impl is incomplete in the header.
HexesToBRep::~HexesToBRep() = default;

void HexesToBRep::build_blocks(const HexahedraSet& set) {
    impl_->build_blocks(set);
}

void HexesToBRep::build_boundaries() { impl_->build_boundaries(); }

FrameFieldParameterization::ExtractedElements HexesToBRep::take_result() {
    return impl_->take_result();
}

}  // namespace internal
}  // namespace quarn
