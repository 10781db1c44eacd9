// SPDX-License-Identifier: MIT
// Fuzz target of the native binary readers. The first byte picks the mesh
// type; with its high bit clear the rest is the content, wrapped in a valid
// envelope so that mutations reach the mesh readers past the checksum; with
// it set the rest is the whole file.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quarn::fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto& targets = quarn::fuzz::targets();
    const auto& target = targets[(data[0] & 0x7F) % targets.size()];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto path = quarn::fuzz::scratch_file(target.extension);
    quarn::fuzz::write_file(path, (data[0] & 0x80) != 0
                                      ? rest
                                      : quarn::fuzz::envelope(target, rest));
    try {
        target.load(path);
    } catch (const quarn::OpenQuarnException&) {
        // Refusing bad input with our exception is the expected outcome;
        // any other exception, a crash or a leak is a finding.
    }
    return 0;
}
