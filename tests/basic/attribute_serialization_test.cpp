// SPDX-License-Identifier: MIT
// Tests of the attribute codecs: every registered value type survives a
// write and a read, unknown types are skipped, corrupt blocks are refused.
#include "quarn/basic/attribute_serialization.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// Element count of the manager that fill builds; the round-trip test resizes the receiving manager
// to the same count before reading into it.
constexpr index_t NB_ELEMENTS = 5;

// Gets or creates a VariableAttribute with the given default and properties through the manager,
// then sets every element 0 to nb_elements()-1 to value_of(e). The manager must already be
// resized, or the loop sets nothing.
template <typename T>
void add(AttributeManager& manager,
         const std::string& name,
         T default_value,
         const std::function<T(index_t)>& value_of,
         AttributeProperties properties = {}) {
    // default_value is taken by value, so it is moved into the call rather than copied a second
    // time.
    auto attribute = manager.find_or_create_attribute<VariableAttribute, T>(
        name, std::move(default_value), properties);
    for (index_t e = 0; e < manager.nb_elements(); ++e) {
        attribute->set_value(e, value_of(e));
    }
}

// Checks that actual holds the attribute and matches expected on element count, each value, the
// default value and the three property flags. Values are compared with == inside EXPECT_TRUE, so
// on a mismatch only the element index is printed.
template <typename T>
void expect_same(const AttributeManager& expected,
                 const AttributeManager& actual,
                 const std::string& name) {
    // The same body runs once per type, so each failure below is tagged with the attribute name.
    SCOPED_TRACE(name);
    // ASSERT returns from the helper at once, so the lookups below are never reached for a missing
    // attribute.
    ASSERT_TRUE(actual.attribute_exists(name));
    const auto want = expected.find_attribute<T>(name);
    const auto got = actual.find_attribute<T>(name);
    ASSERT_EQ(got->nb_elements(), want->nb_elements());
    for (index_t e = 0; e < want->nb_elements(); ++e) {
        EXPECT_TRUE(got->value(e) == want->value(e)) << "element " << e;
    }
    // A reference dynamic_cast throws std::bad_cast if either attribute is of another kind, so the
    // reader must rebuild a VariableAttribute for default_value to be compared.
    const auto& want_variable =
        dynamic_cast<const VariableAttribute<T>&>(*want);
    const auto& got_variable = dynamic_cast<const VariableAttribute<T>&>(*got);
    EXPECT_TRUE(got_variable.default_value() == want_variable.default_value());
    EXPECT_EQ(got->properties().assignable, want->properties().assignable);
    EXPECT_EQ(got->properties().interpolable, want->properties().interpolable);
    EXPECT_EQ(got->properties().transferable, want->properties().transferable);
}

/// A manager holding one attribute of each kind of registered type.
void fill(AttributeManager& manager) {
    // Resized first, so that each add below writes NB_ELEMENTS values.
    manager.resize(NB_ELEMENTS);
    // This attribute and "bool" get two different explicit property sets, and the rest keep the
    // defaults, so a codec that lost flags would be caught by expect_same.
    add<double>(
        manager, "double", -0.5, [](index_t e) { return 0.1 * e - 3.; },
        AttributeProperties{true, true, false});
    add<float>(manager, "float", 2.f, [](index_t e) { return 1.5f * e; });
    add<int>(manager, "int", -7, [](index_t e) { return -3 * int(e); });
    // e * e gives 0, 1, 4, 9 and 16 for the five elements.
    add<index_t>(manager, "unsigned", NO_ID, [](index_t e) { return e * e; });
    // For e = 0 to 4 the values run from -(2^40) to -(2^44), none of which fits in 32 bits.
    add<std::int64_t>(manager, "int64", 1,
                      [](index_t e) { return -(std::int64_t{1} << (40 + e)); });
    add<bool>(
        manager, "bool", true, [](index_t e) { return e % 2 == 0; },
        AttributeProperties{true, false, true});
    add<std::array<double, 3>>(
        manager, "array_double", {1., 2., 3.}, [](index_t e) {
            return std::array<double, 3>{{1. * e, -1. * e, 0.}};
        });
    // The {} default is a value-initialised array, all zeros.
    add<std::array<index_t, 4>>(manager, "array_index", {}, [](index_t e) {
        return std::array<index_t, 4>{{e, e + 1, NO_ID, 0}};
    });
    // Every uuid here is default-constructed; the check is only that what is read compares equal
    // to what was written.
    const uuid fixed;
    add<uuid>(manager, "uuid", fixed, [](index_t) { return uuid{}; });
    // Element e gets 2e items, from 0 to 8, so elements 3 and 4 (6 and 8 items) go past the inline
    // capacity of 4, while element 2 fills it exactly.
    add<absl::InlinedVector<index_t, 4>>(
        manager, "inlined_vector", {}, [](index_t e) {
            absl::InlinedVector<index_t, 4> value;
            for (index_t k = 0; k < 2 * e; ++k) {
                value.push_back(k * 7);
            }
            return value;
        });
    // The same default-constructed uuid is inserted e times, so element 0 gets an empty set and
    // the others get repeated inserts of one value.
    add<SmallSet<uuid>>(manager, "uuid_set", {}, [](index_t e) {
        SmallSet<uuid> value;
        for (index_t k = 0; k < e; ++k) {
            value.insert(uuid{});
        }
        return value;
    });
}

