// SPDX-License-Identifier: MIT
// The base library's Python module "openquarn": its exception class, the
// library log, value types, grids, meshes and their files.
#include <quarn/basic/library.hpp>
#include <quarn/basic/logger.hpp>
#include <quarn/geometry/geometry_library.hpp>
#include <quarn/mesh/mesh_library.hpp>
#include <quarn/model/model_library.hpp>

#include "attribute_bindings.hpp"
#include "openquarn_bindings.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {

// Registers the four layer classes with a static initialize each and no bound constructor, so
// Python reaches them only as OpenQuarnBasicLibrary.initialize() and the like. Each initialize is
// forwarded as is, so a repeat call does what the C++ initialize does.
void bind_library(py::module_& module) {
    py::class_<OpenQuarnBasicLibrary>{
        module, "OpenQuarnBasicLibrary",
        "The basic layer of the base library (no constructor)."}
        .def_static("initialize", &OpenQuarnBasicLibrary::initialize,
                    "Initializes the layer; later calls do nothing.");
    // The geometry, mesh and model layers also bring up the layers below them, per their
    // docstrings, so one call on the highest layer needed is enough.
    py::class_<OpenQuarnGeometryLibrary>{
        module, "OpenQuarnGeometryLibrary",
        "The geometry layer of the base library (no constructor)."}
        .def_static("initialize", &OpenQuarnGeometryLibrary::initialize,
                    "Initializes the layer and the ones below it; later "
                    "calls do nothing.");
    py::class_<OpenQuarnMeshLibrary>{
        module, "OpenQuarnMeshLibrary",
        "The mesh layer of the base library (no constructor)."}
        .def_static("initialize", &OpenQuarnMeshLibrary::initialize,
                    "Initializes the layer and the ones below it; later "
                    "calls do nothing.");
    // The model layer comes last because it sits on top of the mesh and geometry layers.
    py::class_<OpenQuarnModelLibrary>{
        module, "OpenQuarnModelLibrary",
        "The model layer of the base library: BRep models, their components "
        "and files (no constructor)."}
        .def_static("initialize", &OpenQuarnModelLibrary::initialize,
                    "Initializes the layer and the ones below it; later "
                    "calls do nothing.");
}

// Binds the library log as static methods only, with no constructor. Calls from Python therefore
// write to the same log as the C++ libraries and the scalar-function module, and that log writes
// to the C standard output, not to sys.stdout.
void bind_logger(py::module_& module) {
    using Level = Logger::Level;
    // The enum is registered before Logger, so the signatures of set_level, level and is_enabled
    // are shown with the Python name LogLevel.
    py::enum_<Level>{module, "LogLevel",
                     "The levels of the library log, from the most verbose: "
                     "trace (progress lines), debug (results), info, warn "
                     "(recoverable oddities), error; off writes nothing."}
        .value("trace", Level::trace)
        .value("debug", Level::debug)
        .value("info", Level::info)
        .value("warn", Level::warn)
        .value("error", Level::error)
        .value("off", Level::off);
    // Every call writes to or configures the one log of the libraries, which
    // the scalar-function module and the C++ libraries share.
    py::class_<Logger>{
        module, "Logger",
        "The log of the libraries, shared by every module (no "
        "constructor). Lines go to the process's standard output, the C "
        "stream, not sys.stdout. The level starts at info."}
        .def_static("set_level", &Logger::set_level, py::arg("level"),
                    "Writes only the lines at or above this level.")
        .def_static("level", &Logger::level, "The current level.")
        .def_static("is_enabled", &Logger::is_enabled, py::arg("level"),
                    "Whether lines of this level are written.")
        .def_static("set_console_output", &Logger::set_console_output,
                    py::arg("enabled"),
                    "Turns the output to the standard output on or off.")
        .def_static(
            "log_trace",
            [](const std::string& message) { Logger::log_trace(message); },
            py::arg("message"), "Writes one line at trace level.")
        .def_static(
            "log_debug",
            [](const std::string& message) { Logger::log_debug(message); },
            py::arg("message"), "Writes one line at debug level.")
        .def_static(
            "log_info",
            [](const std::string& message) { Logger::log_info(message); },
            py::arg("message"), "Writes one line at info level.")
        .def_static(
            "log_warn",
            [](const std::string& message) { Logger::log_warn(message); },
            py::arg("message"), "Writes one line at warn level.")
        .def_static(
            "log_error",
            [](const std::string& message) { Logger::log_error(message); },
            py::arg("message"), "Writes one line at error level.");
}

}  // namespace python
}  // namespace quarn

// Runs once, when Python imports openquarn. It fills the module in the order below.
PYBIND11_MODULE(openquarn, module) {
    // The docstring promises that library errors raise OpenQuarnError; the next call is what makes
    // that hold.
    module.doc() =
        "OpenQuarn: points, grids, meshes and BRep models of the "
        "Quarn-Numerics base library, their attributes and files, and the "
        "library log. Library errors raise OpenQuarnError, a RuntimeError.";
    // create_error_type adds the exception type to the module and hands it to
    // register_error_translation. Once that is done, library exceptions that escape any bound call
    // are raised in Python as that type.
    quarn::python::register_error_translation(
        quarn::python::create_error_type(module));
    // The layer classes are bound first, so a script can call their initialize before it uses
    // anything else.
    quarn::python::bind_library(module);
    quarn::python::bind_logger(module);
    // Comes from attribute_bindings.hpp, not from openquarn_bindings.hpp like the other bind
    // calls. It runs before any mesh or grid is bound.
    quarn::python::bind_attribute_views(module);
    quarn::python::bind_geometry(module);
    // Meshes before grids: the grid conversions return meshes.
    quarn::python::bind_meshes(module);
    // Grids are bound after meshes, so when their signatures are built they can name the already
    // registered mesh types.
    quarn::python::bind_grids(module);
    // Files are bound after meshes and grids, which are all registered by then.
    quarn::python::bind_files(module);
    // After the meshes: components return them.
    quarn::python::bind_models(module);
}
