// SPDX-License-Identifier: MIT
// Registration and one-time initialization of the frame-field library.
#include "quarn/numerics/frame_field/numerics_frame_field_library.hpp"

#include <quarn/model/model_library.hpp>
#include <quarn/modifier/modifier_library.hpp>

namespace quarn {

NumericsFrameFieldLibrary::NumericsFrameFieldLibrary() = default;
NumericsFrameFieldLibrary::~NumericsFrameFieldLibrary() = default;

void NumericsFrameFieldLibrary::initialize() {
    // Registers the library under the name NumericsFrameField through the shared
    // initialize_library template.
    initialize_library<NumericsFrameFieldLibrary>("NumericsFrameField");
}

void NumericsFrameFieldLibrary::do_initialize() {
    // Initializes the model library and the common modifier library, both included above, as part
    // of this library's own initialization step.
    OpenQuarnModelLibrary::initialize();
    CommonModifierModelLibrary::initialize();
}

}  // namespace quarn
