// SPDX-License-Identifier: MIT
// Tests of the point-set loader's text formats: CSV tables in their
// variants and errors, VTK PolyData in ASCII and base64 binary.
#include "quarn/mesh/io/point_set_input.hpp"

#include <cstdio>
#include <fstream>
#include <functional>

#include <absl/strings/escaping.h>
#include <gtest/gtest.h>

#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/io/point_set_output.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// Binary mode writes the text byte for byte, so the "\r\n" and BOM cases reach the loader
// unchanged on any platform; trunc replaces a file left by an earlier run.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    file << text;
}

// Reads vertex v of a named double vertex attribute; the lookup result is dereferenced directly,
// so callers pass only names the loaded mesh is expected to have.
double attribute_value(const AttributeManager& manager,
                       const std::string& name,
                       index_t v) {
    return manager.find_attribute<double>(name)->value(v);
}

// One valid CSV input and its expected result; name is also the file name and the test name.
struct CsvCase {
    std::string name;
    // Selects the loader: 2 runs load_point_set<2>, any other value runs the 3D loader.
    index_t dimension;
    std::string text;
    // Expected: points row by row, then the attribute names and the values
    // of the first attribute.
    std::vector<std::array<double, 3>> points;
    std::vector<std::string> attributes;
    std::vector<double> first_attribute;
};
// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }
class CsvPointSetTest : public ::testing::TestWithParam<CsvCase> {};

template <index_t dimension>
void check_csv(const CsvCase& c, const std::string& path) {
    const auto mesh = load_point_set<dimension>(path);
    ASSERT_EQ(mesh->nb_vertices(), c.points.size());
    for (index_t v = 0; v < c.points.size(); ++v) {
        for (local_index_t d = 0; d < dimension; ++d) {
            EXPECT_EQ(mesh->point(v).value(d), c.points[v][d]);
        }
    }
    auto names = mesh->vertex_attribute_manager().attribute_names();
    // The loaded mesh also lists an attribute named "points", which the expected lists leave out,
    // so it is dropped before comparing.
    names.erase(std::remove(names.begin(), names.end(), "points"), names.end());
    EXPECT_EQ(names, c.attributes);
    // When first_attribute is empty this loop never runs, so front() is never called on an empty
    // attributes list.
    for (index_t v = 0; v < c.first_attribute.size(); ++v) {
        EXPECT_EQ(attribute_value(mesh->vertex_attribute_manager(),
                                  c.attributes.front(), v),
                  c.first_attribute[v]);
    }
}

