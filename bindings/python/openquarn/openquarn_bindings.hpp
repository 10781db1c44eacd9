// SPDX-License-Identifier: MIT
// Registration functions of the "openquarn" module, one per family of types.
#pragma once

#include <pybind11/pybind11.h>

#include "../common/error_translation.hpp"

namespace quarn {
namespace python {

void bind_library(pybind11::module_& module);
void bind_logger(pybind11::module_& module);
void bind_geometry(pybind11::module_& module);
void bind_grids(pybind11::module_& module);
void bind_meshes(pybind11::module_& module);
void bind_files(pybind11::module_& module);
void bind_models(pybind11::module_& module);

}  // namespace python
}  // namespace quarn
