// Error translation shared by the Python modules.
#include "error_translation.hpp"

#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace python {

void register_error_translation() {
    pybind11::register_local_exception_translator([](std::exception_ptr error) {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const std::out_of_range& e) {
            PyErr_SetString(PyExc_IndexError, e.what());
        } catch (const std::bad_alloc& e) {
            PyErr_SetString(PyExc_MemoryError, e.what());
        } catch (const std::bad_optional_access& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
        } catch (const OpenQuarnException& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
        }
    });
}

void check_index(std::size_t index, std::size_t size, const char* what) {
    if (index >= size) {
        throw pybind11::index_error(
            std::string{what} + " index " + std::to_string(index) +
            " out of range (size " + std::to_string(size) + ")");
    }
}

}  // namespace python
}  // namespace quarn