TEST_P(CsvPointSetTest, ReadsPointsAndDoubleColumns) {
    const auto& c = GetParam();
    // Each case writes its own file in the working directory, named after the case.
    const auto path = c.name + ".csv";
    write_text(path, c.text);
    if (c.dimension == 2) {
        check_csv<2>(c, path);
    } else {
        check_csv<3>(c, path);
    }
    // An ASSERT failure inside check_csv returns only from check_csv, so the file is still
    // removed.
    std::remove(path.c_str());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, CsvPointSetTest, ::testing::Values(
    CsvCase{"plain_2d", 2, "x,y\n0,1\n2.5,-3e2\n",
        {{0., 1., 0.}, {2.5, -300., 0.}}, {}, {}},
    CsvCase{"plain_3d", 3, "x,y,z\n1,2,3\n",
        {{1., 2., 3.}}, {}, {}},
    CsvCase{"data_points_with_value_and_weight", 2,
        "x,y,quarn_implicit_value,quarn_implicit_weight\n"
        "0,0,1.5,1\n1,0,-2,0.5\n",
        {{0., 0., 0.}, {1., 0., 0.}},
        {"quarn_implicit_value", "quarn_implicit_weight"}, {1.5, -2.}},
    CsvCase{"columns_in_any_order", 3, "value,z,y,x\n7,3,2,1\n8,6,5,4\n",
        {{1., 2., 3.}, {4., 5., 6.}}, {"value"}, {7., 8.}},
    CsvCase{"quoted_header_and_spaces", 2,
        "\"x\", \"y\" ,\"my value\"\n 1 , 2 , 3 \n",
        {{1., 2., 0.}}, {"my value"}, {3.}},
    CsvCase{"crlf_and_blank_trailing_lines", 2, "x,y,w\r\n1,2,3\r\n4,5,6\r\n\r\n\n",
        {{1., 2., 0.}, {4., 5., 0.}}, {"w"}, {3., 6.}},
    CsvCase{"no_final_newline_and_bom", 2, "\xEF\xBB\xBFx,y\n1,2",
        {{1., 2., 0.}}, {}, {}},
    CsvCase{"z_column_is_an_attribute_in_2d", 2, "x,y,z\n1,2,3\n",
        {{1., 2., 0.}}, {"z"}, {3.}},
    CsvCase{"upper_case_axes", 3, "X,Y,Z\n1,2,3\n",
        {{1., 2., 3.}}, {}, {}},
    CsvCase{"header_only", 3, "x,y,z\n", {}, {}, {}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

struct BadCsvCase {
    std::string name;
    index_t dimension;
    std::string text;
    // Text expected after "line ": the line number, a colon and the reason.
    std::string message;
};
void PrintTo(const BadCsvCase& c, std::ostream* os) { *os << c.name; }
class BadCsvTest : public ::testing::TestWithParam<BadCsvCase> {};

TEST_P(BadCsvTest, IsRefusedNamingTheFileAndLine) {
    const auto& c = GetParam();
    const auto path = c.name + ".csv";
    write_text(path, c.text);
    test::expect_error_start(
        [&] {
            if (c.dimension == 2) {
                load_point_set<2>(path);
            } else {
                load_point_set<3>(path);
            }
        },
        "[load_point_set] Invalid CSV file " + path + ", line " + c.message);
    std::remove(path.c_str());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BadCsvTest, ::testing::Values(
    BadCsvCase{"empty", 2, "", "1: no header row"},
    BadCsvCase{"no_y", 2, "x,value\n1,2\n", "1: the header has no column 'y'"},
    BadCsvCase{"no_z_in_3d", 3, "x,y,value\n1,2,3\n",
        "1: the header has no column 'z'"},
    BadCsvCase{"repeated_column", 2, "x,y,x\n1,2,3\n",
        "1: column 'x' given twice"},
    BadCsvCase{"empty_column_name", 2, "x,,y\n1,2,3\n",
        "1: empty or reserved column name"},
    BadCsvCase{"too_few_columns", 3, "x,y,z\n1,2,3\n4,5\n",
        "3: 2 values, the header has 3 columns"},
    BadCsvCase{"too_many_columns", 2, "x,y\n1,2,3\n",
        "2: more than the 2 values"},
    BadCsvCase{"not_a_number", 2, "x,y,w\n1,2,3\n1,abc,3\n",
        "3: 'abc' is not a number (column 'y')"},
    BadCsvCase{"number_with_junk", 2, "x,y\n1,2.5.3\n",
        "2: '2.5.3' is not a number"},
    BadCsvCase{"empty_value", 2, "x,y\n1,\n", "2: '' is not a number"},
    BadCsvCase{"blank_line_inside", 2, "x,y\n1,2\n\n3,4\n",
        "3: empty row before the end"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(PointSetInput, ReadsTheVtkPolyDataWrittenByTheVtkWriter) {
    // Five points with a scalar and a vector attribute are written by the point-set writer and
    // read back by the loader from the same .vtp file.
    auto mesh = PointSet<3>::create();
    auto builder = PointSetBuilder<3>::create(*mesh);
    auto value = mesh->vertex_attribute_manager()
                     .find_or_create_attribute<VariableAttribute, double>(
                         "quarn_implicit_value", 0.);
    mesh->vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, Vector<3>>("normal",
                                                                Vector<3>{});
    for (index_t v = 0; v < 5; ++v) {
        // Values such as 1/3 and 0.1 * v have no short decimal form, so the exact comparisons
        // below test how precisely the file keeps them.
        builder->create_point(Point<3>{{0.1 * v, 1. / 3., -2. * v}});
        value->set_value(v, 1. / (v + 1.));
    }
    save_point_set(*mesh, "points.vtp");
    const auto loaded = load_point_set<3>("points.vtp");
    ASSERT_EQ(loaded->nb_vertices(), 5u);
    for (index_t v = 0; v < 5; ++v) {
        EXPECT_EQ(loaded->point(v), mesh->point(v));
        EXPECT_EQ(attribute_value(loaded->vertex_attribute_manager(),
                                  "quarn_implicit_value", v),
                  1. / (v + 1.));
    }
    // Vectors are not scalars: left out.
    EXPECT_FALSE(loaded->vertex_attribute_manager().attribute_exists("normal"));
    // Reading the 3D file with the 2D loader keeps x and y and drops z: vertex 4 was (0.4, 1/3,
    // -8) and comes back as (0.4, 1/3).
    const auto flat = load_point_set<2>("points.vtp");
    EXPECT_EQ(flat->point(4), (Point<2>{{0.4, 1. / 3.}}));
    std::remove("points.vtp");
}

// Prefixes the raw bytes with a 4-byte byte count and base64-encodes both together; for six
// doubles the header holds 48. The count is copied from memory in host byte order.
std::string base64_block(const std::string& raw) {
    const auto size = static_cast<std::uint32_t>(raw.size());
    return absl::Base64Escape(
        std::string(reinterpret_cast<const char*>(&size), 4) + raw);
}

// A minimal two-point PolyData file with a Float32 "weight" point array and a Float64
// three-component Points array, both in binary format; the Points array has no Name, so its errors
// read "DataArray ''".
std::string binary_vtp(const std::string& points_block,
                       const std::string& data_block) {
    return "<?xml version=\"1.0\"?>\n<VTKFile type=\"PolyData\" "
           "byte_order=\"LittleEndian\">\n<PolyData>\n<Piece "
           "NumberOfPoints=\"2\">\n<PointData>\n<DataArray type=\"Float32\" "
           "Name=\"weight\" format=\"binary\">\n" +
           data_block +
           "\n</DataArray>\n</PointData>\n<Points>\n<DataArray "
           "type=\"Float64\" NumberOfComponents=\"3\" format=\"binary\">\n" +
           points_block +
           "\n</DataArray>\n</Points>\n</Piece>\n</PolyData>\n</VTKFile>\n";
}

TEST(PointSetInput, ReadsBase64BinaryArrays) {
    // Points (1, 2, 3) and (4, 5, 6): 48 bytes of coordinates, and 8 bytes for the two weights.
    const std::array<double, 6> coordinates{1., 2., 3., 4., 5., 6.};
    const std::array<float, 2> weights{0.5f, 2.f};
    const std::string points(reinterpret_cast<const char*>(coordinates.data()),
                             sizeof(coordinates));
    const std::string data(reinterpret_cast<const char*>(weights.data()),
                           sizeof(weights));
    write_text("binary.vtp",
               binary_vtp(base64_block(points), base64_block(data)));
    const auto mesh = load_point_set<3>("binary.vtp");
    ASSERT_EQ(mesh->nb_vertices(), 2u);
    EXPECT_EQ(mesh->point(1), (Point<3>{{4., 5., 6.}}));
    // The Float32 weight 2 of vertex 1 is read back as the double 2.
    EXPECT_EQ(attribute_value(mesh->vertex_attribute_manager(), "weight", 1),
              2.);

    // A block that announces more bytes than it holds.
    const auto size = std::uint32_t{400};
    // The points header claims 400 bytes while only 48 follow, and the weight block stays valid,
    // so the refusal names the unnamed Points array.
    write_text(
        "binary.vtp",
        binary_vtp(
            absl::Base64Escape(
                std::string(reinterpret_cast<const char*>(&size), 4) + points),
            base64_block(data)));
    test::expect_error_start(
        [] { load_point_set<3>("binary.vtp"); },
        "[load_point_set] Invalid VTK file binary.vtp, "
        "DataArray '': the binary block announces 400 bytes");
    std::remove("binary.vtp");
}

// One malformed .vtp input; message is appended right after the path, so it starts with ": " for
// file-level errors or ", DataArray" for errors in one array.
struct BadVtpCase {
    std::string name;
    std::string text;
    std::string message;
};
void PrintTo(const BadVtpCase& c, std::ostream* os) { *os << c.name; }
class BadVtpTest : public ::testing::TestWithParam<BadVtpCase> {};

// Every case is read with the 3D loader.
TEST_P(BadVtpTest, IsRefusedNamingTheFile) {
    const auto& c = GetParam();
    const auto path = c.name + ".vtp";
    write_text(path, c.text);
    test::expect_error_start(
        [&] { load_point_set<3>(path); },
        "[load_point_set] Invalid VTK file " + path + c.message);
    std::remove(path.c_str());
}

// Declares two points, so the cases inside it can give fewer values than two points need; with
// three components that is six.
const std::string PIECE_START =
    "<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"2\">";
// Closes the elements opened by PIECE_START, giving well-formed XML around each case's body.
const std::string PIECE_END = "</Piece></PolyData></VTKFile>";

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BadVtpTest, ::testing::Values(
    BadVtpCase{"not_xml", "x,y\n1,2\n", ": XML error at offset"},
    BadVtpCase{"broken_xml", "<VTKFile type=\"PolyData\"><PolyData>",
        ": XML error"},
    BadVtpCase{"unstructured_grid", "<VTKFile type=\"UnstructuredGrid\"/>",
        ": not a VTK PolyData file"},
    BadVtpCase{"no_points", PIECE_START + PIECE_END, ": no Points DataArray"},
    BadVtpCase{"too_few_coordinates", PIECE_START +
        "<Points><DataArray NumberOfComponents=\"3\" format=\"ascii\">1 2 3"
        "</DataArray></Points>" + PIECE_END,
        ", DataArray '': 3 values for 2 points"},
    BadVtpCase{"not_a_number", PIECE_START +
        "<Points><DataArray NumberOfComponents=\"3\" format=\"ascii\">1 2 3 4 "
        "five 6</DataArray></Points>" + PIECE_END,
        ", DataArray '': value 4 is not a number"},
    BadVtpCase{"appended_data", PIECE_START +
        "<Points><DataArray NumberOfComponents=\"3\" format=\"appended\"/>"
        "</Points>" + PIECE_END,
        ", DataArray '': format 'appended' is not read"},
    BadVtpCase{"short_point_data", PIECE_START +
        "<PointData><DataArray Name=\"w\" format=\"ascii\">1</DataArray>"
        "</PointData><Points><DataArray NumberOfComponents=\"3\" "
        "format=\"ascii\">1 2 3 4 5 6</DataArray></Points>" + PIECE_END,
        ", DataArray 'w': 1 values for 2 points"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
