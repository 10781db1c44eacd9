// SPDX-License-Identifier: MIT
// Bounding-box tree stored as a flat node array (children of a node are
// adjacent); the self-intersection walk forks on the shared pool near the
// root and runs sequentially below.
#include "quarn/geometry/aabb.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <quarn/basic/parallel.hpp>

namespace quarn {
namespace {

// Forks of the self-intersection walk stop below this depth.
constexpr index_t PARALLEL_DEPTH{8};

}  // namespace

// Holds the nodes in one vector, with the root at index 0 and the two children of every internal
// node at adjacent indices. Queries walk it with explicit stacks of node indices.
template <index_t dimension>
class AABBTree<dimension>::Impl {
    // A node is a leaf exactly when element is set. Internal nodes keep element as NO_ID.
    struct Node {
        BoundingBox<dimension> box;
        // Internal node: index of the first child (the second follows).
        index_t child{NO_ID};
        // Leaf: the element.
        index_t element{NO_ID};
        bool is_leaf() const { return element != NO_ID; }
    };

public:
    // Builds a balanced tree by recursive median splits. An empty input still gets one default
    // node so that bounding_box() has a front to return.
    explicit Impl(absl::Span<const BoundingBox<dimension>> boxes)
        : nb_boxes_{static_cast<index_t>(boxes.size())} {
        if (boxes.empty()) {
            nodes_.emplace_back();
            return;
        }
        // order is the permutation of box indices that build reorders in place. Each subtree owns
        // one contiguous range of it.
        std::vector<index_t> order(boxes.size());
        std::iota(order.begin(), order.end(), 0);
        std::vector<Point<dimension>> centers;
        centers.reserve(boxes.size());
        for (const auto& box : boxes) {
            centers.push_back(box.center());
        }
        // A tree with n leaves and two children per internal node has 2n-1 nodes, so this
        // reservation covers every emplace_back in build.
        nodes_.reserve(2 * boxes.size());
        nodes_.emplace_back();
        build(0, order.begin(), order.end(), boxes, centers);
    }

    index_t nb_boxes() const { return nb_boxes_; }
    const BoundingBox<dimension>& bounding_box() const {
        return nodes_.front().box;
    }

    // Returns (NO_ID, query, infinity) on an empty tree. Otherwise it returns the element with the
    // smallest distance reported by the callback, along with the point and distance the callback
    // returned for it.
    std::tuple<index_t, Point<dimension>, double> closest(
        const Point<dimension>& query, DistanceFunction distance) const {
        index_t best_element{NO_ID};
        Point<dimension> best_point{query};
        double best_distance{std::numeric_limits<double>::infinity()};
        if (nb_boxes_ == 0) {
            return {best_element, best_point, best_distance};
        }
        // Depth-first, nearest child first; a node is opened only when its
        // box is closer than the best element found so far.
        absl::InlinedVector<std::pair<index_t, double>, 64> stack;
        stack.emplace_back(0, nodes_[0].box.distance2(query));
        while (!stack.empty()) {
            const auto [node_id, box_distance2] = stack.back();
            stack.pop_back();
            // Box distances are squared, so the best distance is squared before comparing. While
            // no element has been found, infinity squared is still infinity and nothing is pruned.
            if (box_distance2 > best_distance * best_distance) {
                continue;
            }
            const auto& node = nodes_[node_id];
            if (node.is_leaf()) {
                const auto [element_distance, element_point] =
                    distance(query, node.element);
                if (element_distance < best_distance) {
                    best_distance = element_distance;
                    best_point = element_point;
                    best_element = node.element;
                }
                continue;
            }
            const auto first = nodes_[node.child].box.distance2(query);
            const auto second = nodes_[node.child + 1].box.distance2(query);
            // The farther child is pushed first so that the nearer one is popped and explored
            // first, which tightens best_distance early.
            if (first <= second) {
                stack.emplace_back(node.child + 1, second);
                stack.emplace_back(node.child, first);
            } else {
                stack.emplace_back(node.child, first);
                stack.emplace_back(node.child + 1, second);
            }
        }
        return {best_element, best_point, best_distance};
    }

    void box_query(const BoundingBox<dimension>& box,
                   absl::FunctionRef<void(index_t)> action) const {
        if (nb_boxes_ == 0) {
            return;
        }
        // Reports every leaf whose box intersects the query box, left subtree before right. The
        // reference into nodes_ stays valid across pop_back because it does not point into the
        // stack.
        absl::InlinedVector<index_t, 64> stack{0};
        while (!stack.empty()) {
            const auto& node = nodes_[stack.back()];
            stack.pop_back();
            if (!node.box.intersects(box)) {
                continue;
            }
            if (node.is_leaf()) {
                action(node.element);
                continue;
            }
            stack.push_back(node.child + 1);
            stack.push_back(node.child);
        }
    }

    void self_intersections(
        absl::FunctionRef<void(index_t, index_t)> action) const {
        // With fewer than two boxes there is no pair to report.
        if (nb_boxes_ < 2) {
            return;
        }
        self(0, 0, action);
    }

private:
    using Iterator = std::vector<index_t>::iterator;

