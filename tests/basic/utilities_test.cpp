// SPDX-License-Identifier: MIT
#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <quarn/basic/bijective_mapping.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/small_set.hpp>
#include <quarn/basic/uuid.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// A thousand default-constructed ids all land as distinct keys of the hash set; one repeat would
// leave fewer than 1000. The text form has 36 characters in the 8-4-4-4-12 layout, with '4' at
// index 14, the first digit of the third group.
TEST(Uuid, IsUniqueAndRoundTripsThroughText) {
    absl::flat_hash_set<uuid> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.insert(uuid{});
    }
    EXPECT_EQ(ids.size(), 1000u);
    const uuid id;
    const auto text = id.string();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(uuid{text}, id);
    // Upper-case hex digits are accepted, and string() writes them back in lower case.
    EXPECT_EQ(uuid{"0123ABCD-0000-4000-8000-00000000000F"}.string(),
              "0123abcd-0000-4000-8000-00000000000f");
}

TEST(Uuid, RejectsMalformedText) {
    // The texts are empty, one digit short, '+' in place of a hyphen, and 'g' as a digit; each
    // error message quotes the text back.
    for (const char* text : {"", "0123abcd-0000-4000-8000-00000000000",
                             "0123abcd+0000-4000-8000-"
                             "00000000000f",
                             "0123abcg-0000-4000-8000-00000000000f"}) {
        SCOPED_TRACE(text);
        test::expect_error_start(
            [&] { uuid{text}; },
            absl::StrCat("[uuid] Invalid identifier text: '", text, "'"));
    }
}

TEST(SmallSet, KeepsDistinctValuesInInsertionOrder) {
    // The repeated 3 is dropped, so the set starts as 3, 1 with size 2, and insert returns false
    // for a value already present.
    SmallSet<int, 2> set{3, 1, 3};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_FALSE(set.insert(1));
    EXPECT_TRUE(set.insert(7));  // beyond the inline capacity
    EXPECT_EQ(set[2], 7);
    EXPECT_TRUE(set.erase(3));
    EXPECT_FALSE(set.erase(3));
    // After 3 is erased from 3, 1, 7, the set equals {7, 1}; a set of another size compares
    // unequal.
    EXPECT_EQ(set, (SmallSet<int, 2>{7, 1}));
    EXPECT_NE(set, (SmallSet<int, 2>{7}));
}

// map(1, "b") drops every pair that uses input 1 or output "b", so each side appears once. in2out
// on an input that is gone throws std::out_of_range from the at of the absl map.
TEST(BijectiveMapping, StaysOneToOne) {
    BijectiveMapping<int, std::string> mapping;
    mapping.map(1, "a");
    mapping.map(2, "b");
    mapping.map(1, "b");  // removes 1->a and 2->b
    EXPECT_EQ(mapping.size(), 1u);
    EXPECT_EQ(mapping.in2out(1), "b");
    EXPECT_EQ(mapping.out2in("b"), 1);
    EXPECT_FALSE(mapping.has_mapping_input(2));
    EXPECT_FALSE(mapping.has_mapping_output("a"));
    test::expect_error_start<std::out_of_range>(
        [&] { mapping.in2out(2); },
        "absl::container_internal::raw_hash_map<>::at");
    mapping.erase_out("b");
    EXPECT_TRUE(mapping.empty());
}

}  // namespace
}  // namespace quarn
