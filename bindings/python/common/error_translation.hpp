// The one error translation of the project's Python modules.
#pragma once

#include <pybind11/pybind11.h>

namespace quarn {
namespace python {

/// OpenQuarnException and the other runtime errors become RuntimeError with
/// their message, out-of-range errors IndexError, allocation failures
/// MemoryError, for the exceptions that leave the calling module's own
/// functions. Call once per module, before registering its classes.
void register_error_translation();

/// Raises IndexError when index is not below size (the library does not
/// check indices, and a bad one would crash the interpreter).
void check_index(std::size_t index, std::size_t size, const char* what);

}  // namespace python
}  // namespace quarn
