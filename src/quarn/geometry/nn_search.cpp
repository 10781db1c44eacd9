// SPDX-License-Identifier: MIT
// Nearest-neighbour search on a nanoflann k-d tree over the stored points;
// radius and ellipsoid queries filter a ball search and sort the result.
#include "quarn/geometry/nn_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nanoflann.hpp>

#include <quarn/geometry/coordinate_system.hpp>

namespace quarn {
namespace {

// Exposes the stored points to nanoflann through the calls it expects from a dataset: a point
// count, one coordinate per point and axis, and a bounding box.
template <index_t dimension>
class PointsAdaptor {
public:
    explicit PointsAdaptor(const std::vector<Point<dimension>>& points)
        : points_(points) {}

    // The indices the tree works with are positions in this vector, so every query result indexes
    // the same vector that point() reads.
    size_t kdtree_get_point_count() const { return points_.size(); }
    double kdtree_get_pt(size_t index, size_t axis) const {
        return points_[index].values()[axis];
    }
    // Returning false makes nanoflann compute the bounding box itself from the points when the
    // index is built.
    template <typename Box>
    bool kdtree_get_bbox(Box& /*box*/) const {
        return false;
    }

private:
    // Only a reference: the vector must stay alive and unchanged while the tree is in use, which
    // Impl secures by owning both.
    const std::vector<Point<dimension>>& points_;
};

// A ball strictly larger than the closed ball of the given squared radius
// (nanoflann keeps distances strictly below its radius).
double search_radius2(double radius2) {
    return std::nextafter(radius2, std::numeric_limits<double>::max());
}

}  // namespace

// The tree refers to adaptor_, which refers to points_, so an Impl must stay at one address;
// NNSearch keeps it behind a unique_ptr, so moving an NNSearch moves only the pointer.
template <index_t dimension>
class NNSearch<dimension>::Impl {
    using Tree = nanoflann::KDTreeSingleIndexAdaptor<
        nanoflann::L2_Simple_Adaptor<double, PointsAdaptor<dimension>>,
        PointsAdaptor<dimension>,
        static_cast<int>(dimension),
        index_t>;

public:
    // points_ is declared before adaptor_, so it is filled before the adaptor takes its reference
    // to it.
    explicit Impl(std::vector<Point<dimension>> points)
        : points_(std::move(points)), adaptor_{points_} {
        // With no points no tree is built, so every query must check tree_ or a zero count before
        // touching it.
        if (!points_.empty()) {
            tree_ = std::make_unique<Tree>(
                static_cast<int>(dimension), adaptor_,
                nanoflann::KDTreeSingleIndexAdaptorParams{10});
            tree_->buildIndex();
        }
    }

    const std::vector<Point<dimension>>& points() const { return points_; }

    // Throws on an empty search; otherwise the single nearest point is returned, and among equally
    // near points the one nanoflann reaches first wins.
    index_t closest_neighbor(const Point<dimension>& query) const {
        if (!tree_) {
            throw OpenQuarnException{
                "[NNSearch::closest_neighbor] No point in the search"};
        }
        index_t index{NO_ID};
        double distance2{0.};
        // A result set of capacity one writes the best index and its squared distance into the two
        // locals.
        nanoflann::KNNResultSet<double, index_t> result{1};
        result.init(&index, &distance2);
        tree_->findNeighbors(result, query.values().data(),
                             nanoflann::SearchParams{});
        return index;
    }

    std::vector<index_t> neighbors(const Point<dimension>& query,
                                   index_t nb_neighbors) const {
        // A request for more neighbours than points is clamped: with 3 points and nb_neighbors 5
        // the search asks for 3, and with no points the count is 0, so the absent tree is never
        // reached.
        const auto count =
            std::min(nb_neighbors, static_cast<index_t>(points_.size()));
        std::vector<index_t> indices(count);
        if (count == 0) {
            return indices;
        }
        std::vector<double> distances2(count);
        const auto found = tree_->knnSearch(query.values().data(), count,
                                            indices.data(), distances2.data());
        // knnSearch reports how many slots it filled, and the vector is cut to that.
        indices.resize(found);
        return indices;
    }

    // Points within the closed ball, with their squared distances.
    std::vector<std::pair<index_t, double>> ball(const Point<dimension>& query,
                                                 double radius2) const {
        std::vector<std::pair<index_t, double>> matches;
        if (!tree_) {
            return matches;
        }
        nanoflann::SearchParams parameters;
        // Left unsorted, because each caller filters and sorts the matches itself.
        parameters.sorted = false;
        tree_->radiusSearch(query.values().data(), search_radius2(radius2),
                            matches, parameters);
        return matches;
    }

    // Keeps the points whose coordinates in the frame's system centred on the query have squared
    // norm at most 1, nearest first in that norm.
    std::vector<index_t> ellipsoid(const Point<dimension>& query,
                                   const Frame<dimension>& frame) const {
        // The ellipsoid lies in the ball whose radius is the Frobenius norm
        // of the directions, an upper bound of its largest semi-axis.
        double radius2{0.};
        for (const auto& direction : frame.directions()) {
            radius2 += direction.length2();
        }
        const CoordinateSystem<dimension> system{frame, query};
        std::vector<std::pair<double, index_t>> inside;
        for (const auto& match : ball(query, radius2)) {
            const auto norm2 =
                Vector<dimension>{system.coordinates(points_[match.first])}
                    .length2();
            if (norm2 <= 1.) {
                inside.emplace_back(norm2, match.first);
            }
        }
        // Pairs sort by squared normalized norm, then by index, so ties come out in increasing
        // index.
        std::sort(inside.begin(), inside.end());
        std::vector<index_t> result;
        result.reserve(inside.size());
        for (const auto& entry : inside) {
            result.push_back(entry.second);
        }
        return result;
    }

