// SPDX-License-Identifier: MIT
#include "quarn/basic/openquarn_exception.hpp"

#include <gtest/gtest.h>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// Throws a message built from pieces of mixed types: text, int, double and std::uint32_t.
[[noreturn]] void throw_from_helper() {
    throw OpenQuarnException{"[Helper] value ", 42,
                             " and ",           2.5,
                             " and ",           static_cast<std::uint32_t>(7)};
}

// Pieces are joined with no separators; 2.5 prints as "2.5" and the unsigned 7 as "7".
TEST(OpenQuarnException, ConcatenatesPiecesWithDecimalNumbers) {
    try {
        throw_from_helper();
        FAIL() << "no exception";
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(), "[Helper] value 42 and 2.5 and 7");
    }
}

// The exception records between 1 and 10 stack frames. A copy keeps the same trace text, in which
// frames are numbered starting at "#0 ".
TEST(OpenQuarnException, KeepsAtMostTenFramesAndSurvivesCopies) {
    try {
        throw_from_helper();
    } catch (const OpenQuarnException& error) {
        EXPECT_GT(error.nb_stack_frames(), 0u);
        EXPECT_LE(error.nb_stack_frames(), 10u);
        const OpenQuarnException copy{error};
        EXPECT_EQ(copy.stack_trace(), error.stack_trace());
        EXPECT_NE(copy.stack_trace().find("#0 "), std::string::npos);
    }
}

// The error is caught as std::runtime_error, so OpenQuarnException must derive from it.
TEST(OpenQuarnException, IsARuntimeError) {
    test::expect_error_start<std::runtime_error>(throw_from_helper,
                                                 "[Helper] value 42");
}

// The input text and its expected escaped form.
struct EscapeCase {
    std::string name;
    std::string text;
    std::string escaped;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
class EscapeNonPrintableTest : public ::testing::TestWithParam<EscapeCase> {};

// Printable ASCII and well-formed multibyte sequences are kept. Every other byte becomes \x
// followed by two lowercase hex digits, byte by byte, as the cut, overlong, surrogate and
// beyond_unicode cases show.
TEST_P(EscapeNonPrintableTest, KeepsValidCharactersAndEscapesTheRest) {
    EXPECT_EQ(escape_non_printable(GetParam().text), GetParam().escaped);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, EscapeNonPrintableTest, ::testing::Values(
    EscapeCase{"plain",              "x_1, 'y' \\ z",       "x_1, 'y' \\ z"},
    EscapeCase{"control_characters", "a\tb\r\n\x01\x7f",    "a\\x09b\\x0d\\x0a\\x01\\x7f"},
    EscapeCase{"nul",                std::string{"a\0b", 3}, "a\\x00b"},
    EscapeCase{"not_utf8",           "\xff" "1\xfe",         "\\xff1\\xfe"},
    EscapeCase{"two_to_four_bytes",  "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                                     "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    EscapeCase{"cut_sequence",       "a\xc3",                "a\\xc3"},
    EscapeCase{"lone_continuation",  "\x80" "a",             "\\x80a"},
    EscapeCase{"overlong",           "\xc0\xaf",             "\\xc0\\xaf"},
    EscapeCase{"surrogate",          "\xed\xa0\x80",         "\\xed\\xa0\\x80"},
    EscapeCase{"beyond_unicode",     "\xf4\x90\x80\x80",     "\\xf4\\x90\\x80\\x80"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(OpenQuarnException, MessageIsAlwaysValidUtf8) {
    // Stray bytes are escaped; line ends and valid characters are kept.
    const OpenQuarnException error{"[Reader] name '", "v\xff\xc3\xa9", "'\n",
                                   42};
    // Inside a message the stray byte is escaped but the newline stays raw, unlike
    // escape_non_printable, which turns it into \x0a.
    EXPECT_STREQ(error.what(), "[Reader] name 'v\\xff\xc3\xa9'\n42");
}

}  // namespace
}  // namespace quarn
