// SPDX-License-Identifier: MIT
// Registration and one-time initialization of the core library.
#include "quarn/numerics/core/numerics_core_library.hpp"

namespace quarn {

NumericsCoreLibrary::NumericsCoreLibrary() = default;
NumericsCoreLibrary::~NumericsCoreLibrary() = default;

void NumericsCoreLibrary::initialize() {
    initialize_library<NumericsCoreLibrary>("NumericsCore");
}

void NumericsCoreLibrary::do_initialize() {
    OpenQuarnBasicLibrary::initialize();
}

}  // namespace quarn
