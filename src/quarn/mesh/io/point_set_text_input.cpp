// SPDX-License-Identifier: MIT
// CSV and VTK PolyData readers of point sets: the rows or points are
// gathered in flat arrays, then the point set is built in one go.
#include "point_set_text_input.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/ascii.h>
#include <absl/strings/escaping.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>
#include <fast_float/fast_float.h>
#include <pugixml.hpp>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>

namespace quarn {
namespace detail {
namespace {

// Axis column names: compared ignoring case against CSV headers, and given to the coordinate
// columns built from VTK points.
constexpr std::array<const char*, 3> AXIS_NAMES{"x", "y", "z"};

/// Column values gathered per column, then moved into a new point set.
template <index_t dimension>
std::unique_ptr<PointSet<dimension>> build_point_set(
    const std::vector<std::string>& names,
    const std::vector<std::vector<double>>& columns,
    const std::array<size_t, dimension>& axes,
    size_t nb_points) {
    // Every column must hold nb_points values. Columns whose index is in axes give the
    // coordinates; each other column becomes a double VariableAttribute named after it, with
    // default 0. With names {id, x, y} in 2D, axes is {1, 2} and column 0 becomes the attribute
    // "id".
    auto mesh = PointSet<dimension>::create();
    auto builder = PointSetBuilder<dimension>::create(*mesh);
    builder->create_vertices(static_cast<index_t>(nb_points));
    std::array<double, dimension> coordinates;
    // Callers keep nb_points below NO_ID, so every v fits in index_t.
    for (index_t v = 0; v < nb_points; ++v) {
        for (index_t d = 0; d < dimension; ++d) {
            coordinates[d] = columns[axes[d]][v];
        }
        builder->set_point(v, Point<dimension>{coordinates});
    }
    auto& manager = mesh->vertex_attribute_manager();
    for (size_t c = 0; c < names.size(); ++c) {
        if (std::find(axes.begin(), axes.end(), c) != axes.end()) {
            continue;
        }
        auto attribute =
            manager
                .template find_or_create_attribute<VariableAttribute, double>(
                    names[c], 0., AttributeProperties{});
        for (index_t v = 0; v < nb_points; ++v) {
            attribute->set_value(v, columns[c][v]);
        }
    }
    return mesh;
}

// Strips surrounding whitespace, then one pair of double quotes; whitespace inside the quotes
// stays, so ' " x " ' becomes ' x '. A lone quote character is kept as it is.
absl::string_view strip_quotes(absl::string_view field) {
    field = absl::StripAsciiWhitespace(field);
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
        field = field.substr(1, field.size() - 2);
    }
    return field;
}

/// One line of the content at a time, without its end of line: "\n",
/// "\r\n" or a lone "\r" (old Mac files and some spreadsheet exports).
class LineReader {
public:
    explicit LineReader(absl::string_view content) : content_{content} {
        // A UTF-8 byte-order mark is not part of the first name.
        if (absl::StartsWith(content_, "\xEF\xBB\xBF")) {
            position_ = 3;
        }
    }
    // Returns false once the content is used up. A line ends at the first \r or \n, and the next
    // one starts after it, or after both characters of a \r\n pair: "a\r\nb" gives "a" then "b". A
    // final end of line adds no empty line, but "a\n\n" gives "a" and "". line_number_ counts the
    // lines returned, so the first is 1.
    bool next(absl::string_view& line) {
        if (position_ >= content_.size()) {
            return false;
        }
        const auto end = content_.find_first_of("\r\n", position_);
        const auto stop =
            end == absl::string_view::npos ? content_.size() : end;
        line = content_.substr(position_, stop - position_);
        position_ = stop + 1;
        if (stop + 1 < content_.size() && content_[stop] == '\r' &&
            content_[stop + 1] == '\n') {
            ++position_;
        }
        ++line_number_;
        return true;
    }
    size_t line_number() const { return line_number_; }

private:
    absl::string_view content_;
    size_t position_{0};
    size_t line_number_{0};
};

bool is_blank(absl::string_view line) {
    return absl::StripAsciiWhitespace(line).empty();
}

}  // namespace

// The first line is the header; every following non-blank line is one point with one value per
// header column. Blank lines are allowed only after the last row, and a file with a header and no
// rows gives a point set with no vertices.
template <index_t dimension>
std::unique_ptr<PointSet<dimension>> load_point_set_csv(
    const char* scope, absl::string_view filename, absl::string_view content) {
    LineReader lines{content};
    // Messages carry a line number, 1 for every header error.
    const auto fail = [&](size_t line, const auto&... what) {
        throw OpenQuarnException{
            scope,  " Invalid CSV file ", filename, ", line ", line, ": ",
            what...};
    };
    absl::string_view line;
    if (!lines.next(line) || is_blank(line)) {
        fail(1, "no header row");
    }
    std::vector<std::string> names;
    absl::flat_hash_set<std::string> seen;
    // Fields are split at every comma, then whitespace and one pair of quotes are stripped.
    // Duplicates compare exactly, so "X" and "x" can both appear.
    for (const auto field : absl::StrSplit(line, ',')) {
        std::string name{strip_quotes(field)};
        if (name.empty() || name == "points") {
            fail(1, "empty or reserved column name '",
                 escape_non_printable(name), "' in the header");
        }
        if (!seen.insert(name).second) {
            fail(1, "column '", escape_non_printable(name), "' given twice");
        }
        names.push_back(std::move(name));
    }
    std::array<size_t, dimension> axes;
    // The first name equal to the axis name ignoring case is taken, so with both "X" and "x" the
    // earlier one gives the coordinate and the other becomes an attribute.
    for (index_t d = 0; d < dimension; ++d) {
        const auto it = std::find_if(
            names.begin(), names.end(), [d](const std::string& name) {
                return absl::EqualsIgnoreCase(name, AXIS_NAMES[d]);
            });
        if (it == names.end()) {
            fail(1, "the header has no column '", AXIS_NAMES[d], "' (a ",
                 dimension, "D point set needs ",
                 dimension == 2 ? "x and y" : "x, y and z", ")");
        }
        axes[d] = static_cast<size_t>(it - names.begin());
    }

    std::vector<std::vector<double>> columns(names.size());
    size_t nb_points{0};
    size_t first_blank{0};
    while (lines.next(line)) {
        if (is_blank(line)) {
            if (first_blank == 0) {
                first_blank = lines.line_number();
            }
            continue;
        }
        if (first_blank != 0) {
            fail(first_blank, "empty row before the end of the table");
        }
        size_t column{0};
        size_t start{0};
        // Walks the fields from comma to comma. The column check runs before parsing, so an extra
        // value fails on its own, e.g. "1,2,3,4" under a header of three names. A trailing comma
        // yields an empty last field, which fails either as an extra value or as not a number.
        while (true) {
            const auto comma = line.find(',', start);
            const auto stop =
                comma == absl::string_view::npos ? line.size() : comma;
            if (column == names.size()) {
                fail(lines.line_number(), "more than the ", names.size(),
                     " values of the header");
            }
            const auto field = strip_quotes(line.substr(start, stop - start));
            double value;
            const auto result = fast_float::from_chars(
                field.data(), field.data() + field.size(), value);
            // The whole field must be consumed, so "1.5m" fails; an empty field fails too.
            if (field.empty() || result.ec != std::errc{} ||
                result.ptr != field.data() + field.size()) {
                fail(lines.line_number(), "'", escape_non_printable(field),
                     "' is not a number (column '",
                     escape_non_printable(names[column]), "')");
            }
            columns[column].push_back(value);
            ++column;
            if (comma == absl::string_view::npos) {
                break;
            }
            start = comma + 1;
        }
        if (column != names.size()) {
            fail(lines.line_number(), column, " values, the header has ",
                 names.size(), " columns");
        }
        ++nb_points;
        // Keeps the count below NO_ID so build_point_set can convert it to index_t.
        if (nb_points >= NO_ID) {
            fail(lines.line_number(), "too many rows");
        }
    }
    return build_point_set<dimension>(names, columns, axes, nb_points);
}

namespace {

/// Values of a VTK DataArray, from its ASCII text or its base64 "binary"
/// block (a byte count then raw little-endian values).
class DataArrayReader {
public:
    // filename and header_type are kept as views, so the caller's string and the parsed XML
    // document must outlive the reader.
    DataArrayReader(const char* scope,
                    absl::string_view filename,
                    absl::string_view header_type)
        : scope_{scope}, filename_{filename}, header_type_{header_type} {}

