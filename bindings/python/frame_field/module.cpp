// SPDX-License-Identifier: MIT
// The frame-field library for Python scripts: its initialization only. The
// module stands alone: it does not import "openquarn", and library errors
// become RuntimeError.
#include <pybind11/pybind11.h>

#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

#include "../common/error_translation.hpp"

namespace py = pybind11;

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
}
