// SPDX-License-Identifier: MIT
// Process-wide registry of singletons keyed by their run-time type, guarded by
// one mutex shared by every library of the process.
#pragma once

#include <mutex>
#include <typeinfo>

#include <quarn/basic/basic_export.hpp>

namespace quarn {

class QUARN_BASIC_API Singleton {
public:
    virtual ~Singleton();
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    /// The mutex under which singletons are looked up and created.
    static std::mutex& lock();

    /// The instance registered under that type, or nullptr.
    /// The caller holds lock().
    static Singleton* instance(const std::type_info& type);

    /// Registers the instance under that type; the registry owns it until the
    /// process ends and frees any instance it replaces. On an exception the
    /// caller keeps ownership. The caller holds lock().
    static void set_instance(const std::type_info& type, Singleton* instance);

protected:
    Singleton();
};

}  // namespace quarn