    // Greedy grouping in point order: the first unassigned point opens the next group and takes
    // its unassigned neighbours, while a neighbour already grouped keeps its group, so grouping is
    // not transitive. With points at 0, 1 and 2 on a line and neighbours within 1.5, point 0 opens
    // group 0 with point 1, and point 2 then opens group 1 although it lies within 1.5 of point 1.
    template <typename Neighbors>
    ColocatedInfo group(const Neighbors& neighbors_of) const {
        ColocatedInfo info;
        info.colocated_mapping.assign(points_.size(), NO_ID);
        for (index_t p = 0; p < points_.size(); ++p) {
            if (info.colocated_mapping[p] != NO_ID) {
                continue;
            }
            // Taken before the push, so group ids run 0, 1, 2 in opening order and equal positions
            // in unique_points.
            const auto group_id = info.nb_unique_points();
            info.unique_points.push_back(points_[p]);
            info.colocated_mapping[p] = group_id;
            for (const auto neighbor : neighbors_of(p)) {
                if (info.colocated_mapping[neighbor] == NO_ID) {
                    info.colocated_mapping[neighbor] = group_id;
                }
            }
        }
        return info;
    }

private:
    std::vector<Point<dimension>> points_;
    PointsAdaptor<dimension> adaptor_;
    std::unique_ptr<Tree> tree_;
};

template <index_t dimension>
NNSearch<dimension>::NNSearch(std::vector<Point<dimension>> points)
    : impl_{std::make_unique<Impl>(std::move(points))} {}

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
NNSearch<dimension>::~NNSearch() = default;
template <index_t dimension>
NNSearch<dimension>::NNSearch(NNSearch&& other) noexcept = default;
template <index_t dimension>
NNSearch<dimension>& NNSearch<dimension>::operator=(NNSearch&& other) noexcept =
    default;

template <index_t dimension>
index_t NNSearch<dimension>::nb_points() const {
    return static_cast<index_t>(impl_->points().size());
}

template <index_t dimension>
const Point<dimension>& NNSearch<dimension>::point(index_t index) const {
    // Indexes the vector directly, so index must be below nb_points().
    return impl_->points()[index];
}

template <index_t dimension>
index_t NNSearch<dimension>::closest_neighbor(
    const Point<dimension>& query) const {
    return impl_->closest_neighbor(query);
}

template <index_t dimension>
std::vector<index_t> NNSearch<dimension>::neighbors(
    const Point<dimension>& query, index_t nb_neighbors) const {
    return impl_->neighbors(query, nb_neighbors);
}

template <index_t dimension>
std::vector<index_t> NNSearch<dimension>::radius_neighbors(
    const Point<dimension>& query, double radius) const {
    // Written so that a negative or NaN radius gives no neighbours.
    if (!(radius >= 0.)) {
        return {};
    }
    const auto radius2 = radius * radius;
    auto matches = impl_->ball(query, radius2);
    // The ball search runs with a radius one step above radius2; only squared distances at most
    // radius2 are kept.
    matches.erase(std::remove_if(matches.begin(), matches.end(),
                                 [radius2](const auto& match) {
                                     return match.second > radius2;
                                 }),
                  matches.end());
    // Ordered by squared distance with ties by increasing index, so the result does not depend on
    // the order in which the tree visits points.
    std::sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
        return a.second < b.second ||
               (a.second == b.second && a.first < b.first);
    });
    std::vector<index_t> result;
    result.reserve(matches.size());
    for (const auto& match : matches) {
        result.push_back(match.first);
    }
    return result;
}

template <index_t dimension>
std::vector<index_t> NNSearch<dimension>::frame_neighbors(
    const Point<dimension>& query, const Frame<dimension>& frame) const {
    return impl_->ellipsoid(query, frame);
}

// Each point's neighbours are the points within epsilon of it, itself included; a negative epsilon
// finds none, so every point then forms a group of its own.
template <index_t dimension>
typename NNSearch<dimension>::ColocatedInfo
NNSearch<dimension>::colocated_index_mapping(double epsilon) const {
    return impl_->group([this, epsilon](index_t p) {
        return radius_neighbors(point(p), epsilon);
    });
}

template <index_t dimension>
typename NNSearch<dimension>::ColocatedInfo
NNSearch<dimension>::colocated_index_mapping(
    const Frame<dimension>& frame) const {
    // The same frame is used at every point: an ellipsoid of that shape centred on each opening
    // point.
    return impl_->group([this, &frame](index_t p) {
        return impl_->ellipsoid(point(p), frame);
    });
}

// Only dimensions 2 and 3 are compiled.
template class QUARN_GEOMETRY_API NNSearch<2>;
template class QUARN_GEOMETRY_API NNSearch<3>;

}  // namespace quarn
