// SPDX-License-Identifier: MIT
// Base class of the libraries' process-wide singletons, whose one-time
// initialization runs once per process whatever the number of callers.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <absl/strings/string_view.h>

#include <quarn/basic/singleton.hpp>

namespace quarn {

class QUARN_BASIC_API Library : public Singleton {
public:
    ~Library() override;

    /// Runs do_initialize the first time it is called in the process, under
    /// the library's own lock, so concurrent callers wait for it to finish.
    /// If do_initialize throws, the exception propagates and the next call
    /// tries again.
    void call_initialize(absl::string_view name);

    bool is_initialized() const;
    /// The name given to the successful call_initialize, empty before.
    std::string name() const;

protected:
    Library();

    /// Finds the instance of LibraryType in the singleton registry or creates
    /// and registers one, under the singleton lock; then initializes it
    /// outside the lock. The body every library's static initialize() uses.
    template <typename LibraryType>
    static void initialize_library(absl::string_view name) {
        LibraryType* library{nullptr};
        {
            std::lock_guard<std::mutex> guard{Singleton::lock()};
            library = dynamic_cast<LibraryType*>(
                Singleton::instance(typeid(LibraryType)));
            if (library == nullptr) {
                auto created = std::make_unique<LibraryType>();
                Singleton::set_instance(typeid(LibraryType), created.get());
                library = created.release();
            }
        }
        library->call_initialize(name);
    }

private:
    virtual void do_initialize() = 0;

    mutable std::mutex mutex_;
    bool initialized_{false};
    std::string name_;
};

/// Initializes the basic layer: the logger and nothing else.
class QUARN_BASIC_API OpenQuarnBasicLibrary : public Library {
public:
    static void initialize();

    OpenQuarnBasicLibrary();
    ~OpenQuarnBasicLibrary() override;

private:
    void do_initialize() override;
};

}  // namespace quarn
