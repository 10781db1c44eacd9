// The one exception type of the libraries: a runtime error whose message is
// built from concatenated pieces and which remembers where it was thrown.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>

#include <quarn/basic/basic_export.hpp>

namespace quarn {

/// Runtime error whose message is its pieces concatenated in order (numbers
/// in decimal). Keeps up to 10 stack frames, skipping the constructor's own,
/// so that a host can print where it was thrown.
class QUARN_BASIC_API OpenQuarnException : public std::runtime_error {
public:
    static constexpr int MAX_STACK_FRAMES = 10;

    template <typename... Args>
    explicit OpenQuarnException(const Args&... message)
        : std::runtime_error{absl::StrCat(message...)} {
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
