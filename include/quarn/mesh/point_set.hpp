// SPDX-License-Identifier: MIT
// Point sets: vertices with a position and attributes, nothing else.
#pragma once

#include <memory>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/mesh/vertex_set.hpp>

namespace quarn {

template <index_t dimension>
class PointSetBuilder;

/// A set of positioned vertices.
template <index_t dimension>
class QUARN_MESH_API PointSet : public VertexSet {
public:
    ~PointSet() override;

    static std::unique_ptr<PointSet> create();
    static std::string type_name_static();
    std::string type_name() const override;
    std::string native_extension() const override;

    /// Position of vertex v (v < nb_vertices()).
    const Point<dimension>& point(index_t v) const;
    BoundingBox<dimension> bounding_box() const;

protected:
    PointSet();

private:
    friend class PointSetBuilder<dimension>;

    class Impl;
    std::unique_ptr<Impl> impl_;
};

using PointSet2D = PointSet<2>;
using PointSet3D = PointSet<3>;

}  // namespace quarn
