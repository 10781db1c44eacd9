// SPDX-License-Identifier: MIT
// The state of HexesToBRep, shared by the source that builds the blocks and
// corners and the one that builds the lines and surfaces.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/geometry/aabb.hpp>
#include <quarn/geometry/frame.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/modifier/brep_geometric_modifier.hpp>
#include <quarn/numerics/frame_field/internal/hexes_to_brep.hpp>

namespace quarn {
namespace internal {

/// The component types of a BRep, by name.
const ComponentType& corner_type();
const ComponentType& line_type();
const ComponentType& surface_type();
const ComponentType& block_type();

/// The first vertex of a new block mesh met for a unique vertex, in model
/// order of the blocks and vertex order of their meshes.
struct BlockVertex {
    index_t unique;
    Point<3> point;
};

/// The input lines (or surfaces) in model order with the trees of their
/// edges (or triangles): finds the element nearest to a point, in the units
/// of the tolerance ellipsoid around it, over all of them.
class BoundarySearch {
public:
    using Distance =
        std::function<std::tuple<double, Point<3>>(const Point<3>&, index_t)>;
    using Projection = std::function<Point<3>(const Point<3>&, index_t)>;

    struct Candidate {
        /// Position of the input component in model order.
        index_t component;
        index_t element;
        double distance;
        Point<3> projection;
    };

    static BoundarySearch lines(const BRep& brep, const Frame<3>& tolerance);
    /// The surfaces must be made of triangles only.
    static BoundarySearch surfaces(const BRep& brep, const Frame<3>& tolerance);

    const uuid& id(index_t component) const {
        return components_[component].id;
    }
    /// The element of that component nearest to the point (Euclidean),
    /// NO_ID if it has none.
    index_t closest(const uuid& id, const Point<3>& point) const;

    /// Per component whose box meets the ellipsoid's, its element with the
    /// smallest anisotropic distance, kept if within the ellipsoid; of these
    /// candidates the first by distance, then component, then element.
    /// Safe to call from several threads at once.
    std::optional<Candidate> nearest(const Point<3>& point,
                                     const Frame<3>& tolerance) const;

private:
    struct Component {
        uuid id;
        AABBTree<3> tree;
        /// Anisotropic, for the matching; Euclidean, for closest.
        Distance distance;
        Distance euclidean;
        Projection projection;
    };

    void add(Component component);

    std::vector<Component> components_;
    absl::flat_hash_map<uuid, index_t> positions_;
};

template <typename Builder>
using BuilderCache = absl::flat_hash_map<uuid, std::unique_ptr<Builder>>;

class HexesToBRep::Impl {
public:
    Impl(const FrameField& field, const Frame<3>& tolerance);

    void build_blocks(const HexahedraSet& set);
    void build_boundaries();
    FrameFieldParameterization::ExtractedElements take_result();

private:
    enum class Stage { created, blocks_built, boundaries_built, taken, failed };

    std::string stage_error() const;

    /// The builder of a new component's mesh, from the factory; a mesh type
    /// without builder fails naming the caller.
    template <typename Builder>
    Builder& builder(BuilderCache<Builder>& cache,
                     const char* scope,
                     const uuid& id) {
        auto& slot = cache[id];
        if (!slot) {
            try {
                slot = builder_->component_mesh_builder<Builder>(id);
            } catch (const OpenQuarnException& error) {
                cache.erase(id);
                throw OpenQuarnException{scope, " ", error.what()};
            }
        }
        return *slot;
    }

    const uuid& new_component(const ComponentType& type,
                              const uuid& input) const {
        return components_mapping_.at(type).in2out(input);
    }
    const uuid& input_component(const ComponentType& type,
                                const uuid& output) const {
        return components_mapping_.at(type).out2in(output);
    }

    void check_input_surfaces(const char* scope) const;
    /// Snaps the block's hexahedra vertices into its input tetrahedra.
    void build_block(const HexahedraSet& set, const Block3D& input_block);
    /// Each unique vertex once, at its first block vertex.
    std::vector<BlockVertex> first_block_vertices() const;
    void build_corners(const std::vector<BlockVertex>& vertices);
    /// A vertex on a corner gets a vertex on every new line whose input line
    /// reaches the input corner; any other one, a vertex on the nearest
    /// input line within the tolerance, if any.
    void build_line_vertices(const std::vector<BlockVertex>& vertices);
    /// Every block edge whose two unique vertices both have vertices on a
    /// line becomes an edge of that line.
    void build_line_edges();
    /// A vertex on lines gets a vertex on every new surface whose input
    /// surface those input lines bound or lie in; any other one, a vertex on
    /// the nearest input triangle within the tolerance, if any.
    void build_surface_vertices(const std::vector<BlockVertex>& vertices,
                                const BoundarySearch& search);
    /// Every block facet whose unique vertices all have vertices on a
    /// surface becomes a polygon of that surface, turned to the side of the
    /// input triangles it was projected on.
    void build_surface_polygons(const BoundarySearch& search);
    void add_polygon(const char* scope,
                     const BoundarySearch& search,
                     const uuid& surface_id,
                     SurfaceMeshBuilder<3>& surface_builder,
                     absl::Span<const index_t> corners);
    /// Corners first, then lines, then surfaces: a unique vertex ends at its
    /// corner's point, else its line vertex's, else its surface vertex's.
    void update_points();

    const BRep& input_;
    Frame<3> tolerance_;
    BRep brep_;
    ModelCopyMapping components_mapping_;
    absl::flat_hash_map<uuid, VertexElementMapping> lines_mappings_;
    absl::flat_hash_map<uuid, VertexElementMapping> surfaces_mappings_;
    absl::flat_hash_map<uuid, VertexElementMapping> blocks_mappings_;
    std::unique_ptr<BRepBuilder> builder_;
    /// Kept for the life of the object, so that a step may split elements
    /// of the new model conformally; none does yet.
    std::unique_ptr<BRepGeometricModifier> modifier_;
    Stage stage_{Stage::created};
};

}  // namespace internal
}  // namespace quarn
