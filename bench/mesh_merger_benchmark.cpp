// SPDX-License-Identifier: MIT
// Speed of SolidMeshMerger on a grid of n^3 hexahedra whose shared corners
// are duplicated: one mesh, or one mesh per layer, merged back into a grid.
#include <benchmark/benchmark.h>

#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/algorithm/solid_mesh_merger.hpp>

#include "mesh/helpers.hpp"

namespace {

using quarn::index_t;
using MeshRefs = std::vector<std::reference_wrapper<const quarn::SolidMesh<3>>>;

void set_counters(benchmark::State& state, index_t n) {
    const double hexahedra = 1. * n * n * n;
    state.counters["hexes"] = hexahedra;
    state.counters["time_per_hex"] = benchmark::Counter(
        hexahedra, benchmark::Counter::kIsIterationInvariantRate |
                       benchmark::Counter::kInvert);
}

/// Merges the grid given as one mesh of 8 n^3 vertices.
template <typename Merge>
void time_single_mesh(benchmark::State& state, Merge merge) {
    const auto n = static_cast<index_t>(state.range(0));
    const auto mesh = quarn::test::separate_hexahedra({n, n, n});
    const MeshRefs meshes{*mesh};
    for (auto _ : state) {
        quarn::SolidMeshMerger<3> merger{meshes};
        const auto merged = merge(merger);
        benchmark::DoNotOptimize(merged->nb_vertices());
        if (merged->nb_vertices() != (n + 1) * (n + 1) * (n + 1)) {
            state.SkipWithError("wrong number of merged vertices");
        }
    }
    set_counters(state, n);
}

void BM_MergeDistance(benchmark::State& state) {
    time_single_mesh(state, [](auto& merger) { return merger.merge(1e-6); });
}

void BM_MergeFrame(benchmark::State& state) {
    const quarn::Frame<3> frame{{quarn::Vector<3>{{0.1, 0., 0.}},
                                 quarn::Vector<3>{{0., 0.1, 0.}},
                                 quarn::Vector<3>{{0., 0., 0.05}}}};
    time_single_mesh(state,
                     [&frame](auto& merger) { return merger.merge(frame); });
}

/// The grid as n meshes of n x n x 1 hexahedra (one per layer).
void BM_MergeLayers(benchmark::State& state) {
    const auto n = static_cast<index_t>(state.range(0));
    std::vector<std::unique_ptr<quarn::HybridSolid<3>>> layers;
    MeshRefs meshes;
    for (index_t z = 0; z < n; ++z) {
        layers.push_back(quarn::test::separate_hexahedra(
            {n, n, 1}, quarn::Point<3>{{0., 0., 1. * z}}));
        meshes.emplace_back(*layers.back());
    }
    for (auto _ : state) {
        quarn::SolidMeshMerger<3> merger{meshes};
        const auto merged = merger.merge(1e-6);
        benchmark::DoNotOptimize(merged->nb_vertices());
    }
    set_counters(state, n);
}

/// For comparison: the colocated grouping of all 8 n^3 input points, which
/// the merger would run if it did not first set exact copies aside.
void BM_ColocatedGrouping(benchmark::State& state) {
    const auto n = static_cast<index_t>(state.range(0));
    const auto mesh = quarn::test::separate_hexahedra({n, n, n});
    std::vector<quarn::Point<3>> points;
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        points.push_back(mesh->point(v));
    }
    for (auto _ : state) {
        const quarn::NNSearch<3> search{points};
        const auto info = search.colocated_index_mapping(1e-6);
        benchmark::DoNotOptimize(info.nb_unique_points());
    }
    set_counters(state, n);
}

// 20 and 47 cells a side: 8 000 and 103 823 hexahedra (64 000 and 830 584
// input vertices).
BENCHMARK(BM_MergeDistance)
    ->Arg(20)
    ->Arg(47)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.);
BENCHMARK(BM_MergeFrame)
    ->Arg(20)
    ->Arg(47)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.);
BENCHMARK(BM_MergeLayers)
    ->Arg(20)
    ->Arg(47)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.);
BENCHMARK(BM_ColocatedGrouping)
    ->Arg(20)
    ->Arg(47)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.);

}  // namespace

BENCHMARK_MAIN();