// Writes all attributes built by fill into a buffer and reads them into a fresh manager of the
// same size. It then compares the name lists and, for each type, the values, defaults and flags.
TEST(AttributeSerializer, EveryRegisteredTypeRoundTrips) {
    AttributeManager original;
    fill(original);
    ByteWriter writer;
    AttributeSerializer::write_attributes(original, writer);

    AttributeManager loaded;
    loaded.resize(NB_ELEMENTS);
    // The "[test]" prefix and the "memory" file name given here reappear in reader errors, as the
    // corrupt-block cases show with "[test] Corrupt file memory.bin".
    ByteReader reader{writer.buffer(), "[test]", "memory"};
    AttributeSerializer::read_attributes(reader, loaded);
    reader.check_end();

    EXPECT_EQ(loaded.attribute_names(), original.attribute_names());
    expect_same<double>(original, loaded, "double");
    expect_same<float>(original, loaded, "float");
    expect_same<int>(original, loaded, "int");
    expect_same<index_t>(original, loaded, "unsigned");
    expect_same<std::int64_t>(original, loaded, "int64");
    expect_same<bool>(original, loaded, "bool");
    expect_same<std::array<double, 3>>(original, loaded, "array_double");
    expect_same<std::array<index_t, 4>>(original, loaded, "array_index");
    expect_same<uuid>(original, loaded, "uuid");
    expect_same<absl::InlinedVector<index_t, 4>>(original, loaded,
                                                 "inlined_vector");
    expect_same<SmallSet<uuid>>(original, loaded, "uuid_set");
}

// Two attributes are left out in two ways: "excluded" by name and "text" because std::string has
// no registered codec. The writer must warn about 'text', and only "kept" may come back.
TEST(AttributeSerializer, ExcludedNamesAndUnknownTypesAreLeftOut) {
    AttributeManager original;
    original.resize(2);
    add<double>(original, "kept", 0., [](index_t e) { return 1. * e; });
    add<double>(original, "excluded", 0., [](index_t) { return 1.; });
    add<std::string>(original, "text", "", [](index_t) { return "a"; });
    ByteWriter writer;
    {
        // The capture lives only for this block, so only warnings raised by write_attributes are
        // checked.
        LogCapture capture{Logger::Level::warn};
        const std::vector<std::string> excluded{"excluded"};
        AttributeSerializer::write_attributes(original, writer, excluded);
        EXPECT_TRUE(capture.has_line_starting_with(
            Logger::Level::warn,
            "[AttributeSerializer::write_attributes] Attribute 'text'"));
    }
    AttributeManager loaded;
    loaded.resize(2);
    ByteReader reader{writer.buffer(), "[test]", "memory"};
    AttributeSerializer::read_attributes(reader, loaded);
    // Only "kept" remains, and in its original position in the name list.
    EXPECT_EQ(loaded.attribute_names(), std::vector<std::string>{"kept"});
}

/// One attribute block written by hand: name, tag, properties, size, bytes.
std::string block(const std::string& tag,
                  std::uint8_t properties,
                  std::uint64_t size,
                  const std::string& bytes) {
    // Writes a count of one attribute, the name "values", the type tag, one byte of property
    // flags, the declared byte size and then the raw bytes. The declared size need not match the
    // bytes given, which is how the corrupt cases are built.
    ByteWriter writer;
    writer.write(std::uint32_t{1});
    writer.write_string("values");
    writer.write_string(tag);
    writer.write(properties);
    writer.write(size);
    writer.write_bytes(bytes.data(), bytes.size());
    return writer.buffer();
}

