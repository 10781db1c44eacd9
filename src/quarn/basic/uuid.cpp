// SPDX-License-Identifier: MIT
// Random identifiers from a per-thread generator seeded by the system.
#include "quarn/basic/uuid.hpp"

#include <random>

#include <absl/strings/str_format.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace {
// Each thread owns its own engine, so concurrent uuid construction shares no generator state. The
// lambda runs once per thread and seeds from four random_device draws mixed through seed_seq.
std::mt19937_64& generator() {
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64{seed};
    }()};
    return engine;
}

// Maps one hexadecimal digit of either case to 0..15, and returns -1 for any other character so
// that the parser can reject it.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
}  // namespace

// Two 64-bit draws fill all 128 bits before the masks overwrite the fixed fields.
uuid::uuid() {
    auto& engine = generator();
    ab_ = engine();
    cd_ = engine();
    // Version 4, variant 1.
    ab_ = (ab_ & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    // The top two bits of cd_ are forced to binary 10.
    cd_ = (cd_ & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
}

// Accepts only the 36-character 8-4-4-4-12 layout, with dashes at positions 8, 13, 18 and 23 and
// hexadecimal digits everywhere else. The version and variant bits are not checked.
uuid::uuid(absl::string_view text) {
    constexpr size_t LENGTH = 36;
    if (text.size() != LENGTH) {
        throw OpenQuarnException{"[uuid] Invalid identifier text: '", text,
                                 "'"};
    }
    std::uint64_t words[2] = {0, 0};
    int nb_digits{0};
    for (size_t c = 0; c < LENGTH; ++c) {
        if (c == 8 || c == 13 || c == 18 || c == 23) {
            if (text[c] != '-') {
                throw OpenQuarnException{"[uuid] Invalid identifier text: '",
                                         text, "'"};
            }
            continue;
        }
        const auto value = hex_value(text[c]);
        if (value < 0) {
            throw OpenQuarnException{"[uuid] Invalid identifier text: '", text,
                                     "'"};
        }
        // The first 16 digits fill words[0] and the next 16 fill words[1], each shifted in high
        // nibble first. For example, "00000000-0000-0000-0000-000000000001" gives ab_ 0 and cd_ 1.
        auto& word = words[nb_digits / 16];
        word = (word << 4) | static_cast<std::uint64_t>(value);
        ++nb_digits;
    }
    ab_ = words[0];
    cd_ = words[1];
}

// Prints the two words back in the same grouping with zero padding and lowercase digits, so the
// result parses back to the same value.
std::string uuid::string() const {
    return absl::StrFormat("%08x-%04x-%04x-%04x-%012x", ab_ >> 32,
                           (ab_ >> 16) & 0xFFFF, ab_ & 0xFFFF, cd_ >> 48,
                           cd_ & 0xFFFFFFFFFFFFULL);
}

}  // namespace quarn
