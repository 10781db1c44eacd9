// SPDX-License-Identifier: MIT
// Correspondences between the components of two models, per component
// type.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <quarn/basic/bijective_mapping.hpp>
#include <quarn/model/component_type.hpp>

namespace quarn {

/// One mapping per component type ("Corner", "Line", ...). at() of a type
/// without mapping throws std::out_of_range.
template <typename Mapping>
using ModelMapping = absl::flat_hash_map<ComponentType, Mapping>;

/// Identifiers of one model's components to those of another.
using ModelCopyMapping = ModelMapping<BijectiveMapping<uuid, uuid>>;

}  // namespace quarn
