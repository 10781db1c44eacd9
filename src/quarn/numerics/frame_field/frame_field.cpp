// SPDX-License-Identifier: MIT
// FrameField: the model check, the refinement of the blocks through the model
// modifier, the merged solid and the parallel frame transforms.
#include "quarn/numerics/frame_field/frame_field.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/mesh/builder/tetrahedral_solid_builder.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/model/corner.hpp>
#include <quarn/model/line.hpp>
#include <quarn/model/surface.hpp>
#include <quarn/modifier/brep_geometric_modifier.hpp>

namespace quarn {
namespace {

std::vector<const Block3D*> model_blocks(const BRep& brep) {
    std::vector<const Block3D*> blocks;
    blocks.reserve(brep.nb_blocks());
    for (const auto& block : brep.blocks()) {
        blocks.push_back(&block);
    }
    return blocks;
}

void check_model(const BRep& brep) {
    const auto tetrahedral = TetrahedralSolid<3>::type_name_static();
    for (const auto* block : model_blocks(brep)) {
        if (block->mesh().type_name() != tetrahedral) {
            throw OpenQuarnException{
                "[FrameField] Only Blocks with TetrahedralSolid3D are "
                "supported"};
        }
        if (block->mesh().nb_polyhedra() == 0) {
            throw OpenQuarnException{
                "[FrameField] Only meshed Blocks are supported"};
        }
    }
}

/// Splits the tetrahedra of the blocks that have an edge between two corners,
/// a facet on three line vertices or four vertices on surfaces.
class BlockRefiner {
public:
    explicit BlockRefiner(BRep& brep)
        : brep_{brep}, builder_{brep}, modifier_{brep, builder_} {}

    void refine() {
        // Tetrahedra appended by a split are checked in a later pass over
        // their block. A split also reaches the blocks sharing the split
        // element, which may have been walked already: the blocks are walked
        // again until a whole round splits nothing (usually the second round
        // only confirms the first).
        bool has_split{true};
        while (has_split) {
            has_split = false;
            for (const auto* block : model_blocks(brep_)) {
                has_split = refine_block(*block) || has_split;
            }
        }
        modifier_.clean();
    }

private:
    /// Whether any tetrahedron of the block was split.
    bool refine_block(const Block3D& block) {
        const auto& mesh = block.mesh();
        kinds_.assign(mesh.nb_vertices(), UNKNOWN_KIND);
        bool has_split{false};
        index_t start{0};
        index_t end = mesh.nb_polyhedra();
        while (start < end) {
            for (index_t t = start; t < end; ++t) {
                if (modifier_.is_tetrahedron_active(block, t)) {
                    has_split = process_tetrahedron(block, t) || has_split;
                }
            }
            start = end;
            end = mesh.nb_polyhedra();
        }
        return has_split;
    }

    /// The model components a block vertex lies on, as a mask of
    /// ON_CORNER, ON_LINE and ON_SURFACE.
    static constexpr std::uint8_t ON_CORNER{1};
    static constexpr std::uint8_t ON_LINE{2};
    static constexpr std::uint8_t ON_SURFACE{4};
    static constexpr std::uint8_t UNKNOWN_KIND{0xFF};

    /// The mask of a block vertex, looked up once per vertex and block walk:
    /// the model's list of a unique vertex's components sits in its own heap
    /// block, so asking it for every tetrahedron around the vertex is a cache
    /// miss each time on large meshes. A split only appends vertices, so the
    /// masks of the vertices already seen stay true.
    std::uint8_t vertex_kind(const Block3D& block, index_t v) {
        static const ComponentType corner_type =
            Corner3D::component_type_static();
        static const ComponentType line_type = Line3D::component_type_static();
        static const ComponentType surface_type =
            Surface3D::component_type_static();
        if (v >= kinds_.size()) {
            kinds_.resize(size_t{v} + 1, UNKNOWN_KIND);
        }
        auto& kind = kinds_[v];
        if (kind == UNKNOWN_KIND) {
            kind = 0;
            const auto unique = brep_.unique_vertex({block.component_id(), v});
            for (const auto& component :
                 brep_.component_mesh_vertices(unique)) {
                const auto& type = component.component_id.type();
                if (type == corner_type) {
                    kind |= ON_CORNER;
                } else if (type == line_type) {
                    kind |= ON_LINE;
                } else if (type == surface_type) {
                    kind |= ON_SURFACE;
                }
            }
        }
        return kind;
    }

