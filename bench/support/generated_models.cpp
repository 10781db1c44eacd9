// SPDX-License-Identifier: MIT
#include "support/generated_models.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <unistd.h>

namespace bench {
namespace {

/// The generated .msh files, in a temporary folder removed at exit.
class GeneratedModels {
public:
    // The folder name carries the process id, so concurrent benchmark processes each get their own
    // folder.
    GeneratedModels()
        : folder_{std::filesystem::temp_directory_path() /
                  ("quarn_benchmark_models_" + std::to_string(::getpid()))} {}
    // Errors go into ignored instead of being thrown, since this runs while the program exits.
    ~GeneratedModels() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    GeneratedModels(const GeneratedModels&) = delete;
    GeneratedModels& operator=(const GeneratedModels&) = delete;

    // Returns the cached path for a label already seen, including the empty string of a failed
    // attempt, so a failure is not retried. Otherwise it runs make-sample-models.sh into
    // folder_/label and writes the script's output to a log there.
    std::string file(const std::string& label,
                     const std::string& mesh_size,
                     const std::string& name = "box_with_hole") {
        const auto it = files_.find(label);
        if (it != files_.end()) {
            return it->second;
        }
        const auto folder = folder_ / label;
        std::filesystem::create_directories(folder);
        const auto log = folder / "make-sample-models.log";
        // The script path, the folder and the log are wrapped in single quotes for the shell.
        // mesh_size and name are inserted as they are.
        const std::string command = "'" QUARN_SOURCE_DIR
                                    "/scripts/make-sample-models.sh' '" +
                                    folder.string() + "' " + mesh_size + " " +
                                    name + " > '" + log.string() + "' 2>&1";
        std::string result;
        // A zero exit status counts as success, and the result is then taken to be
        // folder/name.msh. On failure the whole log is copied to the error stream.
        if (std::system(command.c_str()) == 0) {
            result = (folder / (name + ".msh")).string();
        } else {
            std::cerr << "make-sample-models.sh failed:\n"
                      << std::ifstream{log}.rdbuf() << std::endl;
        }
        files_.emplace(label, result);
        return result;
    }

private:
    std::filesystem::path folder_;
    std::map<std::string, std::string> files_;
};

}  // namespace

// command -v exits with status 0 only when it finds gmsh.
bool gmsh_is_available() {
    return std::system("command -v gmsh > /dev/null 2>&1") == 0;
}

bool large_benchmarks_requested() {
    // QUARN_BENCH_LARGE counts when set to any value; QUARN_LARGE_BENCHMARKS counts only when it
    // is exactly 1.
    const char* large = std::getenv("QUARN_LARGE_BENCHMARKS");
    return std::getenv("QUARN_BENCH_LARGE") != nullptr ||
           (large != nullptr && std::string{large} == "1");
}

// Function-local static: it is created on first use and destroyed at normal program exit, which
// removes the folder.
static GeneratedModels& generated_models() {
    static GeneratedModels models;
    return models;
}

std::string generated_box_with_hole(const std::string& label,
                                    const std::string& mesh_size) {
    return generated_models().file(label, mesh_size);
}

// Prefixing the label with the name keeps, e.g., ball under label fine as ball_fine, apart from
// the box's own fine entry.
std::string generated_model(const std::string& name,
                            const std::string& label,
                            const std::string& mesh_size) {
    // Other models go into their own folders, beside the box's labels.
    return generated_models().file(name + "_" + label, mesh_size, name);
}

}  // namespace bench
