// SPDX-License-Identifier: MIT
#include "quarn/basic/attribute_manager.hpp"

#include <array>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <quarn/basic/small_set.hpp>
#include <quarn/basic/uuid.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// A small vector-like value type, as the geometry layer's points are.
struct Pair {
    double x;
    double y;
    // Scaling and sum give Pair the operations that a weighted interpolation of its values
    // combines.
    Pair operator*(double s) const { return {x * s, y * s}; }
    Pair operator+(const Pair& o) const { return {x + o.x, y + o.y}; }
};

// The second find_or_create returns the same pointer and ignores its default 0. After the name is
// deleted, the test's own shared_ptr still reads the stored 4.
TEST(AttributeManager, FindsOrCreatesByNameAndStorage) {
    AttributeManager manager;
    manager.resize(3);
    auto values = manager.find_or_create_attribute<VariableAttribute, double>(
        "value", 1.5);
    EXPECT_EQ(values->nb_elements(), 3u);
    EXPECT_EQ(values->value(2), 1.5);
    values->set_value(1, 4.);
    // Same name, storage and type: the same attribute.
    auto again = manager.find_or_create_attribute<VariableAttribute, double>(
        "value", 0.);
    EXPECT_EQ(again, values);
    EXPECT_EQ(manager.find_attribute<double>("value")->value(1), 4.);
    EXPECT_TRUE(manager.attribute_exists("value"));
    EXPECT_EQ(manager.attribute_type("value"), "double");
    EXPECT_EQ(manager.attribute_type("missing"), "undefined");
    manager.delete_attribute("value");
    EXPECT_FALSE(manager.attribute_exists("value"));
    // A holder keeps the values alive.
    EXPECT_EQ(values->value(1), 4.);
}

// Covers three failures: an unknown name, a known name read with the wrong value type, and
// find-or-create on a taken name with only the value type differing.
TEST(AttributeManager, ReportsMissingAndMismatchedAttributes) {
    AttributeManager manager;
    manager.find_or_create_attribute<VariableAttribute, int>("count", 0);
    test::expect_error_start(
        [&] { manager.find_attribute_base("weight"); },
        "[AttributeManager::find_attribute] Could not find attribute "
        "'weight'. You have to create an attribute before using it. See "
        "find_or_create_attribute method and derived classes of "
        "ReadOnlyAttribute.");
    test::expect_error_start([&] { manager.find_attribute<double>("count"); },
                             "[AttributeManager::find_attribute]");
    test::expect_error_start(
        [&] {
            manager.find_or_create_attribute<VariableAttribute, double>("count",
                                                                        0.);
        },
        "[AttributeManager::find_or_create_attribute] Do not instantiate an "
        "attribute if an instantiated attribute of the same name with "
        "different storage already exists.");
}

TEST(AttributeManager, ValuesFollowTheirElementsThroughDeletionAndPermutation) {
    AttributeManager manager;
    manager.resize(5);
    auto ids =
        manager.find_or_create_attribute<VariableAttribute, int>("id", -1);
    auto flags = manager.find_or_create_attribute<VariableAttribute, bool>(
        "flag", false);
    for (index_t e = 0; e < 5; ++e) {
        ids->set_value(e, static_cast<int>(e));
        flags->set_value(e, e % 2 == 0);
    }
    // The mask has four entries for five elements: elements 1 and 3 are deleted and element 4,
    // beyond the mask, is kept, leaving ids 0, 2 and 4.
    manager.delete_elements({false, true, false, true});
    ASSERT_EQ(manager.nb_elements(), 3u);
    EXPECT_EQ(ids->value(0), 0);
    EXPECT_EQ(ids->value(1), 2);
    EXPECT_EQ(ids->value(2), 4);
    EXPECT_TRUE(flags->value(2));

    // New position i takes old element old_of_new[i]: ids (0, 2, 4) become (4, 0, 2).
    const std::array<index_t, 3> old_of_new{2, 0, 1};
    manager.permute_elements(old_of_new);
    EXPECT_EQ(ids->value(0), 4);
    EXPECT_EQ(ids->value(1), 0);
    EXPECT_EQ(ids->value(2), 2);

    // Growing the manager fills the new element with the attribute's default, here -1.
    manager.resize(4);
    EXPECT_EQ(ids->value(3), -1);
    // An attribute created later is sized to the elements.
    auto late =
        manager.find_or_create_attribute<VariableAttribute, double>("late", 7.);
    EXPECT_EQ(late->nb_elements(), 4u);
}

