// SPDX-License-Identifier: MIT
// The frame-field library for Python scripts: its initialization, and the
// hex-dominant mesher on openquarn's BRep models. Importing the module does
// not import "openquarn": the mesher imports it when it is called. Errors
// of the initialization become RuntimeError, those of the mesher
// openquarn.OpenQuarnError.
#include <initializer_list>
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

/// The enumerator named `name` among `values`, whose names `name_of`
/// gives; otherwise "[hex_dominant_mesh] Unknown <what> 'name' (a, b or
/// c)".
template <typename Enum, typename NameOf>
Enum enumerator(const std::string& name,
                std::initializer_list<Enum> values,
                const NameOf& name_of,
                const char* what) {
    // Walks the values in the order given and returns the first whose name equals `name` exactly
    // (case-sensitive); while walking, it builds the list of known names for the error message, so
    // the list costs nothing on a match.
    std::string known;
    std::size_t i{0};
    for (const auto value : values) {
        if (name_of(value) == name) {
            return value;
        }
        // Joins names as prose. For values a, b, c: i=0 adds "a", i=1 adds ", b", i=2 is the last
        // and adds " or c", giving "a, b or c". With two values the second is already the last,
        // giving "a or b".
        known += (i == 0                   ? ""
                  : i + 1 == values.size() ? " or "
                                           : ", ") +
                 name_of(value);
        ++i;
    }
    // Thrown as the library's exception, not a Python one, so that mesh_hex_dominant's catch turns
    // a bad keyword value into openquarn.OpenQuarnError like any mesher failure.
    throw OpenQuarnException{
        "[hex_dominant_mesh] Unknown ", what, " '", name, "' (", known, ")"};
}

// Maps the Python keyword `method` to the parameterization enumerator; the order of this list is
// the order the names appear in the error message.
FrameFieldParameterizationOptions::Method parameterization_method(
    const std::string& name) {
    using Options = FrameFieldParameterizationOptions;
    return enumerator(name,
                      {Options::Method::least_squares_conjugate_gradient,
                       Options::Method::conjugate_gradient,
                       Options::Method::normal_equations_conjugate_gradient},
                      &Options::method_name, "parameterization method");
}

/// The smoother's options from the keyword arguments' names.
FrameFieldSmootherOptions smoother_options(const std::string& method,
                                           const std::string& preconditioner,
                                           const std::string& projection) {
    using Options = FrameFieldSmootherOptions;
    // Starts from default options and overwrites all three fields; an unknown name throws before
    // the return, so a half-filled options object never reaches the mesher.
    Options options;
    options.method =
        enumerator(method,
                   {Options::Method::least_squares_conjugate_gradient,
                    Options::Method::preconditioned_conjugate_gradient},
                   &Options::method_name, "smoothing method");
    options.preconditioner =
        enumerator(preconditioner,
                   {Options::Preconditioner::block_jacobi,
                    Options::Preconditioner::aggregation_multigrid},
                   &Options::preconditioner_name, "smoothing preconditioner");
    options.projection = enumerator(
        projection,
        {Options::Projection::gradient_ascent, Options::Projection::newton},
        &Options::projection_name, "projection");
    return options;
}

FrameFieldRefinementMethod refinement_method(const std::string& name) {
    // The refinement enum gets its names from this local switch instead of a library name
    // function, so these strings must match the ones documented in hex_dominant_mesh's docstring
    // and its "averaging" default.
    const auto name_of = [](FrameFieldRefinementMethod method) {
        switch (method) {
            case FrameFieldRefinementMethod::averaging:
                return std::string{"averaging"};
            case FrameFieldRefinementMethod::rotations:
                return std::string{"rotations"};
            case FrameFieldRefinementMethod::diffusion:
                return std::string{"diffusion"};
        }
        // Reached only for a value outside the three cases. The values passed below never produce
        // this name, so "unknown" never matches a keyword value.
        return std::string{"unknown"};
    };
    return enumerator(name,
                      {FrameFieldRefinementMethod::averaging,
                       FrameFieldRefinementMethod::rotations,
                       FrameFieldRefinementMethod::diffusion},
                      name_of, "refinement method");
}

