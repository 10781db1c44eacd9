// SPDX-License-Identifier: MIT
// Speed and memory of tetrahedral solids: a grid of n^3 cubes cut into six
// tetrahedra each, then its facet adjacencies, unique edges and facets.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <quarn/mesh/builder/solid_mesh_builder.hpp>

#include "mesh/helpers.hpp"

namespace {

using quarn::index_t;

std::unique_ptr<quarn::TetrahedralSolid<3>> build_grid(index_t n) {
    return quarn::test::kuhn_grid(n);
}

/// Bytes of heap in use: small blocks plus the large mmapped ones.
size_t heap_in_use() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_BuildTetrahedra(benchmark::State& state) {
    const auto n = static_cast<index_t>(state.range(0));
    for (auto _ : state) {
        auto mesh = build_grid(n);
        benchmark::DoNotOptimize(mesh->nb_polyhedra());
    }
    state.counters["tets"] = 6. * n * n * n;
    state.counters["time_per_tet"] = benchmark::Counter(
        6. * n * n * n, benchmark::Counter::kIsIterationInvariantRate |
                            benchmark::Counter::kInvert);
}

/// Times one step on a freshly built grid; step(mesh, builder).
template <typename Step>
void time_step(benchmark::State& state, Step step) {
    const auto n = static_cast<index_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = build_grid(n);
        auto builder = quarn::TetrahedralSolidBuilder<3>::create(*mesh);
        state.ResumeTiming();
        step(*mesh, *builder);
    }
    state.counters["tets"] = 6. * n * n * n;
    state.counters["time_per_tet"] = benchmark::Counter(
        6. * n * n * n, benchmark::Counter::kIsIterationInvariantRate |
                            benchmark::Counter::kInvert);
}

void BM_ComputeAdjacencies(benchmark::State& state) {
    time_step(state, [](auto&, auto& builder) {
        builder.compute_polyhedron_adjacencies();
    });
}

void BM_EnableEdges(benchmark::State& state) {
    time_step(state, [](auto& mesh, auto&) { mesh.enable_edges(); });
}

void BM_EnableFacets(benchmark::State& state) {
    time_step(state, [](auto& mesh, auto&) { mesh.enable_facets(); });
}

/// Everything at once, with the heap growth per tetrahedron of the
/// finished mesh (adjacencies, edges and facets included).
void BM_BuildAdjacenciesEdgesFacets(benchmark::State& state) {
    const auto n = static_cast<index_t>(state.range(0));
    double bytes{0.};
    for (auto _ : state) {
        const auto before = heap_in_use();
        auto mesh = build_grid(n);
        auto builder = quarn::TetrahedralSolidBuilder<3>::create(*mesh);
        builder->compute_polyhedron_adjacencies();
        mesh->enable_edges();
        mesh->enable_facets();
        bytes = static_cast<double>(heap_in_use() - before);
        benchmark::DoNotOptimize(mesh->nb_facets());
    }
    const double tets = 6. * n * n * n;
    state.counters["tets"] = tets;
    state.counters["bytes_per_tet"] = bytes / tets;
    state.counters["time_per_tet"] =
        benchmark::Counter(tets, benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
}

// 12, 26 and 55 cubes a side: about 10^4, 10^5 and 10^6 tetrahedra. At
// least two seconds each, so that the largest size runs more than once and
// its first-touch page faults of fresh heap memory do not dominate.
BENCHMARK(BM_BuildTetrahedra)
    ->Arg(12)
    ->Arg(26)
    ->Arg(55)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.);
BENCHMARK(BM_ComputeAdjacencies)
    ->Arg(12)
    ->Arg(26)
    ->Arg(55)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.);
BENCHMARK(BM_EnableEdges)
    ->Arg(12)
    ->Arg(26)
    ->Arg(55)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.);
BENCHMARK(BM_EnableFacets)
    ->Arg(12)
    ->Arg(26)
    ->Arg(55)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.);
BENCHMARK(BM_BuildAdjacenciesEdgesFacets)
    ->Arg(12)
    ->Arg(26)
    ->Arg(55)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.);

}  // namespace

BENCHMARK_MAIN();
