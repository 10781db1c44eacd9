// SPDX-License-Identifier: MIT
// One-time initialization of the library singletons.
#include "quarn/basic/library.hpp"

#include <quarn/basic/logger.hpp>

namespace quarn {

Library::Library() = default;
Library::~Library() = default;

void Library::call_initialize(absl::string_view name) {
    std::lock_guard<std::mutex> guard{mutex_};
    if (initialized_) {
        return;
    }
    Logger::log_debug("[Library] Initializing ", name);
    do_initialize();
    initialized_ = true;
    name_ = std::string{name};
}

bool Library::is_initialized() const {
    std::lock_guard<std::mutex> guard{mutex_};
    return initialized_;
}

std::string Library::name() const {
    std::lock_guard<std::mutex> guard{mutex_};
    return name_;
}

OpenQuarnBasicLibrary::OpenQuarnBasicLibrary() = default;
OpenQuarnBasicLibrary::~OpenQuarnBasicLibrary() = default;

void OpenQuarnBasicLibrary::initialize() {
    initialize_library<OpenQuarnBasicLibrary>("OpenQuarnBasic");
}

void OpenQuarnBasicLibrary::do_initialize() {
    // Creates the logger before any other thread may write through it.
    Logger::level();
}

}  // namespace quarn