// Checks the argument's type, builds the mesher's options from the keyword arguments, runs the
// mesher on the model, then returns the new model and the parsed report as a Python tuple.
py::tuple mesh_hex_dominant(py::object brep,
                            double size,
                            unsigned nb_threads,
                            double boundary_constraint_weight,
                            bool refine,
                            const std::string& method,
                            double tolerance,
                            index_t max_iterations,
                            const std::string& smoothing_method,
                            const std::string& smoothing_preconditioner,
                            const std::string& projection,
                            const std::string& refinement,
                            index_t refinement_rounds,
                            index_t refinement_stall_window) {
    // Imported at call time rather than at module import. The same handle supplies both the BRep
    // class for the type check and the OpenQuarnError class for the error below.
    const auto openquarn = py::module_::import("openquarn");
    // Checked before the cast so that a wrong object raises TypeError naming its actual class.
    if (!py::isinstance(brep, openquarn.attr("BRep"))) {
        throw py::type_error(
            "hex_dominant_mesh: brep must be an openquarn.BRep, not " +
            std::string{py::str(py::type::of(brep).attr("__name__"))});
    }
    // A reference into the Python object, which stays alive because `brep` holds it for the whole
    // call.
    const auto& input = brep.cast<const BRep&>();
    // Declared outside the try so that the result is still usable once the try block ends.
    HexDominantMesh result;
    // The try covers both option parsing and meshing. Unknown names from enumerator and failures
    // of the mesher therefore both end in the catch, rather than in the module-wide translation to
    // RuntimeError.
    try {
        HexDominantMeshOptions options;
        options.size = size;
        options.nb_threads = nb_threads;
        options.boundary_constraint_weight = boundary_constraint_weight;
        options.refine = refine;
        options.parameterization.method = parameterization_method(method);
        options.parameterization.tolerance = tolerance;
        options.parameterization.max_iterations = max_iterations;
        options.smoothing = smoother_options(
            smoothing_method, smoothing_preconditioner, projection);
        options.refinement.method = refinement_method(refinement);
        // A value of 0 leaves the library's default round count in place. The stall window below
        // is passed unchanged, because its own 0 already means "never stop early".
        if (refinement_rounds != 0) {
            options.refinement.nb_rounds = refinement_rounds;
        }
        options.refinement.stall_window = refinement_stall_window;
        result = hex_dominant_mesh(input, options);
    } catch (const OpenQuarnException& error) {
        // The module-wide translation makes RuntimeError of library errors;
        // the mesher's are openquarn's, like those of the models it takes.
        // The message is valid UTF-8 (OpenQuarnException escapes the rest).
        PyErr_SetString(openquarn.attr("OpenQuarnError").ptr(), error.what());
        // The indicator was set just above, so this exception only carries it back through
        // pybind11 to Python.
        throw py::error_already_set();
    }
    // The mesher's report is JSON text. json.loads turns it into a dict, and this runs outside the
    // try, so a parse error surfaces as Python's own exception.
    auto report =
        py::module_::import("json").attr("loads")(result.report.to_json());
    // The model is moved into the cast, so Python takes ownership of the new BRep without a copy
    // of its mesh data.
    return py::make_tuple(py::cast(std::move(result.brep)), std::move(report));
}

}  // namespace
}  // namespace python
}  // namespace quarn

PYBIND11_MODULE(quarn_numerics_py_frame_field, module) {
    module.doc() = "Quarn-Numerics Python binding for frame field";
    // RuntimeError stands in for this module's error type. An OpenQuarnException escaping any
    // other bound function, such as initialize, therefore becomes RuntimeError. Only
    // mesh_hex_dominant re-raises as openquarn.OpenQuarnError.
    quarn::python::register_error_translation(py::handle{PyExc_RuntimeError});
    // No constructor: calling the class raises TypeError.
    py::class_<quarn::NumericsFrameFieldLibrary>{
        module, "NumericsFrameFieldLibrary",
        "The frame-field library's process-wide registration."}
        .def_static("initialize", &quarn::NumericsFrameFieldLibrary::initialize,
                    "Initializes the base library's model layer, then the "
                    "model modifier, once per process; safe to call any "
                    "number of times.");
    // Everything after `size` is keyword-only. The string defaults must be names accepted by the
    // parsers above, and the 0u defaults must match the unsigned and index_t parameter types,
    // where 0 keeps a library default.
    module.def(
        "hex_dominant_mesh", &quarn::python::mesh_hex_dominant, py::arg("brep"),
        py::arg("size"), py::kw_only(), py::arg("nb_threads") = 0u,
        py::arg("boundary_constraint_weight") = 1., py::arg("refine") = false,
        py::arg("method") = "least_squares_conjugate_gradient",
        py::arg("tolerance") = 1e-6, py::arg("max_iterations") = 0u,
        py::arg("smoothing_method") = "least_squares_conjugate_gradient",
        py::arg("smoothing_preconditioner") = "block_jacobi",
        py::arg("projection") = "gradient_ascent",
        py::arg("refinement") = "averaging", py::arg("refinement_rounds") = 0u,
        py::arg("refinement_stall_window") = 0u,
        "Meshes a copy of the openquarn.BRep, whose blocks must be meshed by "
        "tetrahedra, with hexahedra of edge length size (the model is left "
        "unchanged) and returns (the new openquarn.BRep, the report as a "
        "dict): nb_hexahedra, hex_volume_share, scaled_jacobian_min, "
        "scaled_jacobian_mean, seconds and the other keys of the mesher's "
        "JSON report. nb_threads: threads of the parallel steps (0: all); "
        "boundary_constraint_weight: the frames' alignment with the "
        "model's surfaces and lines; refine: refine the smoothed field "
        "before the parameterization, by refinement (\"averaging\": rounds "
        "of neighbour averaging and projection; \"rotations\": L-BFGS over "
        "per-vertex rotations; \"diffusion\": implicit diffusion rounds, "
        "then the L-BFGS, as quarn-hexmesh does by default) in at most "
        "refinement_rounds rounds or iterations (0: the library's default), "
        "the L-BFGS stopping once the energy fell by less than 1% over "
        "refinement_stall_window iterations (0: never; quarn-hexmesh uses 10 "
        "and 1000 rounds); method (\"least_squares_conjugate_gradient\", "
        "\"conjugate_gradient\" or \"normal_equations_conjugate_gradient\", "
        "the fast one), tolerance and max_iterations: the parameterization's "
        "solve (tolerance and max_iterations apply to the last two); "
        "smoothing_method (\"least_squares_conjugate_gradient\" or the fast "
        "\"preconditioned_conjugate_gradient\"), smoothing_preconditioner "
        "(\"block_jacobi\" or \"aggregation_multigrid\", for the fast "
        "method) and projection (\"gradient_ascent\" or the fast "
        "\"newton\"): the smoother's solve and projection; the defaults are "
        "the library's, the fast choices what quarn-hexmesh uses. Writes "
        "hexes.qn_hso3d "
        "into the current directory. Raises openquarn.OpenQuarnError for a "
        "size that is not positive, finite and at most the model's largest "
        "extent, a model without tetrahedral blocks, and failures of the "
        "mesher; TypeError for a brep of another type.");
}