    // Declared noreturn so values() may end after its call without returning a value. The array's
    // name is escaped because it comes from the file.
    [[noreturn]] void fail(const pugi::xml_node& array,
                           absl::string_view what) const {
        throw OpenQuarnException{
            scope_,
            " Invalid VTK file ",
            filename_,
            ", DataArray '",
            escape_non_printable(array.attribute("Name").value()),
            "': ",
            what};
    }

    // Dispatches on the format attribute, compared exactly; any other format, including a missing
    // attribute, throws.
    std::vector<double> values(const pugi::xml_node& array) const {
        const absl::string_view format = array.attribute("format").value();
        const absl::string_view text = array.child_value();
        if (format == "ascii") {
            return ascii_values(array, text);
        }
        if (format == "binary") {
            return binary_values(array, text);
        }
        fail(array, absl::StrCat("format '", escape_non_printable(format),
                                 "' is not read (ascii and binary are)"));
    }

private:
    // Numbers separated by whitespace; each must be followed by whitespace or the end, so
    // "1.0,2.0" fails at value 0. Empty or blank text gives no values, and the caller checks the
    // count.
    std::vector<double> ascii_values(const pugi::xml_node& array,
                                     absl::string_view text) const {
        std::vector<double> result;
        const char* cursor = text.data();
        const char* end = text.data() + text.size();
        while (true) {
            while (cursor != end && absl::ascii_isspace(*cursor)) {
                ++cursor;
            }
            if (cursor == end) {
                break;
            }
            double value;
            const auto parsed = fast_float::from_chars(cursor, end, value);
            if (parsed.ec != std::errc{} ||
                (parsed.ptr != end && !absl::ascii_isspace(*parsed.ptr))) {
                fail(array,
                     absl::StrCat("value ", result.size(), " is not a number"));
            }
            result.push_back(value);
            cursor = parsed.ptr;
        }
        return result;
    }

