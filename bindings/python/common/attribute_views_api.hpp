// SPDX-License-Identifier: MIT
// The C entry point that openquarn publishes to the other modules for its
// attribute views, in a PyCapsule: a plain C call, no C++ exception across.
#pragma once

namespace quarn {
namespace python {

/// Attribute of the openquarn module that holds the capsule, and the
/// capsule's name (PyCapsule_Import takes the dotted path).
inline constexpr const char* ATTRIBUTE_VIEWS_API_ATTRIBUTE =
    "_attribute_views_api";
inline constexpr const char* ATTRIBUTE_VIEWS_API_CAPSULE =
    "openquarn._attribute_views_api";

/// The capsule's pointer: returns 0 if no attribute view of the manager (an
/// AttributeManager*) is alive, otherwise -1 with BufferError set, its
/// message starting with call. Call with the interpreter lock held.
using CheckNoAttributeViews = int (*)(const void* manager, const char* call);

}  // namespace python
}  // namespace quarn
