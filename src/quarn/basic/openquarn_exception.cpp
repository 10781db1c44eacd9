// Stack capture of OpenQuarnException through glibc's backtrace.
#include "quarn/basic/openquarn_exception.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>

namespace quarn {

OpenQuarnException::~OpenQuarnException() = default;
OpenQuarnException::OpenQuarnException(const OpenQuarnException&) = default;
OpenQuarnException& OpenQuarnException::operator=(const OpenQuarnException&) =
    default;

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
