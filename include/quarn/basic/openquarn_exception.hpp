// SPDX-License-Identifier: MIT
// The one exception type of the libraries: a runtime error whose message is
// built from concatenated pieces and which remembers where it was thrown.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <absl/strings/string_view.h>

#include <quarn/basic/basic_export.hpp>

namespace quarn {

/// The text with every byte that cannot be shown as it is written "\xNN"
/// (two lower-case hex digits): control characters, DEL and bytes that are
/// not part of a valid UTF-8 sequence. Valid UTF-8 characters are kept. For
/// quoting input (names, values read from files) in messages and logs.
QUARN_BASIC_API std::string escape_non_printable(absl::string_view text);

namespace detail {
/// The text with the bytes that are not part of a valid UTF-8 sequence
/// escaped as "\xNN"; control characters are kept.
QUARN_BASIC_API std::string valid_utf8(std::string text);
}  // namespace detail

/// Runtime error whose message is its pieces concatenated in order (numbers
/// in decimal). The message is always valid UTF-8: stray bytes of quoted
/// input are escaped as "\xNN", so that bindings can decode it. Keeps up to
/// 10 stack frames, skipping the constructor's own, so that a host can print
/// where it was thrown.
class QUARN_BASIC_API OpenQuarnException : public std::runtime_error {
public:
    static constexpr int MAX_STACK_FRAMES = 10;

    template <typename... Args>
    explicit OpenQuarnException(const Args&... message)
        : std::runtime_error{detail::valid_utf8(absl::StrCat(message...))} {
        capture_stack();
    }
    ~OpenQuarnException() override;
    OpenQuarnException(const OpenQuarnException&);
    OpenQuarnException& operator=(const OpenQuarnException&);

    /// One line per kept frame: address and, where known, the symbol.
    std::string stack_trace() const;
    size_t nb_stack_frames() const { return nb_frames_; }

private:
    void capture_stack();

    void* frames_[MAX_STACK_FRAMES]{};
    size_t nb_frames_{0};
};

}  // namespace quarn
