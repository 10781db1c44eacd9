// The base library's Python module "openquarn": value types, grids, meshes
// and their files.
#include <quarn/basic/library.hpp>
#include <quarn/geometry/geometry_library.hpp>
#include <quarn/mesh/mesh_library.hpp>

#include "attribute_bindings.hpp"
#include "openquarn_bindings.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {

void bind_library(py::module_& module) {
    py::class_<OpenQuarnBasicLibrary>{module, "OpenQuarnBasicLibrary"}
        .def_static("initialize", &OpenQuarnBasicLibrary::initialize);
    py::class_<OpenQuarnGeometryLibrary>{module, "OpenQuarnGeometryLibrary"}
        .def_static("initialize", &OpenQuarnGeometryLibrary::initialize);
    py::class_<OpenQuarnMeshLibrary>{module, "OpenQuarnMeshLibrary"}.def_static(
        "initialize", &OpenQuarnMeshLibrary::initialize);
}

}  // namespace python
}  // namespace quarn

PYBIND11_MODULE(openquarn, module) {
    module.doc() =
        "OpenQuarn: points, grids and meshes of the Quarn-Numerics base "
        "library";
    quarn::python::register_error_translation(
        quarn::python::create_error_type(module));
    quarn::python::bind_library(module);
    quarn::python::bind_attribute_views(module);
    quarn::python::bind_geometry(module);
    // Meshes before grids: the grid conversions return meshes.
    quarn::python::bind_meshes(module);
    quarn::python::bind_grids(module);
    quarn::python::bind_files(module);
}