    // Copies each value out with memcpy, which avoids unaligned reads from the byte string, and
    // converts it to double. Bytes are taken in host order; big-endian files are rejected by the
    // caller. count rounds down, but read() has checked that no bytes are left over.
    template <typename T>
    static void convert(absl::string_view bytes, std::vector<double>& result) {
        const auto count = bytes.size() / sizeof(T);
        result.resize(count);
        for (size_t i = 0; i < count; ++i) {
            T value;
            std::memcpy(&value, bytes.data() + i * sizeof(T), sizeof(T));
            result[i] = static_cast<double>(value);
        }
    }

    // Whitespace is removed before base64 decoding. The decoded bytes start with a byte count of 8
    // bytes when header_type is "UInt64" and 4 otherwise, and that count must equal the rest of
    // the block exactly: three Float32 values decode to 4 + 12 = 16 bytes with a count of 12.
    std::vector<double> binary_values(const pugi::xml_node& array,
                                      absl::string_view text) const {
        std::string compact;
        compact.reserve(text.size());
        for (const char c : text) {
            if (!absl::ascii_isspace(c)) {
                compact.push_back(c);
            }
        }
        std::string bytes;
        if (!absl::Base64Unescape(compact, &bytes)) {
            fail(array, "the binary block is not valid base64");
        }
        const size_t header_size = header_type_ == "UInt64" ? 8 : 4;
        if (bytes.size() < header_size) {
            fail(array, "the binary block has no byte count");
        }
        // Zero-initialized so that copying only 4 bytes leaves the remaining bytes 0.
        std::uint64_t nb_bytes{0};
        std::memcpy(&nb_bytes, bytes.data(), header_size);
        if (nb_bytes != bytes.size() - header_size) {
            fail(array,
                 absl::StrCat("the binary block announces ", nb_bytes,
                              " bytes and holds ", bytes.size() - header_size));
        }
        const absl::string_view data =
            absl::string_view{bytes}.substr(header_size);
        const absl::string_view type = array.attribute("type").value();
        std::vector<double> result;
        // The argument only carries its type; its value is never used.
        const auto read = [&](auto sample) {
            using T = decltype(sample);
            if (data.size() % sizeof(T) != 0) {
                fail(array, "the binary block is not a whole number of values");
            }
            convert<T>(data, result);
        };
        // Each VTK type name is matched exactly; Float64 values are kept as they are and the
        // others converted to double.
        if (type == "Float64") {
            read(double{});
        } else if (type == "Float32") {
            read(float{});
        } else if (type == "Int8") {
            read(std::int8_t{});
        } else if (type == "UInt8") {
            read(std::uint8_t{});
        } else if (type == "Int16") {
            read(std::int16_t{});
        } else if (type == "UInt16") {
            read(std::uint16_t{});
        } else if (type == "Int32") {
            read(std::int32_t{});
        } else if (type == "UInt32") {
            read(std::uint32_t{});
        } else if (type == "Int64") {
            read(std::int64_t{});
        } else if (type == "UInt64") {
            read(std::uint64_t{});
        } else {
            fail(array, absl::StrCat("type '", escape_non_printable(type),
                                     "' is not read"));
        }
        return result;
    }

