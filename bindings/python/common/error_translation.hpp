// SPDX-License-Identifier: MIT
// The one error translation of the project's Python modules, and the
// exception class that library errors become.
#pragma once

#include <pybind11/pybind11.h>

namespace quarn {
namespace python {

/// Creates the exception class "OpenQuarnError", a subclass of RuntimeError,
/// as an attribute of the module (openquarn only: every other module reuses
/// that class) and returns it.
pybind11::object create_error_type(pybind11::module_& module);

/// Translates the exceptions that leave the calling module's own functions:
/// OpenQuarnException becomes error_type (openquarn.OpenQuarnError) with its
/// message, a missing optional value RuntimeError, out-of-range errors
/// IndexError, allocation failures MemoryError. Messages that are not valid
/// UTF-8 keep their bytes as backslash escapes. Call once per module, before
/// registering its classes.
void register_error_translation(pybind11::handle error_type);

/// Raises IndexError when index is not below size (the library does not
/// check indices, and a bad one would crash the interpreter).
void check_index(std::size_t index, std::size_t size, const char* what);

}  // namespace python
}  // namespace quarn
