// SPDX-License-Identifier: MIT
// Loading the box-with-hole model from Gmsh meshes of about 10^5 and 10^6
// tetrahedra, the steps that dominate the load, and point-in-block queries.
// The meshes are made at run time by scripts/make-sample-models.sh (gmsh);
// without gmsh the benchmarks are skipped with a message. The 10^6 mesh
// takes gmsh about a minute and a half: it runs only when
// QUARN_BENCH_LARGE or QUARN_LARGE_BENCHMARKS=1 is set.
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quarn/basic/logger.hpp>
#include <quarn/mesh/builder/tetrahedral_solid_builder.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/algorithm/brep_ray_tracing.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/model/model_library.hpp>

#include "support/generated_models.hpp"

namespace {

using quarn::index_t;

struct ModelSize {
    std::string label;
    /// The .geo file's mesh size giving about that many tetrahedra.
    std::string mesh_size;
};

const ModelSize MEDIUM{"1e5", "0.055"};
const ModelSize LARGE{"1e6", "0.0255"};

/// The model of that size, loaded once for the benchmarks that only read
/// it; null if it could not be made.
const quarn::BRep* loaded_model(const ModelSize& size) {
    static std::map<std::string, std::unique_ptr<quarn::BRep>> models;
    auto& model = models[size.label];
    if (!model) {
        const auto file =
            bench::generated_box_with_hole(size.label, size.mesh_size);
        if (file.empty()) {
            return nullptr;
        }
        model = std::make_unique<quarn::BRep>(quarn::load_brep(file));
    }
    return model.get();
}

index_t nb_tetrahedra(const quarn::BRep& brep) {
    index_t result{0};
    for (const auto& block : brep.blocks()) {
        result += block.mesh().nb_polyhedra();
    }
    return result;
}

void BM_LoadBoxWithHole(benchmark::State& state, const ModelSize& size) {
    const auto file =
        bench::generated_box_with_hole(size.label, size.mesh_size);
    if (file.empty()) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    index_t nb{0};
    for (auto _ : state) {
        const auto brep = quarn::load_brep(file);
        nb = nb_tetrahedra(brep);
    }
    state.counters["tets"] = nb;
    state.SetItemsProcessed(state.iterations() * nb);
}

void BM_ConformityReport(benchmark::State& state, const ModelSize& size) {
    const auto* brep = loaded_model(size);
    if (brep == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(quarn::brep_conformity_report(*brep));
    }
    state.counters["tets"] = nb_tetrahedra(*brep);
}

/// The block's tetrahedra copied into a fresh solid for each iteration;
/// only compute_polyhedron_adjacencies is timed.
void BM_PolyhedronAdjacencies(benchmark::State& state, const ModelSize& size) {
    const auto* brep = loaded_model(size);
    if (brep == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    const auto& source = brep->blocks()[0].mesh();
    for (auto _ : state) {
        state.PauseTiming();
        auto solid = quarn::TetrahedralSolid3D::create();
        auto builder = quarn::TetrahedralSolidBuilder3D::create(*solid);
        for (index_t v = 0; v < source.nb_vertices(); ++v) {
            builder->create_point(source.point(v));
        }
        for (index_t t = 0; t < source.nb_polyhedra(); ++t) {
            const auto vertices = source.polyhedron_vertices(t);
            builder->create_tetrahedron(
                {vertices[0], vertices[1], vertices[2], vertices[3]});
        }
        state.ResumeTiming();
        builder->compute_polyhedron_adjacencies();
    }
    state.counters["tets"] = source.nb_polyhedra();
    state.SetItemsProcessed(state.iterations() * source.nb_polyhedra());
}

/// Query points: uniform in the model's box grown by a tenth, one in four
/// on the hole's axis and one in four on the lines x = 0, z = 1 of the box
/// edges, where rays would run along boundary edges.
std::vector<quarn::Point<3>> query_points(const quarn::BRep& brep, index_t nb) {
    auto box = brep.bounding_box();
    const auto margin = 0.1 * quarn::Vector<3>{box.min(), box.max()}.length();
    box.extends(margin);
    std::mt19937 engine{42};
    std::vector<std::uniform_real_distribution<double>> coordinates;
    for (quarn::local_index_t d = 0; d < 3; ++d) {
        coordinates.emplace_back(box.min().value(d), box.max().value(d));
    }
    std::vector<quarn::Point<3>> points;
    for (index_t i = 0; i < nb; ++i) {
        quarn::Point<3> point{{coordinates[0](engine), coordinates[1](engine),
                               coordinates[2](engine)}};
        if (i % 4 == 1) {
            point.set_value(0, 1.);
            point.set_value(1, 1.);
        } else if (i % 4 == 2) {
            point.set_value(0, 0.);
            point.set_value(2, 1.);
        }
        points.push_back(point);
    }
    return points;
}

/// The first query of a block prepares its boundary (triangles, tree).
void BM_RayTracingFirstQuery(benchmark::State& state, const ModelSize& size) {
    const auto* brep = loaded_model(size);
    if (brep == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    const auto& block = brep->blocks()[0];
    for (auto _ : state) {
        const quarn::BRepRayTracing tracing{*brep};
        benchmark::DoNotOptimize(tracing.is_point_inside_block(
            quarn::Point<3>{{0.5, 0.5, 0.5}}, block));
    }
    state.counters["tets"] = nb_tetrahedra(*brep);
}

void BM_IsPointInsideBlock(benchmark::State& state, const ModelSize& size) {
    const auto* brep = loaded_model(size);
    if (brep == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    const auto& block = brep->blocks()[0];
    const quarn::BRepRayTracing tracing{*brep};
    const auto points = query_points(*brep, 4000);
    tracing.is_point_inside_block(points.front(), block);
    index_t nb_inside{0};
    for (auto _ : state) {
        nb_inside = 0;
        for (const auto& point : points) {
            nb_inside += tracing.is_point_inside_block(point, block) ? 1 : 0;
        }
    }
    state.counters["tets"] = nb_tetrahedra(*brep);
    state.counters["inside_ratio"] =
        static_cast<double>(nb_inside) / static_cast<double>(points.size());
    // items_per_second: queries per second.
    state.SetItemsProcessed(state.iterations() * points.size());
}

void register_benchmarks(const ModelSize& size) {
    const auto name = [&size](const std::string& benchmark) {
        return benchmark + "/tets:" + size.label;
    };
    const auto large = size.label == LARGE.label;
    benchmark::RegisterBenchmark(name("BM_LoadBoxWithHole").c_str(),
                                 BM_LoadBoxWithHole, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(large ? 1 : 3);
    benchmark::RegisterBenchmark(name("BM_PolyhedronAdjacencies").c_str(),
                                 BM_PolyhedronAdjacencies, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(large ? 1 : 5);
    benchmark::RegisterBenchmark(name("BM_ConformityReport").c_str(),
                                 BM_ConformityReport, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(large ? 1 : 5);
    benchmark::RegisterBenchmark(name("BM_RayTracingFirstQuery").c_str(),
                                 BM_RayTracingFirstQuery, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(large ? 1 : 5);
    benchmark::RegisterBenchmark(name("BM_IsPointInsideBlock").c_str(),
                                 BM_IsPointInsideBlock, size)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    quarn::Logger::set_console_output(false);
    quarn::OpenQuarnModelLibrary::initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!bench::gmsh_is_available()) {
        std::cout << "gmsh was not found: the box-with-hole benchmarks are "
                     "skipped (scripts/install-deps.sh --models installs it)"
                  << std::endl;
        return 0;
    }
    register_benchmarks(MEDIUM);
    if (bench::large_benchmarks_requested()) {
        register_benchmarks(LARGE);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
