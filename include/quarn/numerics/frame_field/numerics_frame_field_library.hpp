// SPDX-License-Identifier: MIT
// The frame-field library's process-wide singleton, initialized once by a
// host before it builds, smooths or traces frame fields.
#pragma once

#include <quarn/basic/library.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

class QUARN_NUMERICS_FRAME_FIELD_API NumericsFrameFieldLibrary
    : public Library {
public:
    /// Registers the library and initializes the model layer of the base
    /// library, then the model modifier, once per process. Safe to call many
    /// times, from any thread.
    static void initialize();

    NumericsFrameFieldLibrary();
    ~NumericsFrameFieldLibrary() override;

private:
    void do_initialize() override;
};

}  // namespace quarn
