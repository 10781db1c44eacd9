// SPDX-License-Identifier: MIT
// Registration and one-time initialization of the model modifier.
#include "quarn/modifier/modifier_library.hpp"

#include <quarn/model/model_library.hpp>

namespace quarn {

CommonModifierModelLibrary::CommonModifierModelLibrary() = default;
CommonModifierModelLibrary::~CommonModifierModelLibrary() = default;

void CommonModifierModelLibrary::initialize() {
    initialize_library<CommonModifierModelLibrary>("CommonModifierModel");
}

void CommonModifierModelLibrary::do_initialize() {
    // The modifier edits models through the model layer's builders: nothing
    // of its own to register.
    OpenQuarnModelLibrary::initialize();
}

}  // namespace quarn