    // The range [begin, end) must be non-empty. It is split at its median along the axis where the
    // box centers spread most.
    void build(index_t node_id,
               Iterator begin,
               Iterator end,
               absl::Span<const BoundingBox<dimension>> boxes,
               const std::vector<Point<dimension>>& centers) {
        if (end - begin == 1) {
            nodes_[node_id].box = boxes[*begin];
            nodes_[node_id].element = *begin;
            return;
        }
        BoundingBox<dimension> center_box;
        for (auto it = begin; it != end; ++it) {
            center_box.add_point(centers[*it]);
        }
        const auto extent = center_box.diagonal();
        local_index_t axis{0};
        for (local_index_t d = 1; d < dimension; ++d) {
            if (extent.value(d) > extent.value(axis)) {
                axis = d;
            }
        }
        // For 5 elements, middle is begin+2, so the left child gets 2 elements and the right child
        // gets 3. With at least 2 elements, both halves are non-empty.
        const auto middle = begin + (end - begin) / 2;
        std::nth_element(
            begin, middle, end, [&centers, axis](index_t a, index_t b) {
                return centers[a].value(axis) < centers[b].value(axis);
            });
        // Both children are appended before recursing, so they stay adjacent. Later appends only
        // hold descendants.
        const auto child = static_cast<index_t>(nodes_.size());
        nodes_[node_id].child = child;
        nodes_.emplace_back();
        nodes_.emplace_back();
        build(child, begin, middle, boxes, centers);
        build(child + 1, middle, end, boxes, centers);
        // The node's box is the union of its children's boxes, so it can only be set after both
        // subtrees are built.
        BoundingBox<dimension> box{nodes_[child].box};
        box.add_box(nodes_[child + 1].box);
        nodes_[node_id].box = box;
    }

    // Every pair inside a subtree lies either inside the left child, inside the right child, or
    // across the two. Each pair is therefore reached exactly once, from its lowest common
    // ancestor.
    void self(index_t node_id,
              index_t depth,
              absl::FunctionRef<void(index_t, index_t)> action) const {
        const auto& node = nodes_[node_id];
        if (node.is_leaf()) {
            return;
        }
        const auto left = node.child;
        const auto right = node.child + 1;
        // Above depth 8 the three parts run through parallel_invoke, so action may be called from
        // several tasks at once.
        if (depth < PARALLEL_DEPTH) {
            parallel_invoke([&] { self(left, depth + 1, action); },
                            [&] { self(right, depth + 1, action); },
                            [&] { cross(left, right, depth + 1, action); });
        } else {
            self(left, depth + 1, action);
            self(right, depth + 1, action);
            cross(left, right, depth + 1, action);
        }
    }

    // Every pair with one element under each node.
    void cross(index_t first_id,
               index_t second_id,
               index_t depth,
               absl::FunctionRef<void(index_t, index_t)> action) const {
        // Boxes are compared with GLOBAL_EPSILON slack, so boxes that merely touch still produce
        // pairs.
        const auto& first = nodes_[first_id];
        const auto& second = nodes_[second_id];
        if (!first.box.epsilon_intersects(second.box, GLOBAL_EPSILON)) {
            return;
        }
        if (first.is_leaf() && second.is_leaf()) {
            // Pairs are reported with the smaller element index first.
            action(std::min(first.element, second.element),
                   std::max(first.element, second.element));
            return;
        }
        // Split the internal node with the larger box (or the only one).
        const auto split_first =
            !first.is_leaf() &&
            (second.is_leaf() ||
             first.box.diagonal().length2() >= second.box.diagonal().length2());
        // Splitting the larger box tends to shrink the boxes being compared fastest. A leaf can
        // never be split.
        if (split_first) {
            if (depth < PARALLEL_DEPTH) {
                parallel_invoke(
                    [&] { cross(first.child, second_id, depth + 1, action); },
                    [&] {
                        cross(first.child + 1, second_id, depth + 1, action);
                    });
                return;
            }
            cross(first.child, second_id, depth + 1, action);
            cross(first.child + 1, second_id, depth + 1, action);
            return;
        }
        if (depth < PARALLEL_DEPTH) {
            parallel_invoke(
                [&] { cross(first_id, second.child, depth + 1, action); },
                [&] { cross(first_id, second.child + 1, depth + 1, action); });
            return;
        }
        cross(first_id, second.child, depth + 1, action);
        cross(first_id, second.child + 1, depth + 1, action);
    }

    index_t nb_boxes_;
    std::vector<Node> nodes_;
};

// An empty tree: it reports zero boxes and no intersections, and closest returns NO_ID.
template <index_t dimension>
AABBTree<dimension>::AABBTree()
    : impl_{
          std::make_unique<Impl>(absl::Span<const BoundingBox<dimension>>{})} {}

template <index_t dimension>
AABBTree<dimension>::AABBTree(absl::Span<const BoundingBox<dimension>> boxes)
    : impl_{std::make_unique<Impl>(boxes)} {}

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
AABBTree<dimension>::~AABBTree() = default;
template <index_t dimension>
AABBTree<dimension>::AABBTree(AABBTree&& other) noexcept = default;
template <index_t dimension>
AABBTree<dimension>& AABBTree<dimension>::operator=(AABBTree&& other) noexcept =
    default;

template <index_t dimension>
index_t AABBTree<dimension>::nb_bboxes() const {
    return impl_->nb_boxes();
}

template <index_t dimension>
const BoundingBox<dimension>& AABBTree<dimension>::bounding_box() const {
    return impl_->bounding_box();
}

template <index_t dimension>
std::tuple<index_t, Point<dimension>, double>
AABBTree<dimension>::closest_element_box(const Point<dimension>& query,
                                         DistanceFunction distance) const {
    return impl_->closest(query, distance);
}

template <index_t dimension>
void AABBTree<dimension>::compute_bbox_element_bbox_intersections(
    const BoundingBox<dimension>& box,
    absl::FunctionRef<void(index_t)> action) const {
    impl_->box_query(box, action);
}

template <index_t dimension>
void AABBTree<dimension>::compute_self_element_bbox_intersections(
    absl::FunctionRef<void(index_t, index_t)> action) const {
    impl_->self_intersections(action);
}

// Only dimensions 2 and 3 are instantiated here.
template class QUARN_GEOMETRY_API AABBTree<2>;
template class QUARN_GEOMETRY_API AABBTree<3>;

}  // namespace quarn
