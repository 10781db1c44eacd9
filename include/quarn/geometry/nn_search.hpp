// SPDX-License-Identifier: MIT
// Nearest-neighbour search over a fixed list of points (a k-d tree):
// closest points, points within a radius or an ellipsoid, colocated groups.
#pragma once

#include <memory>
#include <vector>

#include <quarn/geometry/frame.hpp>
#include <quarn/geometry/geometry_export.hpp>

namespace quarn {

/// Searches the points given at construction; point indices are positions
/// in that list. Const queries are safe to run from several threads.
template <index_t dimension>
class QUARN_GEOMETRY_API NNSearch {
public:
    /// Groups of coincident points: colocated_mapping[i] is the group of
    /// point i, groups numbered in the order of their first point, and
    /// unique_points[g] is the first point of group g.
    struct ColocatedInfo {
        index_t nb_unique_points() const {
            return static_cast<index_t>(unique_points.size());
        }
        index_t nb_colocated_points() const {
            return static_cast<index_t>(colocated_mapping.size()) -
                   nb_unique_points();
        }
        std::vector<index_t> colocated_mapping;
        std::vector<Point<dimension>> unique_points;
    };

    explicit NNSearch(std::vector<Point<dimension>> points);
    ~NNSearch();
    NNSearch(NNSearch&& other) noexcept;
    NNSearch& operator=(NNSearch&& other) noexcept;
    NNSearch(const NNSearch&) = delete;
    NNSearch& operator=(const NNSearch&) = delete;

    index_t nb_points() const;
    const Point<dimension>& point(index_t index) const;

    /// Index of a point nearest to the query (one of them on ties). Throws
    /// OpenQuarnException "[NNSearch::closest_neighbor] ..." when empty.
    index_t closest_neighbor(const Point<dimension>& query) const;
    /// The min(nb_neighbors, nb_points()) nearest points, nearest first.
    std::vector<index_t> neighbors(const Point<dimension>& query,
                                   index_t nb_neighbors) const;
    /// Every point at distance at most radius, by increasing distance and
    /// then increasing index.
    std::vector<index_t> radius_neighbors(const Point<dimension>& query,
                                          double radius) const;
    /// Every point inside or on the ellipsoid query + sum_d a_d
    /// direction_d (|a| <= 1) spanned by the frame, by increasing
    /// ellipsoidal norm |a| and then index. Throws OpenQuarnException if
    /// the frame's directions are not a basis.
    std::vector<index_t> frame_neighbors(const Point<dimension>& query,
                                         const Frame<dimension>& frame) const;

    /// Groups points in index order: the first point not yet grouped opens
    /// a group and takes every ungrouped point within epsilon of it (so a
    /// group is not closed under transitivity).
    ColocatedInfo colocated_index_mapping(double epsilon) const;
    /// Same grouping with the ellipsoid of the frame around each first
    /// point instead of the ball of radius epsilon.
    ColocatedInfo colocated_index_mapping(const Frame<dimension>& frame) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using NNSearch2D = NNSearch<2>;
using NNSearch3D = NNSearch<3>;

}  // namespace quarn
