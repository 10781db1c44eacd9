// SPDX-License-Identifier: MIT
// The frame-field library for Python scripts: its initialization, and the
// hex-dominant mesher on openquarn's BRep models. Importing the module does
// not import "openquarn": the mesher imports it when it is called. Errors
// of the initialization become RuntimeError, those of the mesher
// openquarn.OpenQuarnError.
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/numerics/frame_field/hex_dominant_mesh.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

#include "../common/error_translation.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

FrameFieldParameterizationOptions::Method parameterization_method(
    const std::string& name) {
    using Method = FrameFieldParameterizationOptions::Method;
    if (name == "least_squares_conjugate_gradient") {
        return Method::least_squares_conjugate_gradient;
    }
    if (name == "conjugate_gradient") {
        return Method::conjugate_gradient;
    }
    throw OpenQuarnException{
        "[hex_dominant_mesh] Unknown parameterization method '", name,
        "' (least_squares_conjugate_gradient or conjugate_gradient)"};
}

py::tuple mesh_hex_dominant(py::object brep,
                            double size,
                            unsigned nb_threads,
                            double boundary_constraint_weight,
                            bool refine,
                            const std::string& method,
                            double tolerance,
                            index_t max_iterations) {
    const auto openquarn = py::module_::import("openquarn");
    if (!py::isinstance(brep, openquarn.attr("BRep"))) {
        throw py::type_error(
            "hex_dominant_mesh: brep must be an openquarn.BRep, not " +
            std::string{py::str(py::type::of(brep).attr("__name__"))});
    }
    const auto& input = brep.cast<const BRep&>();
    HexDominantMesh result;
    try {
        HexDominantMeshOptions options;
        options.size = size;
        options.nb_threads = nb_threads;
        options.boundary_constraint_weight = boundary_constraint_weight;
        options.refine = refine;
        options.parameterization.method = parameterization_method(method);
        options.parameterization.tolerance = tolerance;
        options.parameterization.max_iterations = max_iterations;
        result = hex_dominant_mesh(input, options);
    } catch (const OpenQuarnException& error) {
        // The module-wide translation makes RuntimeError of library errors;
        // the mesher's are openquarn's, like those of the models it takes.
        // The message is valid UTF-8 (OpenQuarnException escapes the rest).
        PyErr_SetString(openquarn.attr("OpenQuarnError").ptr(), error.what());
        throw py::error_already_set();
    }
    auto report =
        py::module_::import("json").attr("loads")(result.report.to_json());
    return py::make_tuple(py::cast(std::move(result.brep)), std::move(report));
}

}  // namespace
}  // namespace python
}  // namespace quarn

PYBIND11_MODULE(quarn_numerics_py_frame_field, module) {
    module.doc() = "Quarn-Numerics Python binding for frame field";
    quarn::python::register_error_translation(py::handle{PyExc_RuntimeError});
    // No constructor: calling the class raises TypeError.
    py::class_<quarn::NumericsFrameFieldLibrary>{
        module, "NumericsFrameFieldLibrary",
        "The frame-field library's process-wide registration."}
        .def_static("initialize", &quarn::NumericsFrameFieldLibrary::initialize,
                    "Initializes the base library's model layer, then the "
                    "model modifier, once per process; safe to call any "
                    "number of times.");
    module.def(
        "hex_dominant_mesh", &quarn::python::mesh_hex_dominant, py::arg("brep"),
        py::arg("size"), py::kw_only(), py::arg("nb_threads") = 0u,
        py::arg("boundary_constraint_weight") = 1., py::arg("refine") = false,
        py::arg("method") = "least_squares_conjugate_gradient",
        py::arg("tolerance") = 1e-6, py::arg("max_iterations") = 0u,
        "Meshes a copy of the openquarn.BRep, whose blocks must be meshed by "
        "tetrahedra, with hexahedra of edge length size (the model is left "
        "unchanged) and returns (the new openquarn.BRep, the report as a "
        "dict): nb_hexahedra, hex_volume_share, scaled_jacobian_min, "
        "scaled_jacobian_mean, seconds and the other keys of the mesher's "
        "JSON report. nb_threads: threads of the parallel steps (0: all); "
        "boundary_constraint_weight: the frames' alignment with the "
        "model's surfaces and lines; refine: refine the smoothed field "
        "(rounds of neighbour averaging and projection, as quarn-hexmesh "
        "does by default) before the parameterization; method "
        "(\"least_squares_conjugate_"
        "gradient\" or \"conjugate_gradient\"), tolerance and "
        "max_iterations: the parameterization's solve (tolerance and "
        "max_iterations apply to conjugate_gradient). Writes hexes.qn_hso3d "
        "into the current directory. Raises openquarn.OpenQuarnError for a "
        "size that is not positive, finite and at most the model's largest "
        "extent, a model without tetrahedral blocks, and failures of the "
        "mesher; TypeError for a brep of another type.");
}