    /// Splits the first offending element met along the local vertices 0 to
    /// 3, if any; returns whether it did.
    bool process_tetrahedron(const Block3D& block, index_t tetrahedron) {
        const auto& mesh = block.mesh();
        std::array<index_t, 2> corners{};
        std::array<local_index_t, 3> lines{};
        local_index_t nb_corners{0};
        local_index_t nb_lines{0};
        local_index_t nb_surfaces{0};
        for (local_index_t local = 0; local < 4; ++local) {
            const auto v =
                mesh.polyhedron_vertex(PolyhedronVertex{tetrahedron, local});
            const auto kind = vertex_kind(block, v);
            if ((kind & ON_CORNER) != 0) {
                corners[nb_corners++] = v;
                if (nb_corners == 2) {
                    const auto middle =
                        (mesh.point(corners[0]) + mesh.point(corners[1])) / 2.;
                    modifier_.split_edge(block, corners, middle);
                    return true;
                }
            }
            if ((kind & ON_LINE) != 0) {
                lines[nb_lines++] = local;
                if (nb_lines == 3) {
                    // Local indices sum to 6: the facet is opposite the one
                    // local vertex that is not a line vertex.
                    const PolyhedronFacet facet{
                        tetrahedron, static_cast<local_index_t>(
                                         6 - lines[0] - lines[1] - lines[2])};
                    modifier_.split_facet(
                        block, facet, mesh.polyhedron_facet_barycenter(facet));
                    return true;
                }
            }
            if ((kind & ON_SURFACE) != 0) {
                if (++nb_surfaces == 4) {
                    modifier_.split_tetrahedron(
                        block, tetrahedron,
                        mesh.polyhedron_barycenter(tetrahedron));
                    return true;
                }
            }
        }
        return false;
    }

    BRep& brep_;
    BRepBuilder builder_;
    BRepGeometricModifier modifier_;
    std::vector<std::uint8_t> kinds_;
};

}  // namespace

class FrameField::Impl {
public:
    explicit Impl(BRep& brep) : brep_{brep} {
        check_model(brep_);
        BlockRefiner{brep_}.refine();
        build_solid();
        frames_.resize(solid_->nb_vertices());
    }

    const TetrahedralSolid<3>& solid() const { return *solid_; }
    const BRep& brep() const { return brep_; }
    index_t nb_vertices() const { return solid_->nb_vertices(); }
    const MeshElement& block_element(index_t tetrahedron) const {
        QUARN_ASSERT(tetrahedron < block_elements_.size());
        return block_elements_[tetrahedron];
    }
    const Frame<3>& frame(index_t vertex) const {
        QUARN_ASSERT(vertex < frames_.size());
        return frames_[vertex];
    }
    void set_frame(index_t vertex, Frame<3> frame) {
        QUARN_ASSERT(vertex < frames_.size());
        frames_[vertex] = std::move(frame);
    }

