// SPDX-License-Identifier: MIT
// Meshes that belong to a model: their Python objects refuse the calls that
// would edit them behind the model's back.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace quarn {
namespace python {

/// Marks the Python object of a mesh as read-only for as long as it lives
/// (the mark goes with the object, not with the address of the mesh).
void mark_read_only(pybind11::handle mesh);

/// Whether the Python object of a mesh was marked read-only.
bool is_read_only(pybind11::handle mesh);

/// Raises TypeError if the Python object of a mesh is read-only; call names
/// the refused call in the message.
void check_editable(pybind11::handle mesh, const char* call);

/// The mesh behind a Python object, for a call that edits it: TypeError if
/// the object is read-only or is not a Mesh.
template <typename Mesh>
Mesh& editable_mesh(pybind11::handle self, const char* call) {
    if (!pybind11::isinstance<Mesh>(self)) {
        throw pybind11::type_error(std::string{call} +
                                   ": the object is not a mesh of this type");
    }
    check_editable(self, call);
    return self.cast<Mesh&>();
}

}  // namespace python
}  // namespace quarn
