// SPDX-License-Identifier: MIT
// Runs a fuzz target's entry point once on every file of the given folders,
// so that the seed corpora are replayed through the readers by every test
// run, without libFuzzer. Usage: <replay program> <folder or file>...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputs_of(const char* argument) {
    std::vector<std::filesystem::path> inputs;
    const std::filesystem::path path{argument};
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            if (entry.is_regular_file()) {
                inputs.push_back(entry.path());
            }
        }
    } else {
        inputs.push_back(path);
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    size_t nb_inputs = 0;
    for (int a = 1; a < argc; ++a) {
        for (const auto& input : inputs_of(argv[a])) {
            std::ifstream file{input, std::ios::binary};
            const std::string bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
            LLVMFuzzerTestOneInput(
                reinterpret_cast<const std::uint8_t*>(bytes.data()),
                bytes.size());
            ++nb_inputs;
        }
    }
    std::printf("Replayed %zu inputs\n", nb_inputs);
    // A corpus that went missing must not pass as replayed.
    return nb_inputs > 0 ? 0 : 1;
}
