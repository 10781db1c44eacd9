// SPDX-License-Identifier: MIT
// Registration and one-time initialization of the mesh layer: the builders
// of every mesh type go into the builder factory under the type's name.
#include "quarn/mesh/mesh_library.hpp"

#include <quarn/geometry/geometry_library.hpp>
#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/builder/mesh_builder_factory.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>

namespace quarn {
namespace {

// Stores, under the mesh type's name, a factory that builds a builder from a VertexSet of that
// type.
template <typename Mesh, typename Builder>
void register_builder() {
    MeshBuilderFactory::register_mesh_builder(
        Mesh::type_name_static(),
        [](VertexSet& mesh) -> std::unique_ptr<VertexSetBuilder> {
            // The reference dynamic_cast throws std::bad_cast if the mesh passed in is not
            // actually a Mesh.
            return Builder::create(dynamic_cast<Mesh&>(mesh));
        });
}

}  // namespace

OpenQuarnMeshLibrary::OpenQuarnMeshLibrary() = default;
OpenQuarnMeshLibrary::~OpenQuarnMeshLibrary() = default;

void OpenQuarnMeshLibrary::initialize() {
    // Delegates to initialize_library under the name "OpenQuarnMesh", which runs do_initialize.
    initialize_library<OpenQuarnMeshLibrary>("OpenQuarnMesh");
}

void OpenQuarnMeshLibrary::do_initialize() {
    // Initializes the geometry library first, so it is ready before any mesh builder is
    // registered.
    OpenQuarnGeometryLibrary::initialize();
    // One registration per concrete mesh type and dimension. A type missing here cannot get a
    // builder through the factory.
    register_builder<PointSet<2>, PointSetBuilder<2>>();
    register_builder<PointSet<3>, PointSetBuilder<3>>();
    register_builder<Graph, GraphBuilder>();
    register_builder<EdgedCurve<2>, EdgedCurveBuilder<2>>();
    register_builder<EdgedCurve<3>, EdgedCurveBuilder<3>>();
    register_builder<PolygonalSurface<2>, PolygonalSurfaceBuilder<2>>();
    register_builder<PolygonalSurface<3>, PolygonalSurfaceBuilder<3>>();
    register_builder<TriangulatedSurface<2>, TriangulatedSurfaceBuilder<2>>();
    register_builder<TriangulatedSurface<3>, TriangulatedSurfaceBuilder<3>>();
    register_builder<TetrahedralSolid<3>, TetrahedralSolidBuilder<3>>();
    register_builder<HybridSolid<3>, HybridSolidBuilder<3>>();
}

}  // namespace quarn
