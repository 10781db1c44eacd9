// SPDX-License-Identifier: MIT
// Speed of the light regular grid's index conversions and point queries on a
// 3D grid of a million cells, next to plain inline index arithmetic.
#include <array>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <quarn/mesh/grid_shape_functions.hpp>
#include <quarn/mesh/light_regular_grid.hpp>

namespace quarn {
namespace {

// 100 cells per axis, so 100^3 = 10^6 cells.
constexpr index_t NB_CELLS_PER_AXIS = 100;
// 65,536 query points, shared by every point benchmark.
constexpr size_t NB_QUERY_POINTS = 1u << 16;

const LightRegularGrid3D& grid() {
    // Built once on the first call; every benchmark reads the same grid.
    static const LightRegularGrid3D grid{
        Point3D{{10., -20., 5.}},
        {NB_CELLS_PER_AXIS, NB_CELLS_PER_AXIS, NB_CELLS_PER_AXIS},
        {0.5, 0.25, 1.}};
    return grid;
}

// Uniform points over the grid's box, grown by 2 % so that a few fall out.
const std::vector<Point3D>& query_points() {
    static const std::vector<Point3D> points = [] {
        auto box = grid().bounding_box();
        // The box is grown by 1 % of its diagonal, so points near its faces fall outside the grid
        // and exercise the not-found paths.
        box.extends(0.01 * box.diagonal().length());
        std::mt19937 engine{42};
        std::vector<Point3D> result(NB_QUERY_POINTS);
        for (auto& point : result) {
            for (local_index_t a = 0; a < 3; ++a) {
                // Each coordinate is drawn within the grown box's range on its own axis; seed 42
                // gives the same points on every run.
                std::uniform_real_distribution<double> coordinate{
                    box.min().value(a), box.max().value(a)};
                point.set_value(a, coordinate(engine));
            }
        }
        return result;
    }();
    return points;
}

void BM_VertexIndexRoundTrip(benchmark::State& state) {
    const auto& g = grid();
    for (auto _ : state) {
        index_t sum{0};
        const auto nb_vertices = g.nb_grid_vertices();
        for (index_t v = 0; v < nb_vertices; ++v) {
            // Indices to linear index and back; summing the results keeps the compiler from
            // discarding the conversions.
            sum += g.vertex_index(g.vertex_indices(v));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * g.nb_grid_vertices());
}
BENCHMARK(BM_VertexIndexRoundTrip)->Unit(benchmark::kMillisecond);

// The same round trip written inline, the floor the grid can reach.
void BM_InlineIndexRoundTrip(benchmark::State& state) {
    // Read at run time, as the grid's sizes are.
    index_t n = grid().nb_vertices_in_direction(0);
    // Hiding n from the optimizer stops divisions and products by n from being folded into
    // constants.
    benchmark::DoNotOptimize(n);
    const index_t nb_vertices = n * n * n;
    for (auto _ : state) {
        index_t sum{0};
        for (index_t v = 0; v < nb_vertices; ++v) {
            // Hiding v stops the loop from being reduced to a closed-form sum.
            benchmark::DoNotOptimize(v);
            const std::array<index_t, 3> indices{v % n, (v / n) % n,
                                                 v / (n * n)};
            sum += indices[0] + n * (indices[1] + n * indices[2]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * nb_vertices);
}
BENCHMARK(BM_InlineIndexRoundTrip)->Unit(benchmark::kMillisecond);

void BM_CellsAroundEveryVertex(benchmark::State& state) {
    const auto& g = grid();
    for (auto _ : state) {
        size_t count{0};
        const auto nb_vertices = g.nb_grid_vertices();
        for (index_t v = 0; v < nb_vertices; ++v) {
            // The sizes are summed so each lookup feeds into the result; interior and boundary
            // vertices can return different counts.
            count += g.cells_around(g.vertex_indices(v)).size();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * g.nb_grid_vertices());
}
BENCHMARK(BM_CellsAroundEveryVertex)->Unit(benchmark::kMillisecond);

void BM_CellsContainingPoint(benchmark::State& state) {
    const auto& g = grid();
    const auto& points = query_points();
    for (auto _ : state) {
        size_t count{0};
        for (const auto& point : points) {
            // A point may yield several cells, or none when it lies outside the grid; only the
            // sizes are summed.
            count += g.cells(point).size();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_CellsContainingPoint)->Unit(benchmark::kMicrosecond);

void BM_ClosestVertex(benchmark::State& state) {
    const auto& g = grid();
    const auto& points = query_points();
    for (auto _ : state) {
        index_t sum{0};
        for (const auto& point : points) {
            // Only the first index of each closest vertex is summed, enough to keep every call
            // live.
            sum += g.closest_vertex(point)[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_ClosestVertex)->Unit(benchmark::kMicrosecond);

// What a data row costs: locate the point, convert it to grid coordinates
// and weigh the 8 corners of its cell.
void BM_LocateAndWeighCorners(benchmark::State& state) {
    const auto& g = grid();
    const auto& points = query_points();
    for (auto _ : state) {
        double sum{0.};
        for (const auto& point : points) {
            const auto cells = g.cells(point);
            // Points outside the grid, from the grown box, get no weights.
            if (cells.empty()) {
                continue;
            }
            // Grid coordinates of the point; the corner weights are evaluated against the first
            // containing cell only.
            const auto p = g.grid_coordinate_system().coordinates(point);
            // Corner weights of the cell, one per corner of the hexahedron, q from 0 to 7.
            for (local_index_t q = 0; q < 8; ++q) {
                sum += shape_function_value<3>(cells[0], q, p);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_LocateAndWeighCorners)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn

BENCHMARK_MAIN();
