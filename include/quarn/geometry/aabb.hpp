// SPDX-License-Identifier: MIT
// Axis-aligned bounding-box trees over a list of element boxes: closest
// element to a point, elements meeting a box, pairs of intersecting boxes.
#pragma once

#include <memory>
#include <tuple>

#include <absl/functional/function_ref.h>
#include <absl/types/span.h>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/geometry_export.hpp>

namespace quarn {

/// A balanced binary tree of boxes (median splits along the longest axis).
/// Element indices are positions in the box list given at construction.
template <index_t dimension>
class QUARN_GEOMETRY_API AABBTree {
public:
    /// Distance from a query to one element and the element's nearest
    /// point; the DistanceTo* functors implement it.
    using DistanceFunction =
        absl::FunctionRef<std::tuple<double, Point<dimension>>(
            const Point<dimension>&, index_t)>;

    /// A tree without element.
    AABBTree();
    explicit AABBTree(absl::Span<const BoundingBox<dimension>> boxes);
    ~AABBTree();
    AABBTree(AABBTree&& other) noexcept;
    AABBTree& operator=(AABBTree&& other) noexcept;
    AABBTree(const AABBTree&) = delete;
    AABBTree& operator=(const AABBTree&) = delete;

    index_t nb_bboxes() const;
    /// The box of all elements (empty for an empty tree).
    const BoundingBox<dimension>& bounding_box() const;

    /// (element, nearest point, distance) of the element nearest to the
    /// query; (NO_ID, query, +infinity) for an empty tree. Branches are
    /// pruned with the Euclidean distance to their boxes, so the function
    /// must never return less than the Euclidean distance to the element's
    /// box (true of every Euclidean distance). On ties, one of them.
    std::tuple<index_t, Point<dimension>, double> closest_element_box(
        const Point<dimension>& query, DistanceFunction distance) const;

    /// Calls action(element) on the calling thread for every element whose
    /// closed box meets the closed box, in tree order.
    void compute_bbox_element_bbox_intersections(
        const BoundingBox<dimension>& box,
        absl::FunctionRef<void(index_t)> action) const;

    /// Calls action(i, j), i < j, once for every pair of distinct elements
    /// whose boxes intersect within GLOBAL_EPSILON (epsilon_intersects).
    /// The calls come from several threads of the shared pool at once: the
    /// action must be thread-safe (atomics or locks for shared state).
    void compute_self_element_bbox_intersections(
        absl::FunctionRef<void(index_t, index_t)> action) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using AABBTree2D = AABBTree<2>;
using AABBTree3D = AABBTree<3>;

}  // namespace quarn
