// SPDX-License-Identifier: MIT
// Fuzz target of the Gmsh MSH 4.1 reader (ASCII and binary) and of the BRep
// it builds, conformity check included.
#include <quarn/model/io/gmsh_input.hpp>
#include <quarn/model/model_library.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quarn::fuzz::initialize();
    quarn::OpenQuarnModelLibrary::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const auto path = quarn::fuzz::scratch_file("msh");
    quarn::fuzz::write_file(
        path, std::string(reinterpret_cast<const char*>(data), size));
    try {
        quarn::load_brep_msh(path);
    } catch (const quarn::OpenQuarnException&) {
    }
    return 0;
}
