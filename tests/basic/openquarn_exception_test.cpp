#include "quarn/basic/openquarn_exception.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

[[noreturn]] void throw_from_helper() {
    throw OpenQuarnException{"[Helper] value ", 42,
                             " and ",           2.5,
                             " and ",           static_cast<std::uint32_t>(7)};
}

TEST(OpenQuarnException, ConcatenatesPiecesWithDecimalNumbers) {
    try {
        throw_from_helper();
        FAIL() << "no exception";
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(), "[Helper] value 42 and 2.5 and 7");
    }
}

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

TEST(OpenQuarnException, IsARuntimeError) {
    EXPECT_THROW(throw_from_helper(), std::runtime_error);
}

}  // namespace
}  // namespace quarn