// Concatenates the doubles as ByteWriter writes them, one after another, to serve as the payload
// for block.
std::string doubles(std::initializer_list<double> values) {
    ByteWriter writer;
    for (const auto value : values) {
        writer.write(value);
    }
    return writer.buffer();
}

// A tag that no codec is registered for: the reader must step over the 4 declared bytes "abcd" so
// that check_end passes. It must create no attribute and warn with both the name and the tag.
TEST(AttributeSerializer, UnknownTagsAreSkippedWithAWarning) {
    const auto bytes = block("complex128", 0, 4, "abcd");
    AttributeManager manager;
    manager.resize(2);
    LogCapture capture{Logger::Level::warn};
    ByteReader reader{bytes, "[test]", "memory"};
    AttributeSerializer::read_attributes(reader, manager);
    reader.check_end();
    EXPECT_FALSE(manager.attribute_exists("values"));
    EXPECT_TRUE(capture.has_line_starting_with(
        Logger::Level::warn,
        "[AttributeSerializer::read_attributes] Attribute 'values' of "
        "unknown type tag 'complex128'"));
}

// One malformed input: the case name, the bytes fed to the reader, and the text that must follow
// "at offset " in the error.
struct CorruptBlockCase {
    std::string name;
    std::string bytes;
    std::string message;
};
// gtest prints only the case name, not the raw bytes.
void PrintTo(const CorruptBlockCase& c, std::ostream* os) { *os << c.name; }
class CorruptAttributeBlockTest
    : public ::testing::TestWithParam<CorruptBlockCase> {};

// Every case must throw an error that starts with the reader's prefix and file name, then the
// offset where reading stopped. The manager holds 2 elements; in these cases a 24-byte f64 payload
// of three doubles gets past the size checks (unknown_property_bits fails only on the flag byte),
// while trailing_values declares 32 bytes and is refused with 8 unexpected.
TEST_P(CorruptAttributeBlockTest, IsRefusedWithTheOffset) {
    const auto& c = GetParam();
    AttributeManager manager;
    manager.resize(2);
    ByteReader reader{c.bytes, "[test]", "memory.bin"};
    test::expect_error_start(
        [&] { AttributeSerializer::read_attributes(reader, manager); },
        "[test] Corrupt file memory.bin at offset " + c.message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, CorruptAttributeBlockTest, ::testing::Values(
    CorruptBlockCase{"empty", "", "0: truncated"},
    CorruptBlockCase{"huge_attribute_count",
        std::string("\xff\xff\xff\x7f", 4), "4: 2147483647 attributes"},
    CorruptBlockCase{"block_beyond_the_end",
        block("f64", 0, 1000, doubles({0., 1., 2.})), "30: 1000 bytes"},
    CorruptBlockCase{"too_few_values",
        block("f64", 0, 16, doubles({0., 1.})), "38: 2 attribute values"},
    CorruptBlockCase{"trailing_values",
        block("f64", 0, 32, doubles({0., 1., 2., 3.})), "54: 8 unexpected"},
    CorruptBlockCase{"oversized_small_set",
        block("u32{}4", 0, 12, std::string("\0\0\0\0\x88\x13\0\0\0\0\0\0", 12)),
        "41: a small set of 5000 items"},
    CorruptBlockCase{"unknown_property_bits",
        block("f64", 8, 24, doubles({0., 1., 2.})), "22: attribute 'values'"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(AttributeSerializer, RefusesConflictingRegistrations) {
    // Registering a type again under its own tag changes nothing.
    AttributeSerializer::register_type<double>("f64");
    // Registering double again, under a second tag, is refused.
    test::expect_error_start(
        [] { AttributeSerializer::register_type<double>("double"); },
        "[AttributeSerializer::register_type] The tag 'double'");
    // A different type under a tag already in use is refused.
    test::expect_error_start(
        [] { AttributeSerializer::register_type<long double>("f64"); },
        "[AttributeSerializer::register_type] The tag 'f64'");
    // After both refusals, lookups by tag and by type must still lead to the same codec for
    // double.
    ASSERT_NE(AttributeSerializer::find("f64"), nullptr);
    EXPECT_EQ(AttributeSerializer::find(std::type_index{typeid(double)}),
              AttributeSerializer::find("f64"));
}

}  // namespace
}  // namespace quarn