    /// Replaces every direction u / |u| of every frame by
    /// scale(point, u / |u|) times it; `method` names the caller in errors.
    template <typename Scale>
    void rescale_directions(const char* method, const Scale& scale) {
        parallel_for(0, nb_vertices(), [this, method, &scale](index_t v) {
            auto frame = frames_[v];
            const auto& point = solid_->point(v);
            for (local_index_t d = 0; d < 3; ++d) {
                const auto& direction = frame.direction(d);
                const auto length = direction.length();
                // The geometry layer's division error, whose text callers
                // match, followed by the frame that holds the direction.
                if (std::fabs(length) <= 1e-30) {
                    throw OpenQuarnException{
                        "[Point::operator/] Cannot divide Point by something "
                        "close to zero (FrameField::",
                        method,
                        ": direction ",
                        d,
                        " of the frame of vertex ",
                        v,
                        " has length ",
                        length,
                        ")"};
                }
                const auto unit = direction / length;
                frame.set_direction(d, unit * scale(point, unit));
            }
            frames_[v] = frame;
        });
    }

private:
    void build_solid() {
        solid_ = TetrahedralSolid<3>::create();
        auto builder = TetrahedralSolidBuilder<3>::create(*solid_);
        builder->create_vertices(brep_.nb_unique_vertices());
        const auto blocks = model_blocks(brep_);
        for (const auto* block : blocks) {
            const auto& mesh = block->mesh();
            const auto id = block->component_id();
            for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
                builder->set_point(brep_.unique_vertex({id, v}), mesh.point(v));
            }
        }
        std::vector<index_t> border_tetrahedra;
        for (const auto* block : blocks) {
            const auto& mesh = block->mesh();
            const auto id = block->component_id();
            const auto first = solid_->nb_polyhedra();
            builder->reserve_polyhedra(first + mesh.nb_polyhedra());
            for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
                std::array<index_t, 4> vertices;
                for (local_index_t local = 0; local < 4; ++local) {
                    vertices[local] = brep_.unique_vertex(
                        {id, mesh.polyhedron_vertex({t, local})});
                }
                builder->create_tetrahedron(vertices);
                block_elements_.emplace_back(block->id(), t);
            }
            for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
                bool on_border{false};
                for (local_index_t f = 0; f < 4; ++f) {
                    if (const auto adjacent =
                            mesh.polyhedron_adjacent({t, f})) {
                        builder->set_polyhedron_adjacent({first + t, f},
                                                         first + *adjacent);
                    } else {
                        on_border = true;
                    }
                }
                if (on_border) {
                    border_tetrahedra.push_back(first + t);
                }
            }
        }
        // Inside a block the block's own adjacencies hold; only facets on a
        // block's border may be shared with another block, so only the
        // tetrahedra with such a facet are paired again.
        builder->compute_polyhedron_adjacencies(border_tetrahedra);
        solid_->enable_edges();
    }

    BRep& brep_;
    std::unique_ptr<TetrahedralSolid<3>> solid_;
    std::vector<Frame<3>> frames_;
    std::vector<MeshElement> block_elements_;
};

FrameField::FrameField(BRep& brep) : impl_{std::make_unique<Impl>(brep)} {}

// Not defaulted inline because Impl is incomplete in the header.
FrameField::FrameField(FrameField&& other) noexcept = default;
FrameField::~FrameField() = default;

const TetrahedralSolid<3>& FrameField::solid() const { return impl_->solid(); }

const BRep& FrameField::brep() const { return impl_->brep(); }

index_t FrameField::nb_vertices() const { return impl_->nb_vertices(); }

const MeshElement& FrameField::block_element(index_t tetrahedron) const {
    return impl_->block_element(tetrahedron);
}

const Frame<3>& FrameField::frame(index_t vertex) const {
    return impl_->frame(vertex);
}

void FrameField::set_frame(index_t vertex, Frame<3> frame) {
    impl_->set_frame(vertex, std::move(frame));
}

void FrameField::normalize() {
    impl_->rescale_directions(
        "normalize", [](const Point<3>& /*point*/, const Vector<3>& /*unit*/) {
            return 1.;
        });
}

void FrameField::apply_metric(const Metric<3>& metric) {
    impl_->rescale_directions("apply_metric", [&metric](const Point<3>& point,
                                                        const Vector<3>& unit) {
        return metric.direction_length(point, unit);
    });
}

void FrameField::apply_inverse_metric(const Metric<3>& metric) {
    impl_->rescale_directions(
        "apply_inverse_metric",
        [&metric](const Point<3>& point, const Vector<3>& unit) {
            return 1. / metric.direction_length(point, unit);
        });
}

}  // namespace quarn
