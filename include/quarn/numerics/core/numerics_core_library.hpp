// SPDX-License-Identifier: MIT
// The core library's process-wide singleton, initialized once by a host
// before it uses the library.
#pragma once

#include <quarn/basic/library.hpp>
#include <quarn/numerics/core/numerics_core_export.hpp>

namespace quarn {

class QUARN_NUMERICS_CORE_API NumericsCoreLibrary : public Library {
public:
    /// Registers the library and initializes the basic layer of the base
    /// library, once per process. Safe to call many times, from any thread.
    static void initialize();

    NumericsCoreLibrary();
    ~NumericsCoreLibrary() override;

private:
    void do_initialize() override;
};

}  // namespace quarn
