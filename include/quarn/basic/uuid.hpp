// SPDX-License-Identifier: MIT
// 128-bit random identifiers of models and their components.
#pragma once

#include <cstdint>
#include <string>

#include <absl/strings/string_view.h>

#include <quarn/basic/basic_export.hpp>

namespace quarn {

class QUARN_BASIC_API uuid {
public:
    /// A new random (version 4) identifier.
    uuid();
    /// Parses the 36-character form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    /// throws OpenQuarnException on any other text.
    explicit uuid(absl::string_view text);
    /// The identifier of these two halves, as returned by high() and low().
    uuid(std::uint64_t high, std::uint64_t low) : ab_{high}, cd_{low} {}

    /// The 36-character lower-case form.
    std::string string() const;

    bool operator==(const uuid& other) const {
        return ab_ == other.ab_ && cd_ == other.cd_;
    }
    bool operator!=(const uuid& other) const { return !(*this == other); }
    bool operator<(const uuid& other) const {
        return ab_ < other.ab_ || (ab_ == other.ab_ && cd_ < other.cd_);
    }

    template <typename H>
    friend H AbslHashValue(H h, const uuid& id) {
        return H::combine(std::move(h), id.ab_, id.cd_);
    }

    std::uint64_t high() const { return ab_; }
    std::uint64_t low() const { return cd_; }

private:
    std::uint64_t ab_{0};
    std::uint64_t cd_{0};
};

}  // namespace quarn
