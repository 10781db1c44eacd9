// SPDX-License-Identifier: MIT
// Fuzz target of the CSV point-set reader, in 2D and in 3D.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quarn::fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    quarn::fuzz::load_as_point_sets(data, size, "csv");
    return 0;
}
