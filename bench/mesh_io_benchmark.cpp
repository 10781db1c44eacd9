// SPDX-License-Identifier: MIT
// Speed of the file readers and writers: native save and load of a solid of
// about a million tetrahedra with two attributes, CSV load of 10^6 points.
#include <cstdio>
#include <fstream>
#include <random>

#include <benchmark/benchmark.h>

#include <quarn/mesh/io/point_set_input.hpp>
#include <quarn/mesh/io/tetrahedral_solid_input.hpp>
#include <quarn/mesh/io/tetrahedral_solid_output.hpp>

#include "mesh/helpers.hpp"

namespace {

using quarn::index_t;

/// Grid of n^3 cubes, six tetrahedra each, with a double attribute on the
/// vertices and one on the tetrahedra; kept across the benchmarks.
const quarn::TetrahedralSolid<3>& solid(index_t n) {
    static std::unique_ptr<quarn::TetrahedralSolid<3>> mesh;
    static index_t built{0};
    if (built != n) {
        mesh = quarn::test::kuhn_grid(n);
        auto value =
            mesh->vertex_attribute_manager()
                .find_or_create_attribute<quarn::VariableAttribute, double>(
                    "value", 0.);
        for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
            value->set_value(v, std::sin(0.001 * v));
        }
        auto region =
            mesh->polyhedron_attribute_manager()
                .find_or_create_attribute<quarn::VariableAttribute, index_t>(
                    "region", 0);
        for (index_t t = 0; t < mesh->nb_polyhedra(); ++t) {
            region->set_value(t, t / 1000);
        }
        built = n;
    }
    return *mesh;
}

size_t file_size(const std::string& path) {
    std::ifstream file{path, std::ios::binary | std::ios::ate};
    return static_cast<size_t>(file.tellg());
}

/// Bytes of the mesh in memory terms: coordinates, corners, adjacencies and
/// the two attributes, the amount of data the format carries.
double mesh_bytes(const quarn::TetrahedralSolid<3>& mesh) {
    return mesh.nb_vertices() * (24. + 5. + 8.) +
           mesh.nb_polyhedra() * (1. + 16. + 16. + 4.);
}

void set_counters(benchmark::State& state,
                  const quarn::TetrahedralSolid<3>& mesh,
                  const std::string& path) {
    state.counters["tets"] = mesh.nb_polyhedra();
    state.counters["file_MB"] = file_size(path) / 1e6;
    state.counters["mesh_MB/s"] = benchmark::Counter(
        mesh_bytes(mesh) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_NativeSave(benchmark::State& state) {
    const auto& mesh = solid(static_cast<index_t>(state.range(0)));
    const std::string path = "mesh_io_benchmark.qn_tso3d";
    for (auto _ : state) {
        quarn::save_tetrahedral_solid(mesh, path);
    }
    set_counters(state, mesh, path);
    std::remove(path.c_str());
}

void BM_NativeLoad(benchmark::State& state) {
    const auto& mesh = solid(static_cast<index_t>(state.range(0)));
    const std::string path = "mesh_io_benchmark.qn_tso3d";
    quarn::save_tetrahedral_solid(mesh, path);
    for (auto _ : state) {
        auto loaded = quarn::load_tetrahedral_solid<3>(path);
        benchmark::DoNotOptimize(loaded->nb_polyhedra());
    }
    set_counters(state, mesh, path);
    std::remove(path.c_str());
}

void BM_CsvLoad(benchmark::State& state) {
    const auto nb_rows = static_cast<size_t>(state.range(0));
    const std::string path = "mesh_io_benchmark.csv";
    {
        std::ofstream file{path};
        file.precision(17);
        std::mt19937_64 random{42};
        std::uniform_real_distribution<double> uniform{-100., 100.};
        file << "x,y,z,quarn_implicit_value,quarn_implicit_weight\n";
        for (size_t r = 0; r < nb_rows; ++r) {
            file << uniform(random) << ',' << uniform(random) << ','
                 << uniform(random) << ',' << uniform(random) << ",1\n";
        }
    }
    for (auto _ : state) {
        auto points = quarn::load_point_set<3>(path);
        benchmark::DoNotOptimize(points->nb_vertices());
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(nb_rows),
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = file_size(path) / 1e6;
    std::remove(path.c_str());
}

}  // namespace

// 55^3 cubes of six tetrahedra: 998,250 tetrahedra.
BENCHMARK(BM_NativeSave)->Arg(20)->Arg(55)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeLoad)->Arg(20)->Arg(55)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvLoad)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