TEST(AttributeManager, AssignsAndInterpolatesOnlyWhereTheirPropertiesAllow) {
    AttributeManager manager;
    manager.resize(3);
    auto points = manager.find_or_create_attribute<VariableAttribute, Pair>(
        "points", Pair{0, 0}, AttributeProperties{true, true});
    auto fixed = manager.find_or_create_attribute<VariableAttribute, double>(
        "fixed", 0., AttributeProperties{false, false});
    auto sets =
        manager.find_or_create_attribute<VariableAttribute, SmallSet<uuid, 2>>(
            "ids", {}, AttributeProperties{true, true});
    points->set_value(0, {1., 2.});
    points->set_value(1, {3., 6.});
    fixed->set_value(0, 5.);
    const uuid id;
    sets->modify_value(0, [&](SmallSet<uuid, 2>& set) { set.insert(id); });

    // 0.25 * (1, 2) + 0.75 * (3, 6) = (2.5, 5) for points; fixed, created with both properties
    // false, keeps its default 0.
    manager.interpolate_attribute_value({{0, 1}, {0.25, 0.75}}, 2);
    EXPECT_DOUBLE_EQ(points->value(2).x, 2.5);
    EXPECT_DOUBLE_EQ(points->value(2).y, 5.);
    EXPECT_EQ(fixed->value(2), 0.);

    // Copying element 0 onto 2 overwrites points and the uuid set but not fixed.
    manager.assign_attribute_value(0, 2);
    EXPECT_DOUBLE_EQ(points->value(2).x, 1.);
    EXPECT_EQ(fixed->value(2), 0.);
    EXPECT_TRUE(sets->value(2).contains(id));
}

// After copy, find-or-create on the copy returns the copy's own attribute, so writing 9 there
// leaves the original's 3.
TEST(AttributeManager, CopyIsDeep) {
    AttributeManager original;
    original.resize(2);
    original.find_or_create_attribute<VariableAttribute, double>("v", 1.)
        ->set_value(1, 3.);
    AttributeManager copy;
    copy.copy(original);
    auto copied =
        copy.find_or_create_attribute<VariableAttribute, double>("v", 0.);
    copied->set_value(1, 9.);
    EXPECT_EQ(original.find_attribute<double>("v")->value(1), 3.);
    EXPECT_EQ(copy.nb_elements(), 2u);
    EXPECT_EQ(copy.attribute_names(), std::vector<std::string>{"v"});
}

// The attribute made with all three properties false is not carried, and the target's own "own"
// survives; managers of different sizes are refused.
TEST(AttributeManager, TransfersOnlyTransferableAttributesBetweenEqualSizes) {
    AttributeManager from;
    from.resize(2);
    from.find_or_create_attribute<VariableAttribute, double>("kept", 1.)
        ->set_value(1, 5.);
    from.find_or_create_attribute<VariableAttribute, double>(
        "local", 0., AttributeProperties{false, false, false});
    AttributeManager to;
    to.resize(2);
    to.find_or_create_attribute<VariableAttribute, int>("own", 3);
    to.transfer_attributes(from);
    EXPECT_EQ(to.attribute_names(), (std::vector<std::string>{"kept", "own"}));
    EXPECT_EQ(to.find_attribute<double>("kept")->value(1), 5.);
    AttributeManager other_size;
    other_size.resize(3);
    test::expect_error_start(
        [&] { other_size.transfer_attributes(from); },
        "[AttributeManager::transfer_attributes] Cannot transfer attributes "
        "of 2 elements to 3 elements.");
}

/// A manager of three elements whose "points" an owner reserved, beside an
/// ordinary attribute.
struct OwnedManager {
    // The attribute is reserved only after it has been created, because reserving an unknown name
    // throws.
    OwnedManager() {
        manager.resize(3);
        points = manager.find_or_create_attribute<VariableAttribute, Pair>(
            "points", Pair{0, 0}, AttributeProperties{true, true});
        manager.find_or_create_attribute<VariableAttribute, double>("free", 1.);
        manager.reserve_attribute("points");
    }

    AttributeManager manager;
    std::shared_ptr<VariableAttribute<Pair>> points;
};

struct ReservedMisuseCase {
    std::string name;
    std::function<void(AttributeManager&)> misuse;
    std::string message_start;
};
// Lets gtest print a case by its name instead of the bytes of the struct.
void PrintTo(const ReservedMisuseCase& c, std::ostream* os) { *os << c.name; }
class AttributeManagerReserved
    : public ::testing::TestWithParam<ReservedMisuseCase> {};

