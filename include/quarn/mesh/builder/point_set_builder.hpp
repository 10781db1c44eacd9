// SPDX-License-Identifier: MIT
// Builder of point sets: creation, moving and deletion of points.
#pragma once

#include <memory>

#include <quarn/mesh/builder/vertex_set_builder.hpp>
#include <quarn/mesh/point_set.hpp>

namespace quarn {

/// Edits a PointSet<dimension>.
template <index_t dimension>
class QUARN_MESH_API PointSetBuilder : public VertexSetBuilder {
public:
    ~PointSetBuilder() override;

    static std::unique_ptr<PointSetBuilder> create(PointSet<dimension>& mesh);

    /// Appends a vertex at that position; returns its index.
    index_t create_point(const Point<dimension>& point);
    /// Moves vertex v; throws OpenQuarnException if it does not exist.
    void set_point(index_t v, const Point<dimension>& point);

protected:
    explicit PointSetBuilder(PointSet<dimension>& mesh);

private:
    PointSet<dimension>& point_set_;
};

using PointSetBuilder2D = PointSetBuilder<2>;
using PointSetBuilder3D = PointSetBuilder<3>;

}  // namespace quarn
