// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/data_points_manager.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include "error_expectations.hpp"

namespace quarn {
namespace {

TEST(DataPointsManager, StartsEmpty) {
    const DataPointsManager2D manager;
    EXPECT_EQ(manager.nb_data_points(), 0u);
    // With no points the max weight reads 0, the same value that only negative or NaN weights give
    // further down.
    EXPECT_EQ(manager.data_points_max_weight(), 0.);
    // FAIL is reached only if no exception is thrown; here the whole message is compared, not just
    // its start.
    try {
        manager.data_points_mean_value();
        FAIL();
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(),
                     "Cannot compute mean value of the value points: no value "
                     "points are present.");
    }
    // The interface's own mean has no check: 0 / 0.
    EXPECT_TRUE(
        std::isnan(manager.DataConstraintsManager2D::data_points_mean_value()));
}

TEST(DataPointsManager, AddsChangesAndRemovesPoints) {
    DataPointsManager3D manager;
    // Each add returns the new point's id. The mean is (1 + 3) / 2 = 2, the max weight is max(2,
    // 0.5) = 2, and with the other point at the origin the box's max is (1, 2, 3).
    EXPECT_EQ(manager.add_data_point(Point3D{{0., 0., 0.}}, 1., 2.), 0u);
    EXPECT_EQ(manager.add_data_point(Point3D{{1., 2., 3.}}, 3., 0.5), 1u);
    EXPECT_EQ(manager.data_points_mean_value(), 2.);
    EXPECT_EQ(manager.data_points_max_weight(), 2.);
    EXPECT_EQ(manager.data_bounding_box().max(), Point3D({1., 2., 3.}));

    manager.change_data_point_value(1, 5.);
    manager.change_data_point_weight(1, 7.);
    // Removing point 0 shifts the second point to id 0, and it keeps the value 5 and weight 7 set
    // just before.
    manager.remove_data_point(0);
    ASSERT_EQ(manager.nb_data_points(), 1u);
    EXPECT_EQ(manager.data_point_position(0), Point3D({1., 2., 3.}));
    EXPECT_EQ(manager.data_point_value(0), 5.);
    EXPECT_EQ(manager.data_point_weight(0), 7.);
    EXPECT_TRUE(
        manager.data_points().vertex_attribute_manager().attribute_exists(
            "quarn_implicit_weight"));
}

TEST(DataPointsManager, AddsManyPointsAfterTheExistingOnes) {
    DataPointsManager2D manager;
    manager.add_data_point(Point2D{{9., 9.}}, 0., 1.);
    const std::vector<Point2D> points{Point2D{{0., 1.}}, Point2D{{2., 3.}},
                                      Point2D{{4., 5.}}};
    const std::vector<double> values{1., 2., 3.};
    const std::vector<double> weights{0.5, 1., 2.};
    // The batch returns the id of its first point: 1, since one point already exists. Batch point
    // p therefore lands at id p + 1.
    EXPECT_EQ(manager.add_data_points(points, values, weights), 1u);
    ASSERT_EQ(manager.nb_data_points(), 4u);
    for (index_t p = 0; p < 3; ++p) {
        EXPECT_EQ(manager.data_point_position(p + 1), points[p]);
        EXPECT_EQ(manager.data_point_value(p + 1), values[p]);
        EXPECT_EQ(manager.data_point_weight(p + 1), weights[p]);
    }
    // An empty batch adds nothing and names the next id.
    EXPECT_EQ(manager.add_data_points({}, {}, {}), 4u);
    EXPECT_EQ(manager.nb_data_points(), 4u);
}

TEST(DataPointsManager, ManyPointsOfMismatchedLengthsAddNothing) {
    // Both orders of mismatch are tried: two values with three weights, then three values with two
    // weights.
    DataPointsManager3D manager;
    const std::vector<Point3D> points(3);
    const std::vector<double> three(3, 1.);
    const std::vector<double> two(2, 1.);
    for (const auto& [values, weights] :
         {std::pair{two, three}, std::pair{three, two}}) {
        test::expect_error_start(
            [&] { manager.add_data_points(points, values, weights); },
            "[DataPointsManager::add_data_points] Got 3 points, ");
    }
    // Nothing is appended to the underlying point set either, not just to the count the manager
    // reports.
    EXPECT_EQ(manager.nb_data_points(), 0u);
    EXPECT_EQ(manager.data_points().nb_vertices(), 0u);
}

TEST(DataPointsManager, MaxWeightIgnoresNegativeAndNaNWeights) {
    DataPointsManager2D manager;
    // A negative weight and a NaN weight: neither raises the max above its starting 0, since every
    // comparison with NaN is false.
    manager.add_data_point(Point2D{{0., 0.}}, 1., -2.);
    manager.add_data_point(Point2D{{0., 1.}}, 1., std::nan(""));
    EXPECT_EQ(manager.data_points_max_weight(), 0.);
}

// A file in the test's working folder, removed at the end of the test.
class CsvFile {
public:
    CsvFile(std::string name, const std::string& content)
        : name_{std::move(name)} {
        // Binary mode writes the content byte for byte, so the "\r\n" and "\r" endings of the
        // line-end tests reach the reader unchanged.
        std::ofstream{name_, std::ios::binary} << content;
    }
    // Removal failures are ignored; the file name is fixed per test, so a leftover file gets
    // overwritten by the next run.
    ~CsvFile() { std::remove(name_.c_str()); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

TEST(DataPointsManager, LoadsValuesAndWeightsFromAPointFile) {
    // The weight column comes before the value column, so columns are matched by name, not by
    // position.
    const CsvFile file{"data_points_manager_test.csv",
                       "x,y,quarn_implicit_weight,quarn_implicit_value\n"
                       "0,1,2,10\n3,4,0.5,20\n"};
    DataPointsManager2D manager;
    manager.load_data_points(file.name());
    ASSERT_EQ(manager.nb_data_points(), 2u);
    EXPECT_EQ(manager.data_point_position(1), Point2D({3., 4.}));
    EXPECT_EQ(manager.data_point_value(1), 20.);
    EXPECT_EQ(manager.data_point_weight(0), 2.);
    // The mean of the loaded values 10 and 20 is 15.
    EXPECT_EQ(manager.data_points_mean_value(), 15.);
    // Points added later get values and weights too.
    manager.add_data_point(Point2D{{1., 1.}}, 30., 1.);
    EXPECT_EQ(manager.data_point_value(2), 30.);
}

TEST(DataPointsManager, LoadRefillsThePointSetThatCallersHold) {
    const CsvFile file{"data_points_manager_refill.csv",
                       "x,y,quarn_implicit_value,quarn_implicit_weight,facies\n"
                       "0,1,10,2,7\n3,4,20,0.5,8\n"};
    // The three starting points at x = 5, 6 and 7 are all replaced by the load.
    DataPointsManager2D manager;
    for (const double x : {5., 6., 7.}) {
        manager.add_data_point(Point2D{{x, 0.}}, 1., 1.);
    }
    // References and the attribute handle are taken before loading, to check that the load fills
    // the same point set in place.
    const auto& points = manager.data_points();
    auto& attributes = points.vertex_attribute_manager();
    const auto values =
        attributes.find_attribute<double>("quarn_implicit_value");
    // "stale" exists only on the point set, whereas "facies" is also a column of the file.
    attributes.find_or_create_attribute<VariableAttribute, double>("stale", 1.);
    attributes.find_or_create_attribute<VariableAttribute, double>("facies",
                                                                   0.);

    manager.load_data_points(file.name());
    // Taken before the load, the references see the loaded points.
    EXPECT_EQ(&manager.data_points(), &points);
    ASSERT_EQ(points.nb_vertices(), 2u);
    EXPECT_EQ(points.point(1), Point2D({3., 4.}));
    EXPECT_EQ(values->value(0), 10.);
    EXPECT_EQ(values->value(1), 20.);
    EXPECT_EQ(manager.data_point_weight(1), 0.5);
    // The file's other attributes come along; the point set's own go.
    EXPECT_FALSE(attributes.attribute_exists("stale"));
    const auto facies = attributes.find_attribute<double>("facies");
    EXPECT_EQ(facies->value(0), 7.);
    EXPECT_EQ(facies->value(1), 8.);
    // Later points follow in every attribute.
    EXPECT_EQ(manager.add_data_point(Point2D{{1., 1.}}, 30., 1.), 2u);
    EXPECT_EQ(values->value(2), 30.);
    EXPECT_EQ(facies->nb_elements(), 3u);
    // The max is (3, 4): the box holds only the loaded points and (1, 1), so the earlier points at
    // x = 7 no longer count.
    EXPECT_EQ(points.bounding_box().max(), Point2D({3., 4.}));
}

TEST(DataPointsManager, FailedLoadLeavesTheManagerUnchanged) {
    // A file without the weight column is refused as a whole, with the message compared in full.
    const CsvFile no_weight{"data_points_manager_no_weight.csv",
                            "x,y,quarn_implicit_value\n5,5,1\n"};
    DataPointsManager2D manager;
    manager.add_data_point(Point2D{{0., 1.}}, 4., 2.);
    try {
        manager.load_data_points(no_weight.name());
        FAIL();
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(),
                     "[DataPointsManager] Cannot load PointsValueManager: "
                     "PointSet has no attribute quarn_implicit_weight");
    }
    test::expect_error_start(
        [&] { manager.load_data_points("missing_file.csv"); },
        "[load_point_set] Cannot open file missing_file.csv");
    // After both failures, the first point and its value are still there, and its weight can still
    // be changed.
    ASSERT_EQ(manager.nb_data_points(), 1u);
    EXPECT_EQ(manager.data_point_value(0), 4.);
    manager.change_data_point_weight(0, 3.);
    EXPECT_EQ(manager.data_point_weight(0), 3.);
}

TEST(DataPointsManager, MovedManagerKeepsItsPoints) {
    DataPointsManager2D manager;
    manager.add_data_point(Point2D{{0., 1.}}, 4., 1.);
    const DataPointsManager2D moved{std::move(manager)};
    EXPECT_EQ(moved.data_point_value(0), 4.);
}

// A folder in the test's working folder, removed at the end of the test.
class Folder {
public:
    explicit Folder(std::string name) : name_{std::move(name)} {
        // The folder is created empty and nothing writes into it, so removing it at the end
        // succeeds.
        std::filesystem::create_directory(name_);
    }
    ~Folder() { std::filesystem::remove(name_); }

private:
    std::string name_;
};

// A path to load, whether a folder is created at that path first, and the reason the message must
// give.
struct UnreadablePathCase {
    std::string name;
    std::string path;
    bool is_folder;
    std::string reason;
};
void PrintTo(const UnreadablePathCase& c, std::ostream* os) { *os << c.name; }
class DataPointsUnreadablePathTest
    : public ::testing::TestWithParam<UnreadablePathCase> {};

TEST_P(DataPointsUnreadablePathTest, IsRefusedNamingTheFile) {
    const auto& c = GetParam();
    // Held in an optional, so the folder exists only for the folder cases and is removed when the
    // test ends.
    std::optional<Folder> folder;
    if (c.is_folder) {
        folder.emplace(c.path);
    }
    DataPointsManager3D manager;
    manager.add_data_point(Point3D{{0., 1., 2.}}, 4., 2.);
    // For each of the three extensions, a folder and a missing file give the same message form,
    // "Cannot open file <path>: <reason>".
    test::expect_error_start([&] { manager.load_data_points(c.path); },
                             absl::StrCat("[load_point_set] Cannot open file ",
                                          c.path, ": ", c.reason));
    ASSERT_EQ(manager.nb_data_points(), 1u);
    EXPECT_EQ(manager.data_point_value(0), 4.);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, DataPointsUnreadablePathTest, ::testing::Values(
    UnreadablePathCase{"folder_csv",     "folder_as_file.csv",      true,
                       "it is not a regular file"},
    UnreadablePathCase{"folder_vtp",     "folder_as_file.vtp",      true,
                       "it is not a regular file"},
    UnreadablePathCase{"folder_native",  "folder_as_file.qn_pts3d", true,
                       "it is not a regular file"},
    UnreadablePathCase{"missing_csv",    "missing_file.csv",        false,
                       "it does not exist"},
    UnreadablePathCase{"missing_vtp",    "missing_file.vtp",        false,
                       "it does not exist"},
    UnreadablePathCase{"missing_native", "missing_file.qn_pts3d",   false,
                       "it does not exist"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

struct LineEndCase {
    // The bytes that end each line, and whether the last row ends with them too.
    std::string name;
    std::string end;
    bool ends_the_file;
};
void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }
class CsvLineEndTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(CsvLineEndTest, EveryRowIsLoaded) {
    const auto& c = GetParam();
    const auto& end = c.end;
    const CsvFile file{
        absl::StrCat("line_ends_", c.name, ".csv"),
        absl::StrCat("x,y,quarn_implicit_weight,quarn_implicit_value", end,
                     "0,1,2,10", end, "3,4,0.5,20",
                     c.ends_the_file ? end : "")};
    DataPointsManager2D manager;
    manager.load_data_points(file.name());
    ASSERT_EQ(manager.nb_data_points(), 2u);
    EXPECT_EQ(manager.data_point_position(0), Point2D({0., 1.}));
    EXPECT_EQ(manager.data_point_position(1), Point2D({3., 4.}));
    EXPECT_EQ(manager.data_point_value(1), 20.);
    EXPECT_EQ(manager.data_point_weight(1), 0.5);
    // No attribute name may keep a '\r', so a bare CR or a CRLF ends the header before the last
    // column name.
    for (const auto& name :
         manager.data_points().vertex_attribute_manager().attribute_names()) {
        EXPECT_EQ(name.find('\r'), std::string::npos) << name;
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, CsvLineEndTest, ::testing::Values(
    LineEndCase{"lf",                     "\n",   true},
    LineEndCase{"crlf",                   "\r\n", true},
    LineEndCase{"cr",                     "\r",   true},
    LineEndCase{"cr_without_a_final_end", "\r",   false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(DataPointsManager, LinesEndedByCarriageReturnsAreCountedInMessages) {
    // CR, CRLF and LF each end one line: the bad value is on line 4.
    const CsvFile file{"counted_lines.csv",
                       "x,y,quarn_implicit_weight,quarn_implicit_value\r"
                       "0,1,2,10\r\n"
                       "1,1,2,10\n"
                       "3,oops,0.5,20\r"};
    DataPointsManager2D manager;
    test::expect_error_start(
        [&] { manager.load_data_points(file.name()); },
        "[load_point_set] Invalid CSV file counted_lines.csv, line 4: 'oops' "
        "is not a number (column 'y')");
}

// File name, content, and the start that the error message must have.
struct QuotedBytesCase {
    std::string name;
    std::string filename;
    std::string content;
    std::string message_start;
};
void PrintTo(const QuotedBytesCase& c, std::ostream* os) { *os << c.name; }
class DataPointsQuotedBytesTest
    : public ::testing::TestWithParam<QuotedBytesCase> {};

TEST_P(DataPointsQuotedBytesTest, MessagesEscapeBytesThatAreNotPrintable) {
    const auto& c = GetParam();
    const CsvFile file{c.filename, c.content};
    DataPointsManager2D manager;
    try {
        manager.load_data_points(file.name());
        FAIL() << "loaded " << c.filename;
    } catch (const OpenQuarnException& error) {
        const std::string message = error.what();
        // rfind from position 0 matches only at the start, so this checks the message's prefix.
        EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
        // Every byte must be printable ASCII or a byte of 0x80 or more other than 0xfe and 0xff.
        // The raw UTF-8 name in the utf8 case therefore passes, while the escaped control bytes,
        // 0xfe and 0xff have to show as \x escapes.
        for (const char byte : message) {
            const auto code = static_cast<unsigned char>(byte);
            EXPECT_TRUE(code >= 0x20 && code != 0x7f && code != 0xff &&
                        code != 0xfe)
                << "byte " << int{code} << " in " << message;
        }
    }
}
// The content is built below with an explicit length, since the array holds zero bytes that would
// cut a plain C string short; sizeof - 1 leaves out the terminating zero.
const char NATIVE_OF_UNKNOWN_TYPE[] =
    "QUARNBIN\x01\x00\x00\x00\x02\x00\x00\x00\xff\xfe";
// clang-format off
INSTANTIATE_TEST_SUITE_P(, DataPointsQuotedBytesTest, ::testing::Values(
    QuotedBytesCase{"csv_value_not_utf8", "quoted_value.csv",
        "x,y,quarn_implicit_weight,quarn_implicit_value\n0,\xff" "1,2,10\n",
        "[load_point_set] Invalid CSV file quoted_value.csv, line 2: "
        "'\\xff1' is not a number (column 'y')"},
    QuotedBytesCase{"csv_control_bytes_in_a_name", "quoted_control_name.csv",
        "x,y,w\x01\x1b\n0,1,zz\n",
        "[load_point_set] Invalid CSV file quoted_control_name.csv, line 2: "
        "'zz' is not a number (column 'w\\x01\\x1b')"},
    QuotedBytesCase{"csv_utf8_name_is_kept", "quoted_utf8_name.csv",
        "x,y,poids_\xc3\xa9\n0,1,zz\n",
        "[load_point_set] Invalid CSV file quoted_utf8_name.csv, line 2: "
        "'zz' is not a number (column 'poids_\xc3\xa9')"},
    QuotedBytesCase{"vtp_name_not_utf8", "quoted_bytes.vtp",
        "<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"1\">"
        "<Points><DataArray NumberOfComponents=\"3\" format=\"ascii\">"
        "0 0 0</DataArray></Points><PointData>"
        "<DataArray Name=\"v\xfe\" format=\"hex\">1</DataArray>"
        "</PointData></Piece></PolyData></VTKFile>",
        "[load_point_set] Invalid VTK file quoted_bytes.vtp, DataArray "
        "'v\\xfe': format 'hex' is not read"},
    QuotedBytesCase{"native_type_not_utf8", "quoted_bytes.qn_pts2d",
        std::string{NATIVE_OF_UNKNOWN_TYPE, sizeof(NATIVE_OF_UNKNOWN_TYPE) - 1},
        "[load_point_set] Corrupt file quoted_bytes.qn_pts2d at offset 18: it "
        "holds a \\xff\\xfe, not a PointSet2D"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
