// SPDX-License-Identifier: MIT
// Point-in-block tests on a model: whether a point lies inside the volume
// that a block's boundary surfaces enclose.
#pragma once

#include <memory>

#include <quarn/geometry/point.hpp>
#include <quarn/model/brep.hpp>

namespace quarn {

/// Answers whether points lie inside blocks of a model, from the block's
/// boundary surfaces (`boundaries(block)`; internal surfaces play no part).
///
/// The test is a generalized winding number: the solid angles that the
/// boundary triangles subtend at the point, summed and divided by 4 pi, give
/// 1 inside a closed boundary and 0 outside, and the point is inside when
/// the sum exceeds 1/2. No ray is cast, so no edge or vertex can be grazed:
/// the sum varies continuously away from the boundary and its rounding
/// errors stay far below 1/2. Polygons are split into fans of triangles.
/// Each boundary polygon is oriented outwards from the block mesh: it must
/// be, through the unique vertices, a facet of the block's polyhedra (a
/// conformal model), and the polyhedron's signed volume tells its outside.
/// A polygon that is a facet on both sides (a surface with the block on
/// either side) encloses nothing and is left out. The boundary surfaces
/// must close the block (a watertight boundary); a hole in it makes the
/// answer near the hole undefined. A block without boundary surface is
/// bounded by the border facets of its mesh (nothing is inside an empty
/// one).
///
/// Blocks are closed: a point within GLOBAL_EPSILON of a boundary triangle
/// (on a face, an edge or a vertex of the block) is inside, so a point on
/// a surface shared by two blocks is inside both.
///
/// A block's triangles and their tree are prepared at its first query; the
/// model must not change while the object lives. Queries may run on
/// several threads at once.
class QUARN_MODEL_API BRepRayTracing {
public:
    /// Keeps a reference to the model, which must outlive the object.
    explicit BRepRayTracing(const BRep& brep);
    ~BRepRayTracing();
    BRepRayTracing(BRepRayTracing&& other) noexcept;
    BRepRayTracing& operator=(BRepRayTracing&& other) noexcept;
    BRepRayTracing(const BRepRayTracing&) = delete;
    BRepRayTracing& operator=(const BRepRayTracing&) = delete;

    /// Whether the point lies inside the block or on its boundary. Throws
    /// OpenQuarnException "[BRepRayTracing::is_point_inside_block] ..." if
    /// the block is not one of the model's, if a vertex of a boundary
    /// polygon has no unique vertex, or if a boundary polygon is not a
    /// facet of the block mesh (an empty block mesh included).
    bool is_point_inside_block(const Point<3>& point,
                               const Block3D& block) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
