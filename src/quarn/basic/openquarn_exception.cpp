// SPDX-License-Identifier: MIT
// Stack capture of OpenQuarnException through glibc's backtrace.
#include "quarn/basic/openquarn_exception.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>

namespace quarn {
namespace {

/// Length of the valid UTF-8 sequence that starts the text (RFC 3629: no
/// overlong forms, no surrogates, nothing beyond U+10FFFF), 0 if there is
/// none.
size_t utf8_sequence_length(absl::string_view text) {
    // Reads bytes as unsigned, so the comparisons with 0x80 and above hold whether char is signed
    // or not.
    const auto byte = [&text](size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const auto lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    size_t length{0};
    // Bounds of the second byte; the others are continuation bytes.
    unsigned char low{0x80};
    unsigned char high{0xBF};
    // Lead bytes 0xC0 and 0xC1 are excluded because they only start overlong forms; 0xF5 and up
    // would exceed U+10FFFF. The narrowed second-byte bounds do the rest: after 0xE0 it must be at
    // least 0xA0, rejecting E0 80 80; after 0xED at most 0x9F, rejecting surrogates; after 0xF4 at
    // most 0x8F.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size check comes before any byte beyond the first is read, so a sequence cut off at the
    // end of the text yields 0.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool is_control(unsigned char code) { return code < 0x20 || code == 0x7F; }

// Callers pass non-empty suffixes only, as the loop runs while i < size. An invalid byte becomes
// \xHH and decoding resumes at the next byte. For example, 'A', 0xFF, 'B' gives A\xffB. Controls
// are all single bytes, so escape_controls only affects sequences of length 1.
std::string escaped(absl::string_view text, bool escape_controls) {
    std::string result;
    result.reserve(text.size());
    size_t i{0};
    while (i < text.size()) {
        const auto code = static_cast<unsigned char>(text[i]);
        const auto length = utf8_sequence_length(text.substr(i));
        if (length == 0 || (escape_controls && is_control(code))) {
            absl::StrAppend(&result, "\\x", absl::Hex(code, absl::kZeroPad2));
            ++i;
            continue;
        }
        result.append(text.data() + i, length);
        i += length;
    }
    return result;
}

}  // namespace

std::string escape_non_printable(absl::string_view text) {
    return escaped(text, true);
}

namespace detail {
// A valid text is returned unchanged. At the first invalid byte, the whole text is escaped again
// from its start, leaving control characters as they are.
std::string valid_utf8(std::string text) {
    // Messages are almost always plain: check before copying.
    size_t i{0};
    while (i < text.size()) {
        const auto length =
            utf8_sequence_length(absl::string_view{text}.substr(i));
        if (length == 0) {
            return escaped(text, false);
        }
        i += length;
    }
    return text;
}
}  // namespace detail

OpenQuarnException::~OpenQuarnException() = default;
OpenQuarnException::OpenQuarnException(const OpenQuarnException&) = default;
OpenQuarnException& OpenQuarnException::operator=(const OpenQuarnException&) =
    default;

// backtrace fills at most MAX_STACK_FRAMES + 1 entries. Skipping index 0 keeps at most
// MAX_STACK_FRAMES, so frames_ cannot overflow.
void OpenQuarnException::capture_stack() {
    // One frame more than kept: the first one is this function itself.
    void* frames[MAX_STACK_FRAMES + 1];
    const int nb = ::backtrace(frames, MAX_STACK_FRAMES + 1);
    nb_frames_ = 0;
    for (int f = 1; f < nb; ++f) {
        frames_[nb_frames_++] = frames[f];
    }
}

namespace {
// Returns the line unchanged when there is no '(', no '+' after it, or an empty name between them,
// or when demangling fails, as for a plain C symbol.
std::string demangled(const char* symbol_line) {
    // backtrace_symbols gives "module(mangled+offset) [address]".
    std::string line{symbol_line};
    const auto open = line.find('(');
    const auto plus = line.find('+', open);
    if (open == std::string::npos || plus == std::string::npos ||
        plus == open + 1) {
        return line;
    }
    const auto mangled = line.substr(open + 1, plus - open - 1);
    int status{0};
    // __cxa_demangle allocates its result with malloc, so std::free releases it.
    std::unique_ptr<char, decltype(&std::free)> name{
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
        &std::free};
    if (status != 0 || !name) {
        return line;
    }
    return absl::StrCat(line.substr(0, open + 1), name.get(),
                        line.substr(plus));
}
}  // namespace

// Yields one "#index symbol" line per frame. backtrace_symbols returns a single malloc block freed
// here; if it returns null, every frame prints "?".
std::string OpenQuarnException::stack_trace() const {
    if (nb_frames_ == 0) {
        return {};
    }
    std::unique_ptr<char*, decltype(&std::free)> symbols{
        ::backtrace_symbols(const_cast<void* const*>(frames_),
                            static_cast<int>(nb_frames_)),
        &std::free};
    std::string result;
    for (size_t f = 0; f < nb_frames_; ++f) {
        absl::StrAppend(&result, "#", f, " ",
                        symbols ? demangled(symbols.get()[f]) : "?", "\n");
    }
    return result;
}

}  // namespace quarn
