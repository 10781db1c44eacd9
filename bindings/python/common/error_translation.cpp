// SPDX-License-Identifier: MIT
// Error translation shared by the Python modules.
#include "error_translation.hpp"

#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <quarn/basic/openquarn_exception.hpp>

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

// The class that OpenQuarnException becomes in this module. Each module
// links its own copy of this file, so each keeps its own reference; they all
// point to the class that openquarn created. Never released: the class lives
// as long as the interpreter.
PyObject* error_type_of_module = nullptr;

// Sets the Python error from a C++ message. A message that quotes bytes of
// a file may not be UTF-8: those bytes become "\xff" escapes instead of a
// UnicodeDecodeError that would hide the message.
void set_error(PyObject* type, const char* message) {
    PyObject* text = PyUnicode_DecodeUTF8(
        message, static_cast<Py_ssize_t>(std::strlen(message)),
        "backslashreplace");
    if (text == nullptr) {
        return;  // The decoding error (MemoryError) stays set.
    }
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

}  // namespace

py::object create_error_type(py::module_& module) {
    const auto qualified_name =
        module.attr("__name__").cast<std::string>() + ".OpenQuarnError";
    PyObject* type = PyErr_NewExceptionWithDoc(
        qualified_name.c_str(),
        "Error reported by the Quarn-Numerics libraries. Its message starts "
        "with the bracketed class and method, or function, that failed, as "
        "in \"[LinearSolver::solve] Decomposition failed\". A subclass of "
        "RuntimeError, so that `except RuntimeError` catches it too.",
        PyExc_RuntimeError, nullptr);
    if (type == nullptr) {
        throw py::error_already_set();
    }
    auto error_type = py::reinterpret_steal<py::object>(type);
    module.add_object("OpenQuarnError", error_type);
    return error_type;
}

void register_error_translation(py::handle error_type) {
    Py_XDECREF(error_type_of_module);
    error_type_of_module = error_type.inc_ref().ptr();
    py::register_local_exception_translator([](std::exception_ptr error) {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const std::out_of_range& e) {
            set_error(PyExc_IndexError, e.what());
        } catch (const std::bad_alloc& e) {
            set_error(PyExc_MemoryError, e.what());
        } catch (const std::bad_optional_access& e) {
            set_error(PyExc_RuntimeError, e.what());
        } catch (const OpenQuarnException& e) {
            set_error(error_type_of_module, e.what());
        }
    });
}

void check_index(std::size_t index, std::size_t size, const char* what) {
    if (index >= size) {
        throw py::index_error(std::string{what} + " index " +
                              std::to_string(index) + " out of range (size " +
                              std::to_string(size) + ")");
    }
}

}  // namespace python
}  // namespace quarn
