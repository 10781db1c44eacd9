// SPDX-License-Identifier: MIT
// Bounding-box trees: closest triangle to a point on 10^5 and 10^6
// triangles (growth of the query time) and self-intersections of 10^5
// quads, the facets of a structured grid, tested with the polygon predicate.
#include "quarn/geometry/aabb.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include <quarn/geometry/aabb_distances.hpp>
#include <quarn/geometry/intersection_detection.hpp>

namespace {

using quarn::index_t;
using quarn::Point3D;

// Triangles of edge about the mean spacing, spread in the unit cube.
struct Soup {
    // The three vertices are one uniform corner plus independent per-axis offsets in [-size,
    // size], with size = cbrt(1 / count). For count = 10^6 this gives size = 0.01, so each
    // triangle fits in a box of edge at most 0.02, and vertices can stick slightly out of the unit
    // cube. The fixed seed 1 makes the soup the same on every run.
    explicit Soup(size_t count) {
        std::mt19937 engine{1};
        std::uniform_real_distribution<double> unit{0., 1.};
        const auto size = std::cbrt(1. / static_cast<double>(count));
        std::uniform_real_distribution<double> offset{-size, size};
        for (size_t t = 0; t < count; ++t) {
            const Point3D corner{{unit(engine), unit(engine), unit(engine)}};
            std::array<index_t, 3> triangle;
            quarn::BoundingBox3D box;
            for (auto& vertex : triangle) {
                // The index is taken before push_back, so it is the position the new point gets;
                // triangle t therefore uses points 3t, 3t+1 and 3t+2.
                vertex = static_cast<index_t>(points.size());
                points.push_back(
                    corner +
                    Point3D{{offset(engine), offset(engine), offset(engine)}});
                box.add_point(points.back());
            }
            triangles.push_back(triangle);
            // boxes[t] bounds triangles[t], so an element index the tree reports addresses both
            // vectors alike.
            boxes.push_back(box);
        }
    }
    std::vector<Point3D> points;
    std::vector<std::array<index_t, 3>> triangles;
    std::vector<quarn::BoundingBox3D> boxes;
};

// One soup per count, built on first use and shared by every benchmark and argument that asks for
// it, so generation stays out of the timings; the map keeps each Soup alive for the whole program.
const Soup& soup(size_t count) {
    static std::map<size_t, std::unique_ptr<Soup>> soups;
    auto& entry = soups[count];
    if (!entry) {
        entry = std::make_unique<Soup>(count);
    }
    return *entry;
}

void BM_AABBBuild(benchmark::State& state) {
    const auto& triangles = soup(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Only the tree construction from the prepared boxes is timed.
        quarn::AABBTree3D tree{triangles.boxes};
        benchmark::DoNotOptimize(tree.nb_bboxes());
    }
    // One item per box inserted, so the rate reads as boxes built per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AABBBuild)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_AABBClosestTriangle(benchmark::State& state) {
    // Trees are cached per size, so repetitions and later runs query the same tree instead of
    // rebuilding it.
    static std::map<int64_t, std::unique_ptr<quarn::AABBTree3D>> trees;
    const auto& triangles = soup(static_cast<size_t>(state.range(0)));
    auto& tree = trees[state.range(0)];
    if (!tree) {
        tree = std::make_unique<quarn::AABBTree3D>(triangles.boxes);
    }
    const quarn::DistanceToTriangle<3> distance{triangles.points,
                                                triangles.triangles};
    // Seed 2 differs from the soup's seed, so queries are not tied to triangle corners, yet their
    // sequence repeats from run to run.
    std::mt19937 engine{2};
    std::uniform_real_distribution<double> unit{0., 1.};
    size_t nb_evaluations{0};
    // The wrapper counts each distance call the tree makes; it captures by reference, so the count
    // accumulates over all iterations and is averaged once at the end.
    const auto counted = [&](const Point3D& query, index_t element) {
        ++nb_evaluations;
        return distance(query, element);
    };
    for (auto _ : state) {
        const Point3D query{{unit(engine), unit(engine), unit(engine)}};
        // The timed work is the tree descent plus every distance evaluation the pruning lets
        // through.
        benchmark::DoNotOptimize(tree->closest_element_box(query, counted));
    }
    state.SetItemsProcessed(state.iterations());
    // Distance evaluations per query: flat when the pruning works, so the
    // remaining growth is the descent and the memory traffic.
    state.counters["evaluations"] =
        static_cast<double>(nb_evaluations) / state.iterations();
}
BENCHMARK(BM_AABBClosestTriangle)->Arg(10000)->Arg(100000)->Arg(1000000);

// The facets of an n x n x n grid of unit cubes: three quads per cell.
std::vector<std::array<Point3D, 4>> grid_quads(index_t n) {
    // For n = 32 this gives 3 * 32^3 = 98,304 quads: each cell adds its three faces through its
    // minimum corner, so the faces on the planes x = n, y = n and z = n are not produced.
    std::vector<std::array<Point3D, 4>> quads;
    const auto p = [](index_t x, index_t y, index_t z) {
        return Point3D{{double(x), double(y), double(z)}};
    };
    for (index_t x = 0; x < n; ++x) {
        for (index_t y = 0; y < n; ++y) {
            for (index_t z = 0; z < n; ++z) {
                quads.push_back({p(x, y, z), p(x + 1, y, z), p(x + 1, y + 1, z),
                                 p(x, y + 1, z)});
                quads.push_back({p(x, y, z), p(x, y, z + 1), p(x + 1, y, z + 1),
                                 p(x + 1, y, z)});
                quads.push_back({p(x, y, z), p(x, y + 1, z), p(x, y + 1, z + 1),
                                 p(x, y, z + 1)});
            }
        }
    }
    return quads;
}

void BM_AABBSelfIntersectionQuads(benchmark::State& state) {
    // Quads, boxes and tree are all built outside the loop, so the timing covers only the pair
    // enumeration and the polygon predicate.
    const auto quads = grid_quads(static_cast<index_t>(state.range(0)));
    std::vector<quarn::BoundingBox3D> boxes;
    for (const auto& quad : quads) {
        quarn::BoundingBox3D box;
        for (const auto& point : quad) {
            box.add_point(point);
        }
        boxes.push_back(box);
    }
    const quarn::AABBTree3D tree{boxes};
    index_t nb_pairs{0};
    index_t nb_intersections{0};
    for (auto _ : state) {
        // Atomic counters with relaxed order keep the counts correct if the callback runs on
        // several threads; the totals are read only after the call returns.
        std::atomic<index_t> pairs{0};
        std::atomic<index_t> intersections{0};
        tree.compute_self_element_bbox_intersections([&](index_t i, index_t j) {
            pairs.fetch_add(1, std::memory_order_relaxed);
            if (quarn::polygons_intersection_detection(quads[i], quads[j])) {
                intersections.fetch_add(1, std::memory_order_relaxed);
            }
        });
        // The tree and quads never change, so every iteration finds the same counts and keeping
        // the last one loses nothing.
        nb_pairs = pairs.load();
        nb_intersections = intersections.load();
    }
    state.counters["quads"] = static_cast<double>(quads.size());
    state.counters["box_pairs"] = nb_pairs;
    state.counters["intersections"] = nb_intersections;
}
BENCHMARK(BM_AABBSelfIntersectionQuads)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
