// SPDX-License-Identifier: MIT
// Text written into the VTK XML files: names and labels escaped so that any
// attribute name stays well-formed XML.
#pragma once

#include <string>

#include <absl/strings/string_view.h>

namespace quarn {
namespace detail {

/// The text with the five XML special characters written as entities.
inline std::string escaped_xml(absl::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            case '\'':
                result += "&apos;";
                break;
            default:
                result += c;
        }
    }
    return result;
}

}  // namespace detail
}  // namespace quarn
