// SPDX-License-Identifier: MIT
// The check every test uses on error paths: the call throws an exception of
// the expected type (OpenQuarnException unless said otherwise) whose message
// starts with the expected text.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace test {

template <typename Error = OpenQuarnException>
void expect_error_start(const std::function<void()>& call,
                        const std::string& start) {
    try {
        call();
        FAIL() << "expected an exception starting with " << start;
    } catch (const Error& error) {
        EXPECT_EQ(std::string{error.what()}.rfind(start, 0), 0u)
            << error.what();
    }
}

}  // namespace test
}  // namespace quarn