// After each refused misuse, both names and the owner's pointer are unchanged, and resizing to 40
// shows that the reserved attribute still follows the element count.
TEST_P(AttributeManagerReserved, RefusesToDropOrReplaceAReservedAttribute) {
    OwnedManager owned;
    test::expect_error_start([&] { GetParam().misuse(owned.manager); },
                             GetParam().message_start);
    EXPECT_EQ(owned.manager.attribute_names(),
              (std::vector<std::string>{"free", "points"}));
    EXPECT_EQ(owned.manager.find_attribute_base("points"), owned.points);
    // The owner's pointer still follows the elements.
    owned.manager.resize(40);
    owned.points->set_value(39, {1., 2.});
    EXPECT_EQ(owned.points->nb_elements(), 40u);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, AttributeManagerReserved, ::testing::Values(
    ReservedMisuseCase{"delete",
        [](AttributeManager& m) { m.delete_attribute("points"); },
        "[AttributeManager::delete_attribute] Attribute 'points' is reserved: "
        "the object that owns the manager keeps it, so it cannot be deleted "
        "or replaced."},
    ReservedMisuseCase{"register_other_type",
        [](AttributeManager& m) {
            // Registering over a reserved name is refused whether the new attribute's type differs
            // or matches.
            m.register_attribute(
                std::make_shared<VariableAttribute<int>>(0), "points");
        },
        "[AttributeManager::register_attribute] Attribute 'points' is "
        "reserved"},
    ReservedMisuseCase{"register_same_type",
        [](AttributeManager& m) {
            m.register_attribute(
                std::make_shared<VariableAttribute<Pair>>(Pair{0, 0}),
                "points");
        },
        "[AttributeManager::register_attribute] Attribute 'points' is "
        "reserved"},
    ReservedMisuseCase{"clear",
        [](AttributeManager& m) { m.clear(); },
        "[AttributeManager::clear] Attribute 'points' is reserved"},
    ReservedMisuseCase{"copy_into",
        [](AttributeManager& m) { m.copy(AttributeManager{}); },
        "[AttributeManager::copy] Attribute 'points' is reserved"},
    ReservedMisuseCase{"transfer_onto",
        [](AttributeManager& m) {
            // other holds "points" as int, so transferring it would replace the reserved
            // attribute.
            AttributeManager other;
            other.resize(3);
            other.find_or_create_attribute<VariableAttribute, double>(
                "another", 2.);
            other.find_or_create_attribute<VariableAttribute, int>(
                "points", 0);
            m.transfer_attributes(other);
        },
        "[AttributeManager::transfer_attributes] Attribute 'points' is "
        "reserved"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(AttributeManager, ReservingLeavesTheOtherAttributesAsTheyWere) {
    OwnedManager owned;
    auto& manager = owned.manager;
    EXPECT_TRUE(manager.is_attribute_reserved("points"));
    EXPECT_FALSE(manager.is_attribute_reserved("free"));
    EXPECT_FALSE(manager.is_attribute_reserved("missing"));
    // Reserving twice changes nothing; a missing attribute cannot be.
    manager.reserve_attribute("points");
    test::expect_error_start(
        [&] { manager.reserve_attribute("missing"); },
        "[AttributeManager::reserve_attribute] Could not find attribute "
        "'missing'");
    // Find-or-create still finds the reserved attribute.
    EXPECT_EQ((manager.find_or_create_attribute<VariableAttribute, Pair>(
                  "points", Pair{1, 1})),
              owned.points);
    // Attributes that are not reserved can still be replaced with another type, and deleting a
    // missing name does not throw.
    manager.register_attribute(std::make_shared<VariableAttribute<int>>(4),
                               "free");
    EXPECT_EQ(manager.attribute_type("free"), "int");
    manager.delete_attribute("free");
    manager.delete_attribute("missing");
    EXPECT_EQ(manager.attribute_names(), std::vector<std::string>{"points"});
    // A copy is the copier's own: nothing in it is reserved.
    AttributeManager copy;
    // Reservations are not copied, so the copy can delete and clear freely while the source keeps
    // its 3 elements.
    copy.copy(manager);
    EXPECT_FALSE(copy.is_attribute_reserved("points"));
    copy.delete_attribute("points");
    copy.clear();
    EXPECT_EQ(manager.nb_elements(), 3u);
}

TEST(AttributeManager, TransferLeavesReservedAttributesWithTheirOwners) {
    OwnedManager from;
    from.points->set_value(1, {5., 6.});
    OwnedManager to;
    to.points->set_value(1, {7., 8.});
    // Between two owners, "points" stays the target's own (x 7, not 5), while "free" is still
    // transferred.
    to.manager.transfer_attributes(from.manager);
    EXPECT_EQ(to.manager.find_attribute_base("points"), to.points);
    EXPECT_EQ(to.points->value(1).x, 7.);
    EXPECT_TRUE(to.manager.attribute_exists("free"));
    // Into a manager of nobody's, the reserved attribute is not carried.
    AttributeManager plain;
    plain.resize(3);
    // The plain target gets only "free": a reserved attribute is not carried.
    plain.transfer_attributes(from.manager);
    EXPECT_EQ(plain.attribute_names(), std::vector<std::string>{"free"});
}

TEST(AttributeManager, ConcurrentFindOrCreateMakesOneAttribute) {
    AttributeManager manager;
    manager.resize(10);
    // Pre-sized so that each thread writes only its own slot; results are read only after every
    // join.
    std::vector<std::shared_ptr<VariableAttribute<double>>> found(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < found.size(); ++t) {
        threads.emplace_back([&, t] {
            found[t] =
                manager.find_or_create_attribute<VariableAttribute, double>(
                    "shared", 0.);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& attribute : found) {
        EXPECT_EQ(attribute, found.front());
    }
}

}  // namespace
}  // namespace quarn