    const char* scope_;
    absl::string_view filename_;
    absl::string_view header_type_;
};

}  // namespace

// Reads an uncompressed little-endian PolyData file with exactly one Piece: its points give the
// coordinates and each one-component PointData array an attribute. Arrays with more components are
// skipped with a warning, while any other mismatch throws.
template <index_t dimension>
std::unique_ptr<PointSet<dimension>> load_point_set_vtp(
    const char* scope, absl::string_view filename, absl::string_view content) {
    const auto fail = [&](const auto&... what) {
        throw OpenQuarnException{scope, " Invalid VTK file ", filename, ": ",
                                 what...};
    };
    pugi::xml_document document;
    const auto parsed = document.load_buffer(content.data(), content.size());
    if (!parsed) {
        fail("XML error at offset ", parsed.offset, ": ", parsed.description());
    }
    const auto root = document.child("VTKFile");
    if (!root ||
        absl::string_view{root.attribute("type").value()} != "PolyData") {
        fail("not a VTK PolyData file");
    }
    // The presence of the attribute alone is rejected, whatever its value.
    if (root.attribute("compressor")) {
        fail("compressed data is not read");
    }
    // Only an explicit "BigEndian" is rejected; a missing byte_order is read as little-endian.
    if (absl::string_view{root.attribute("byte_order").value()} ==
        "BigEndian") {
        fail("big-endian data is not read");
    }
    const auto piece = root.child("PolyData").child("Piece");
    if (!piece || piece.next_sibling("Piece")) {
        fail("a point set is read from exactly one Piece");
    }
    // A missing NumberOfPoints reads as 0, and then the Points array must hold no values.
    const auto nb_points = piece.attribute("NumberOfPoints").as_ullong(0);
    if (nb_points >= NO_ID) {
        fail("too many points");
    }
    // A file without header_type uses 4-byte counts.
    const DataArrayReader reader{
        scope, filename, root.attribute("header_type").as_string("UInt32")};
    const auto points_array = piece.child("Points").child("DataArray");
    if (!points_array) {
        fail("no Points DataArray");
    }
    // Points always store 3 components; a 2D point set keeps x and y and drops z. A missing
    // NumberOfComponents reads as 1 and fails.
    if (points_array.attribute("NumberOfComponents").as_uint(1) != 3) {
        reader.fail(points_array, "points have 3 components");
    }
    const auto coordinates = reader.values(points_array);
    // For example 4 points need exactly 12 values.
    if (coordinates.size() != 3 * nb_points) {
        reader.fail(points_array,
                    absl::StrCat(coordinates.size(), " values for ", nb_points,
                                 " points of 3 coordinates"));
    }

    // Columns: the point coordinates, then one per scalar point-data array.
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;
    std::array<size_t, dimension> axes;
    for (index_t d = 0; d < dimension; ++d) {
        names.push_back(AXIS_NAMES[d]);
        axes[d] = d;
        // Coordinate d of point v sits at 3 * v + d, so the y of point 2 is value 7.
        std::vector<double> column(nb_points);
        for (size_t v = 0; v < nb_points; ++v) {
            column[v] = coordinates[3 * v + d];
        }
        columns.push_back(std::move(column));
    }
    // Names are checked against the coordinate columns too, so an array named "x" fails, while in
    // 2D an array named "z" becomes an attribute.
    for (const auto array : piece.child("PointData").children("DataArray")) {
        const std::string name = array.attribute("Name").value();
        const auto components =
            array.attribute("NumberOfComponents").as_uint(1);
        if (components != 1) {
            Logger::log_warn(scope, " Point data '", escape_non_printable(name),
                             "' of ", components, " components in ", filename,
                             " is not read (only scalars are).");
            continue;
        }
        if (name.empty() || name == "points" ||
            std::find(names.begin(), names.end(), name) != names.end()) {
            reader.fail(array, "missing, reserved or repeated name");
        }
        auto values = reader.values(array);
        if (values.size() != nb_points) {
            reader.fail(array, absl::StrCat(values.size(), " values for ",
                                            nb_points, " points"));
        }
        names.push_back(name);
        columns.push_back(std::move(values));
    }
    return build_point_set<dimension>(names, columns, axes, nb_points);
}

// Only 2D and 3D readers are compiled.
template std::unique_ptr<PointSet<2>> load_point_set_csv<2>(const char*,
                                                            absl::string_view,
                                                            absl::string_view);
template std::unique_ptr<PointSet<3>> load_point_set_csv<3>(const char*,
                                                            absl::string_view,
                                                            absl::string_view);
template std::unique_ptr<PointSet<2>> load_point_set_vtp<2>(const char*,
                                                            absl::string_view,
                                                            absl::string_view);
template std::unique_ptr<PointSet<3>> load_point_set_vtp<3>(const char*,
                                                            absl::string_view,
                                                            absl::string_view);

}  // namespace detail
}  // namespace quarn
