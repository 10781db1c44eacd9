// SPDX-License-Identifier: MIT
// Edged curves: graphs whose vertices have positions.
#pragma once

#include <memory>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/mesh/graph.hpp>

namespace quarn {

// Declared ahead so the friend declaration below can name it.
template <index_t dimension>
class EdgedCurveBuilder;

/// A graph with a position per vertex.
template <index_t dimension>
class QUARN_MESH_API EdgedCurve : public Graph {
public:
    ~EdgedCurve() override;

    static std::unique_ptr<EdgedCurve> create();
    static std::string type_name_static();
    std::string type_name() const override;
    std::string native_extension() const override;

    const Point<dimension>& point(index_t v) const;
    BoundingBox<dimension> bounding_box() const;
    double edge_length(index_t edge) const;
    Point<dimension> edge_barycenter(index_t edge) const;

protected:
    // Protected, so outside code gets a curve through create() as a unique_ptr, or through a
    // derived class.
    EdgedCurve();

private:
    // Lets the builder reach the private implementation to change vertex positions, which this
    // class only exposes read-only through point().
    friend class EdgedCurveBuilder<dimension>;

    class Impl;
    std::unique_ptr<Impl> impl_;
};

using EdgedCurve2D = EdgedCurve<2>;
using EdgedCurve3D = EdgedCurve<3>;

}  // namespace quarn
