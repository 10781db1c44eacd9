// SPDX-License-Identifier: MIT
// The set of read-only mesh objects, keyed by the Python object and emptied
// by a weak reference when the object dies, so that a new mesh that happens
// to reuse the memory of a dropped one is never taken for it.
#include "read_only_meshes.hpp"

#include <string>

#include <absl/container/flat_hash_set.h>

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

// Only touched with the interpreter lock held. Never destroyed: its entries
// go away with their objects, and the interpreter may outlive the module.
absl::flat_hash_set<PyObject*>& read_only_objects() {
    static auto* objects = new absl::flat_hash_set<PyObject*>;
    return *objects;
}

}  // namespace

void mark_read_only(py::handle mesh) {
    auto* object = mesh.ptr();
    if (is_read_only(mesh)) {
        return;
    }
    // The weak reference owns itself: its callback runs while the object
    // is destroyed, forgets it and then drops the reference (the way
    // pybind11's keep_alive does).
    py::cpp_function forget{[object](py::handle weak_reference) {
        read_only_objects().erase(object);
        weak_reference.dec_ref();
    }};
    py::weakref weak_reference{mesh, forget};
    read_only_objects().insert(object);
    weak_reference.release();
}

bool is_read_only(py::handle mesh) {
    return read_only_objects().contains(mesh.ptr());
}

void check_editable(py::handle mesh, const char* call) {
    if (is_read_only(mesh)) {
        throw py::type_error(
            std::string{call} +
            ": this mesh belongs to a BRep and is read-only (editing it "
            "alone would break the model's unique vertices and relations)");
    }
}

}  // namespace python
}  // namespace quarn
