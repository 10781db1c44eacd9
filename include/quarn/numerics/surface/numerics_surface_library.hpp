// SPDX-License-Identifier: MIT
// The surface library's process-wide singleton, initialized once by a host
// before it parameterizes, flattens or fits planes through meshes.
#pragma once

#include <quarn/basic/library.hpp>
#include <quarn/numerics/surface/numerics_surface_export.hpp>

namespace quarn {

class QUARN_NUMERICS_SURFACE_API NumericsSurfaceLibrary : public Library {
public:
    /// Registers the library and initializes the mesh layer of the base
    /// library, once per process. Safe to call many times, from any thread.
    static void initialize();

    NumericsSurfaceLibrary();
    ~NumericsSurfaceLibrary() override;

private:
    void do_initialize() override;
};

}  // namespace quarn
