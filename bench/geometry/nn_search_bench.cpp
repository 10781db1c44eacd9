// SPDX-License-Identifier: MIT
// Nearest-neighbour search: build and closest-point queries of NNSearch
// against a brute-force scan and against nanoflann used directly.
#include "quarn/geometry/nn_search.hpp"

#include <map>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

namespace {

using quarn::index_t;
using quarn::Point3D;

// The seed fixes the whole sequence: seed 1 gives the clouds and seed 2 the queries, so queries do
// not coincide with cloud points.
std::vector<Point3D> random_points(unsigned seed, size_t count) {
    std::mt19937 engine{seed};
    std::uniform_real_distribution<double> unit{0., 1.};
    std::vector<Point3D> points(count);
    for (auto& point : points) {
        point = Point3D{{unit(engine), unit(engine), unit(engine)}};
    }
    return points;
}

// Clouds are cached per count, and an empty vector marks one not yet built; since std::map nodes
// never move, the returned reference stays valid for the program.
const std::vector<Point3D>& cloud(size_t count) {
    static std::map<size_t, std::vector<Point3D>> clouds;
    auto& points = clouds[count];
    if (points.empty()) {
        points = random_points(1, count);
    }
    return points;
}

const std::vector<Point3D>& queries() {
    // 1 << 14 = 16,384 queries, a power of two, so that q & (size - 1) wraps the counter without a
    // division.
    static const auto points = random_points(2, 1 << 14);
    return points;
}

void BM_NNSearchBuild(benchmark::State& state) {
    const auto& points = cloud(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Only the index construction is timed; the cloud is already cached.
        quarn::NNSearch3D search{points};
        benchmark::DoNotOptimize(search.nb_points());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NNSearchBuild)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_NNSearchClosest(benchmark::State& state) {
    static std::map<int64_t, std::unique_ptr<quarn::NNSearch3D>> searches;
    // One index per cloud size, built on first use so queries are timed against an existing tree.
    auto& search = searches[state.range(0)];
    if (!search) {
        search = std::make_unique<quarn::NNSearch3D>(
            cloud(static_cast<size_t>(state.range(0))));
    }
    const auto& targets = queries();
    size_t q{0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            search->closest_neighbor(targets[q++ & (targets.size() - 1)]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NNSearchClosest)->Arg(100000)->Arg(1000000);

// Exposes the point vector through the three calls nanoflann's dataset interface expects;
// returning false from kdtree_get_bbox makes nanoflann compute the bounding box itself.
struct Adaptor {
    // Points into a cloud held in the static map, whose nodes never move, so the pointer stays
    // valid while the tree lives.
    const std::vector<Point3D>* points;
    size_t kdtree_get_point_count() const { return points->size(); }
    double kdtree_get_pt(size_t i, size_t d) const {
        return (*points)[i].values()[d];
    }
    template <typename Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};
using RawTree = nanoflann::KDTreeSingleIndexAdaptor<
    nanoflann::L2_Simple_Adaptor<double, Adaptor>,
    Adaptor,
    3,
    index_t>;

void BM_NanoflannClosest(benchmark::State& state) {
    // The adaptor lives in the map entry next to its tree because the nanoflann index keeps a
    // reference to it; the entry's address is stable, so that reference remains good.
    static std::map<int64_t, std::pair<Adaptor, std::unique_ptr<RawTree>>>
        trees;
    auto& entry = trees[state.range(0)];
    if (!entry.second) {
        entry.first.points = &cloud(static_cast<size_t>(state.range(0)));
        entry.second = std::make_unique<RawTree>(
            3, entry.first, nanoflann::KDTreeSingleIndexAdaptorParams{10});
        // nanoflann builds the tree only on this explicit call, before any query.
        entry.second->buildIndex();
    }
    const auto& targets = queries();
    size_t q{0};
    for (auto _ : state) {
        index_t index;
        double distance2;
        // A capacity of one keeps only the nearest point; init binds the result to index and
        // distance2, which are overwritten on every query.
        nanoflann::KNNResultSet<double, index_t> result{1};
        result.init(&index, &distance2);
        entry.second->findNeighbors(
            result, targets[q++ & (targets.size() - 1)].values().data(),
            nanoflann::SearchParams{});
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NanoflannClosest)->Arg(100000)->Arg(1000000);

void BM_BruteForceClosest(benchmark::State& state) {
    const auto& points = cloud(static_cast<size_t>(state.range(0)));
    const auto& targets = queries();
    size_t q{0};
    for (auto _ : state) {
        const auto& query = targets[q++ & (targets.size() - 1)];
        // Squared distances avoid a square root and keep the same order; the strict < keeps the
        // first of equally close points.
        double best{std::numeric_limits<double>::max()};
        index_t best_index{0};
        for (index_t i = 0; i < points.size(); ++i) {
            const auto distance2 = quarn::Vector3D{query, points[i]}.length2();
            if (distance2 < best) {
                best = distance2;
                best_index = i;
            }
        }
        benchmark::DoNotOptimize(best_index);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForceClosest)->Arg(100000)->Arg(1000000);

void BM_NNSearchRadius(benchmark::State& state) {
    // Built once on the first call over the 100,000-point cloud. A radius of 0.02 encloses about
    // 1e5 * 4/3 * pi * 0.02^3 ≈ 3.35 points on average, fewer near the faces of the cube.
    static const quarn::NNSearch3D search{cloud(100000)};
    const auto& targets = queries();
    size_t q{0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            search.radius_neighbors(targets[q++ & (targets.size() - 1)], 0.02));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NNSearchRadius);

void BM_NNSearchColocated(benchmark::State& state) {
    // The index is rebuilt for each run but outside the loop, so only colocated_index_mapping with
    // tolerance 1e-3 is timed; items are counted per point.
    const quarn::NNSearch3D search{cloud(static_cast<size_t>(state.range(0)))};
    for (auto _ : state) {
        benchmark::DoNotOptimize(search.colocated_index_mapping(1e-3));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NNSearchColocated)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
