// SPDX-License-Identifier: MIT
// Parser of Gmsh MSH 4.1 files. ASCII and binary files share one reading
// path: numbers come from whitespace-separated tokens or from raw
// little-endian (or byte-swapped) values, section markers are text lines in
// both. Every count is checked against the bytes left before anything is
// allocated, and every node and entity reference against what the file
// defined before it.
#include "msh_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <absl/strings/ascii.h>
#include <absl/strings/str_cat.h>
#include <fast_float/fast_float.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace detail {
namespace {

// One row of the element table: the Gmsh element type number, the dimension of the entity its
// elements may lie on, its node count, a name for messages and whether the reader accepts it.
struct ElementType {
    int type;
    index_t dimension;
    index_t nb_nodes;
    const char* name;
    bool is_supported;
};

// The first-order types are read; the others are named in the message that
// refuses them.
// clang-format off
constexpr std::array<ElementType, 23> ELEMENT_TYPES{{
    {1,  1, 2,  "2-node line",                             true},
    {2,  2, 3,  "3-node triangle",                         true},
    {3,  2, 4,  "4-node quadrangle",                       true},
    {4,  3, 4,  "4-node tetrahedron",                      true},
    {5,  3, 8,  "8-node hexahedron",                       true},
    {6,  3, 6,  "6-node prism",                            true},
    {7,  3, 5,  "5-node pyramid",                          true},
    {8,  1, 3,  "3-node second-order line",                false},
    {9,  2, 6,  "6-node second-order triangle",            false},
    {10, 2, 9,  "9-node second-order quadrangle",          false},
    {11, 3, 10, "10-node second-order tetrahedron",        false},
    {12, 3, 27, "27-node second-order hexahedron",         false},
    {13, 3, 18, "18-node second-order prism",              false},
    {14, 3, 14, "14-node second-order pyramid",            false},
    {15, 0, 1,  "1-node point",                            true},
    {16, 2, 8,  "8-node second-order quadrangle",          false},
    {17, 3, 20, "20-node second-order hexahedron",         false},
    {18, 3, 15, "15-node second-order prism",              false},
    {19, 3, 13, "13-node second-order pyramid",            false},
    {20, 2, 9,  "9-node third-order incomplete triangle",  false},
    {21, 2, 10, "10-node third-order triangle",            false},
    {26, 1, 4,  "4-node third-order line",                 false},
    {29, 3, 20, "20-node third-order tetrahedron",         false},
}};
// clang-format on

const ElementType* find_element_type(int type) {
    // Linear search over the 23 rows; the table is small and the search runs once per element
    // block, not once per element.
    for (const auto& candidate : ELEMENT_TYPES) {
        if (candidate.type == type) {
            return &candidate;
        }
    }
    // Unknown type numbers give nullptr, which read_elements reports without a name.
    return nullptr;
}

// Indexed by entity dimension, 0 to 3, for messages only.
constexpr std::array<const char*, 4> ENTITY_NAMES{"point", "curve", "surface",
                                                  "volume"};
constexpr std::array<const char*, 4> ENTITY_PLURALS{"points", "curves",
                                                    "surfaces", "volumes"};

// The whitespace set of the C locale, tested directly so that parsing does not depend on the
// current locale.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f';
}

/// At most 40 characters of a piece of the file, unprintable bytes as '?',
/// for messages.
std::string excerpt(absl::string_view text) {
    // Only the first 40 bytes are kept, so a token that runs over a whole binary block still gives
    // a short message.
    std::string result{text.substr(0, 40)};
    for (auto& c : result) {
        if (!absl::ascii_isprint(static_cast<unsigned char>(c))) {
            c = '?';
        }
    }
    if (text.size() > 40) {
        result += "...";
    }
    return result;
}

/// Node tag -> node index: a flat table over the tag range announced by
/// the $Nodes header when that range is not much larger than the node
/// count, a hash map otherwise (sparse tags).
class NodeTags {
public:
    // Must be called once per $Nodes section before any add; it drops every tag of an earlier
    // call.
    void reset(std::uint64_t nb_nodes,
               std::uint64_t min_tag,
               std::uint64_t max_tag) {
        min_tag_ = min_tag;
        dense_.clear();
        sparse_.clear();
        // Example: 1000 nodes tagged 1 to 1000 give a range of 999, below 4 * 1000 + 1024 = 5024,
        // so a 1000-slot table is used; 1000 nodes tagged up to 1000000 exceed it and go to the
        // hash map. With no nodes the table stays empty and every find misses.
        is_dense_ = nb_nodes == 0 || max_tag - min_tag < 4 * nb_nodes + 1024;
        if (is_dense_ && nb_nodes > 0) {
            // Every slot starts as NO_ID, which marks a tag with no node, so node indices must
            // stay below NO_ID.
            dense_.assign(max_tag - min_tag + 1, NO_ID);
        } else {
            sparse_.reserve(nb_nodes);
        }
    }

    /// False if the tag has a node already. The tag is in the range.
    bool add(std::uint64_t tag, index_t node) {
        if (is_dense_) {
            // No bounds check here: read_nodes checks the tag against the header range before
            // calling add.
            auto& slot = dense_[tag - min_tag_];
            if (slot != NO_ID) {
                return false;
            }
            slot = node;
            return true;
        }
        // emplace keeps the first node of a tag, so a repeated tag returns false in both layouts.
        return sparse_.emplace(tag, node).second;
    }

    /// NO_ID if no node has that tag.
    index_t find(std::uint64_t tag) const {
        if (is_dense_) {
            // Unlike add, find takes any tag, because element node tags are not checked against
            // the range first; unsigned subtraction is safe once tag >= min_tag.
            if (tag < min_tag_ || tag - min_tag_ >= dense_.size()) {
                return NO_ID;
            }
            return dense_[tag - min_tag_];
        }
        const auto it = sparse_.find(tag);
        return it == sparse_.end() ? NO_ID : it->second;
    }

private:
    // Chosen by reset; true with an empty table until then, so find returns NO_ID for every tag
    // before any $Nodes section.
    bool is_dense_{true};
    std::uint64_t min_tag_{0};
    std::vector<index_t> dense_;
    absl::flat_hash_map<std::uint64_t, index_t> sparse_;
};

class MshParser {
public:
    MshParser(absl::string_view content,
              const char* scope,
              absl::string_view filename)
        : content_{content}, scope_{scope}, filename_{filename} {}

    // Makes a single pass over content_, so each parser object is used for one parse only; file_
    // is moved out at the end.
    MshFile parse() {
        skip_whitespace();
        // Leading blank lines are allowed, but the first non-blank line must be exactly the marker
        // after trailing blanks are stripped.
        if (pos_ >= content_.size() || read_line() != "$MeshFormat") {
            fail(
                "the file does not start with $MeshFormat: not a Gmsh mesh "
                "file");
        }
        // section_ names the current section in every message and gives the $End marker that
        // expect_section_end and skip_section look for.
        section_ = "MeshFormat";
        read_mesh_format();
        // Sections may come in any order at this level; read_nodes and read_elements enforce the
        // order they depend on themselves.
        for (;;) {
            skip_whitespace();
            if (pos_ >= content_.size()) {
                break;
            }
            const auto line = read_line();
            // A lone '$' is refused too, since it would name an empty section.
            if (line.size() < 2 || line.front() != '$') {
                fail("expected a section such as $Nodes, found '",
                     excerpt(line), "'");
            }
            section_ = std::string{line.substr(1)};
            if (section_ == "PhysicalNames") {
                once(has_physical_names_);
                read_physical_names();
            } else if (section_ == "Entities") {
                once(has_entities_);
                read_entities();
            } else if (section_ == "Nodes") {
                once(has_nodes_);
                read_nodes();
            } else if (section_ == "Elements") {
                once(has_elements_);
                read_elements();
            } else if (section_ == "PartitionedEntities") {
                fail(
                    "partitioned meshes are not supported (save the mesh "
                    "without partitions)");
            } else if (section_ == "MeshFormat") {
                fail("the $MeshFormat section is given twice");
            } else {
                // Sections this reader does not use are skipped whole, whatever their content or
                // encoding.
                skip_section();
            }
        }
        // $PhysicalNames is optional; of the required sections, the first missing one in file
        // order is the one reported.
        const char* missing = !has_entities_   ? "$Entities"
                              : !has_nodes_    ? "$Nodes"
                              : !has_elements_ ? "$Elements"
                                               : nullptr;
        if (missing != nullptr) {
            // Points the message at the line where the file ended, not at the last token read.
            token_line_ = line_;
            fail("the file has no ", missing,
                 " section (it is truncated or holds no mesh)");
        }
        return std::move(file_);
    }

private:
    /// Throws naming the line of the current token, or its byte offset once
    /// a binary file's header is read (binary data holds end-of-line bytes
    /// of its own, so lines mean nothing there).
    template <typename... Args>
    [[noreturn]] void fail(const Args&... what) const {
        // binary_ is set only once the binary header line is read, so errors in the $MeshFormat
        // text still give a line.
        if (binary_) {
            throw OpenQuarnException{scope_,        " Invalid Gmsh file ",
                                     filename_,     ", byte ",
                                     token_offset_, ": ",
                                     what...};
        }
        throw OpenQuarnException{scope_,    " Invalid Gmsh file ", filename_,
                                 ", line ", token_line_,           ": ",
                                 what...};
    }

    // Called with the flag of the section just opened; a second section of the same name fails
    // before any of it is read.
    void once(bool& seen) {
        if (seen) {
            fail("the $", section_, " section is given twice");
        }
        seen = true;
    }

    // Text.

    void skip_whitespace() {
        // Counts each newline it passes so that text messages name the right line.
        while (pos_ < content_.size() && is_space(content_[pos_])) {
            if (content_[pos_] == '\n') {
                ++line_;
            }
            ++pos_;
        }
    }

    /// The rest of the current line without its end and trailing blanks.
    absl::string_view read_line() {
        // Records where the line starts for messages before pos_ moves past it.
        token_line_ = line_;
        token_offset_ = pos_;
        const auto end = content_.find('\n', pos_);
        const auto stop =
            end == absl::string_view::npos ? content_.size() : end;
        const auto line = content_.substr(pos_, stop - pos_);
        pos_ = stop;
        // The last line of a file may lack its newline; then pos_ stops at the end and line_ does
        // not advance.
        if (end != absl::string_view::npos) {
            ++pos_;
            ++line_;
        }
        return absl::StripTrailingAsciiWhitespace(line);
    }

    // A token is a maximal run of non-space bytes; reading past the end fails here rather than
    // returning an empty token.
    absl::string_view text_token(const char* what) {
        skip_whitespace();
        token_line_ = line_;
        token_offset_ = pos_;
        if (pos_ >= content_.size()) {
            fail("unexpected end of file: expected ", what, " in the $",
                 section_, " section");
        }
        const auto start = pos_;
        while (pos_ < content_.size() && !is_space(content_[pos_])) {
            ++pos_;
        }
        return content_.substr(start, pos_ - start);
    }

    template <typename T>
    T text_integer(const char* what) {
        const auto token = text_token(what);
        T value{};
        // from_chars accepts no leading '+' or blanks and, for unsigned types, no '-';
        // out-of-range values set ec, so "-1" or a 21-digit count fails instead of wrapping.
        const auto result =
            std::from_chars(token.data(), token.data() + token.size(), value);
        // The whole token must be the number: "12abc" parses 12 but leaves bytes, so it is
        // refused.
        if (result.ec != std::errc{} ||
            result.ptr != token.data() + token.size()) {
            fail("expected ", what, ", found '", excerpt(token), "'");
        }
        return value;
    }

    double text_double(const char* what) {
        const auto token = text_token(what);
        double value{0};
        // fast_float parses without locale, so '.' is always the decimal point; NaN and infinities
        // are left to read_double.
        const auto result = fast_float::from_chars(
            token.data(), token.data() + token.size(), value);
        if (result.ec != std::errc{} ||
            result.ptr != token.data() + token.size()) {
            fail("expected ", what, ", found '", excerpt(token), "'");
        }
        return value;
    }

    // Binary values, in the byte order of the file's writer.

    template <typename T>
    T binary_value(const char* what) {
        // Binary data has no lines, so only the byte offset is updated for messages.
        token_offset_ = pos_;
        // pos_ never passes content_.size(), so the subtraction cannot wrap.
        if (content_.size() - pos_ < sizeof(T)) {
            fail("unexpected end of file: expected ", what, " in the $",
                 section_, " section");
        }
        // Copying through a byte buffer reads values at any alignment, and reversing the buffer
        // converts a file written in the other byte order.
        char bytes[sizeof(T)];
        std::memcpy(bytes, content_.data() + pos_, sizeof(T));
        if (swap_bytes_) {
            std::reverse(bytes, bytes + sizeof(T));
        }
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        pos_ += sizeof(T);
        return value;
    }

    // Numbers of the data sections, in the file's encoding.

    std::uint64_t read_size(const char* what) {
        // binary_data_ is true only between a binary section's header marker and its end marker,
        // so the same reader code serves both encodings.
        if (binary_data_) {
            return binary_value<std::uint64_t>(what);
        }
        return text_integer<std::uint64_t>(what);
    }

    // Binary integers are 4 bytes regardless of the size of int on this platform.
    int read_int(const char* what) {
        if (binary_data_) {
            return binary_value<std::int32_t>(what);
        }
        return text_integer<int>(what);
    }

    double read_double(const char* what) {
        const auto value =
            binary_data_ ? binary_value<double>(what) : text_double(what);
        // Coordinates from binary files can hold NaN or infinity bit patterns, and some text forms
        // parse to them, so both are refused here.
        if (!std::isfinite(value)) {
            fail("expected ", what, ", found a value that is not finite");
        }
        return value;
    }

    /// Whether count items of at least min_bytes each fit in what is left.
    void check_count(std::uint64_t count,
                     std::uint64_t min_bytes,
                     const char* what) {
        // Called before each reserve so that a forged count cannot make the reader allocate more
        // than the file could fill.
        const auto left = content_.size() - pos_;
        // Dividing instead of multiplying avoids overflow: with 100 bytes left and 36-byte items,
        // 100 / 36 = 2, so a count of 3 fails.
        if (count > left / min_bytes) {
            fail(count, " ", what, " announced, more than the ", left,
                 " bytes left in the file can hold");
        }
    }

    /// Minimum size of an item of that many integers or doubles.
    std::uint64_t min_bytes(std::uint64_t binary_size,
                            std::uint64_t nb_numbers) const {
        // A text number takes at least a digit and a separator.
        return binary_data_ ? binary_size : 2 * nb_numbers;
    }

    void expect_section_end() {
        // End markers are text in both encodings, so binary reading stops before the marker is
        // looked for.
        binary_data_ = false;
        skip_whitespace();
        const auto expected = absl::StrCat("$End", section_);
        if (pos_ >= content_.size()) {
            token_line_ = line_;
            fail("unexpected end of file: expected ", expected);
        }
        const auto line = read_line();
        // A mismatch means the data did not end where the counts said, which the message states;
        // the comparison ignores trailing blanks because read_line strips them.
        if (line != expected) {
            fail("expected ", expected, ", found '", excerpt(line),
                 "' (the section holds more than its counts announce)");
        }
    }

    void skip_section() {
        const auto expected = absl::StrCat("$End", section_);
        // The marker must start a line; searching from pos_ - 1, the newline that ended the
        // section header, lets a marker on the very next line match.
        const auto marker = absl::StrCat("\n", expected);
        auto found = content_.find(marker, pos_ - 1);
        while (found != absl::string_view::npos) {
            const auto after = found + marker.size();
            // Requiring whitespace or the end after the marker keeps a longer name such as
            // "$EndFooBar" from ending section "Foo".
            if (after == content_.size() || is_space(content_[after])) {
                break;
            }
            found = content_.find(marker, after);
        }
        if (found == absl::string_view::npos) {
            fail("unexpected end of file: the $", section_, " section has no ",
                 expected);
        }
        // Counts the newlines skipped up to and including the one before the marker, then
        // read_line consumes the marker line and counts its own newline.
        line_ += static_cast<std::uint64_t>(std::count(
            content_.begin() + pos_, content_.begin() + found + 1, '\n'));
        pos_ = found + 1;
        read_line();
        Logger::log_debug(scope_, " Gmsh file ", filename_, ": skipped the $",
                          section_, " section");
    }

    // Sections.

    void read_mesh_format() {
        // Only the exact token "4.1" is accepted; "4.10" or "4" are refused.
        const auto version = text_token("the format version");
        if (version != "4.1") {
            fail("MSH version ", excerpt(version),
                 " is not supported: this reader takes version 4.1 (save "
                 "the mesh with gmsh -format msh41)");
        }
        const auto file_type = text_integer<std::uint64_t>("the file type");
        if (file_type > 1) {
            fail("file type ", file_type,
                 " is neither 0 (ASCII) nor 1 (binary)");
        }
        // The data size matters only for binary files; in ASCII files it is read and not checked.
        const auto data_size = text_integer<std::uint64_t>("the data size");
        if (file_type == 1) {
            if (data_size != sizeof(std::uint64_t)) {
                fail("binary files with ", data_size,
                     "-byte sizes are not supported (8 expected)");
            }
            // The byte-order mark follows the newline right after the data size, so the rest of
            // that line must be empty before binary reading starts.
            if (read_line() != "") {
                fail("unexpected text after the data size");
            }
            binary_ = true;
            binary_data_ = true;
            // The writer stores the integer 1; reading it as anything else means the file was
            // written in the other byte order.
            const auto one = binary_value<std::int32_t>("the byte-order mark");
            if (one != 1) {
                swap_bytes_ = true;
                // Steps back over the 4 bytes of the mark and reads it again swapped; if it is
                // still not 1, the header is invalid rather than just swapped.
                pos_ -= sizeof(std::int32_t);
                if (binary_value<std::int32_t>("the byte-order mark") != 1) {
                    fail("the byte-order mark is not 1 in either byte order");
                }
            }
        }
        expect_section_end();
    }

    void read_physical_names() {
        // Text in binary files too.
        const auto nb = text_integer<std::uint64_t>("the number of names");
        // The bound of 6 bytes per name keeps a forged count from passing check_count with a tiny
        // file.
        check_count(nb, 6, "physical names");
        for (std::uint64_t n = 0; n < nb; ++n) {
            const auto dimension = text_integer<int>("a dimension");
            if (dimension < 0 || dimension > 3) {
                fail("physical group dimension ", dimension,
                     " is not 0, 1, 2 or 3");
            }
            const auto tag = text_integer<int>("a physical tag");
            // The name is the rest of the line after the tag, so it may contain blanks.
            auto name = absl::StripAsciiWhitespace(read_line());
            // Surrounding quotes are removed only when both are present; a lone quote stays part
            // of the name.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                name = name.substr(1, name.size() - 2);
            }
            file_.physical_names.emplace(std::make_pair(dimension, tag),
                                         std::string{name});
        }
        expect_section_end();
    }

    void read_entities() {
        // Binary files switch to binary numbers here, after the section's marker line was read as
        // text.
        binary_data_ = binary_;
        std::array<std::uint64_t, 4> counts;
        // All four counts come first in the file, then the entities by dimension; each count is
        // checked before any reserve.
        for (index_t d = 0; d < 4; ++d) {
            counts[d] = read_size("a number of entities");
            // A point: tag, three coordinates and its physical tag count.
            check_count(counts[d], min_bytes(4 + 3 * 8 + 8, 5),
                        ENTITY_PLURALS[d]);
        }
        // Points come before curves, curves before surfaces, and so on, so each entity's
        // boundaries are already in entity_index when it is read.
        for (index_t d = 0; d < 4; ++d) {
            file_.entities[d].reserve(counts[d]);
            for (std::uint64_t e = 0; e < counts[d]; ++e) {
                read_entity(d);
            }
        }
        expect_section_end();
    }

    void read_entity(index_t d) {
        MshEntity entity;
        // Entity tags must be positive, which also keeps 0 out of entity_index, so a bounding tag
        // of 0 never matches.
        entity.tag = read_int("an entity tag");
        if (entity.tag <= 0) {
            fail(ENTITY_NAMES[d], " tag ", entity.tag, " is not positive");
        }
        // A point's position, or the bounding box of another entity.
        for (index_t corner = 0; corner < (d == 0 ? 1 : 2); ++corner) {
            std::array<double, 3> xyz;
            for (auto& coordinate : xyz) {
                coordinate = read_double("a coordinate");
            }
            entity.box.add_point(Point<3>{xyz});
        }
        const auto nb_physicals = read_size("a number of physical tags");
        check_count(nb_physicals, min_bytes(4, 1), "physical tags");
        entity.physical_tags.reserve(nb_physicals);
        for (std::uint64_t p = 0; p < nb_physicals; ++p) {
            entity.physical_tags.push_back(read_int("a physical tag"));
        }
        if (d > 0) {
            const auto nb_boundaries =
                read_size("a number of bounding entities");
            check_count(nb_boundaries, min_bytes(4, 1), "bounding entities");
            for (std::uint64_t b = 0; b < nb_boundaries; ++b) {
                // The sign is the orientation of the boundary.
                const auto signed_tag = read_int("a bounding entity tag");
                // Widening to 64 bits before abs keeps the most negative int from overflowing.
                const auto magnitude =
                    std::abs(static_cast<std::int64_t>(signed_tag));
                // Example: -2147483648 has magnitude 2147483648, clamped to 2147483647; the two
                // differ, so the tag is refused instead of truncated.
                const auto tag = static_cast<int>(std::min<std::int64_t>(
                    magnitude, std::numeric_limits<int>::max()));
                if (magnitude != tag ||
                    !file_.entity_index[d - 1].contains(tag)) {
                    fail(ENTITY_NAMES[d], " ", entity.tag, " is bounded by ",
                         ENTITY_NAMES[d - 1], " ", signed_tag,
                         ", which the $Entities section does not define");
                }
                // A repeated bounding entity is kept once, in the order first seen; since only
                // magnitudes are stored, its sign is dropped.
                if (std::find(entity.boundaries.begin(),
                              entity.boundaries.end(),
                              tag) == entity.boundaries.end()) {
                    entity.boundaries.push_back(tag);
                }
            }
        }
        // An entity's index is its position in entities[d], which is what blocks store and what
        // entity_index maps tags to.
        const auto index = static_cast<index_t>(file_.entities[d].size());
        // The duplicate check comes after the whole entity is read, so the error names the tag
        // once all its data is consumed.
        if (!file_.entity_index[d].emplace(entity.tag, index).second) {
            fail("two ", ENTITY_PLURALS[d], " have tag ", entity.tag);
        }
        file_.entities[d].push_back(std::move(entity));
    }

    /// The dimension and the index of the entity a block is classified on.
    std::pair<index_t, index_t> read_block_entity() {
        // Shared by node and element blocks; the dimension is range-checked before it indexes
        // entity_index.
        const auto dimension = read_int("an entity dimension");
        if (dimension < 0 || dimension > 3) {
            fail("entity dimension ", dimension, " is not 0, 1, 2 or 3");
        }
        const auto d = static_cast<index_t>(dimension);
        const auto tag = read_int("an entity tag");
        const auto it = file_.entity_index[d].find(tag);
        if (it == file_.entity_index[d].end()) {
            fail("the block is classified on ", ENTITY_NAMES[d], " ", tag,
                 ", which the $Entities section does not define");
        }
        // Returns the entity's position in file_.entities[d], not its tag.
        return {d, it->second};
    }

    void read_nodes() {
        // Node blocks refer to entities, so $Entities must already be read.
        if (!has_entities_) {
            fail("the $Nodes section comes before the $Entities section");
        }
        binary_data_ = binary_;
        const auto nb_blocks = read_size("the number of node blocks");
        // A block: dimension, tag, parametric flag and node count.
        check_count(nb_blocks, min_bytes(3 * 4 + 8, 4), "node blocks");
        const auto nb_nodes = read_size("the number of nodes");
        // A node: its tag and three coordinates.
        check_count(nb_nodes, min_bytes(8 + 3 * 8, 4), "nodes");
        // NO_ID marks unused slots in NodeTags, so every node index must be below it.
        if (nb_nodes >= NO_ID) {
            fail(nb_nodes, " nodes are more than this reader can index");
        }
        const auto min_tag = read_size("the smallest node tag");
        const auto max_tag = read_size("the largest node tag");
        // With no nodes the tag range is not used, so any pair is accepted.
        if (nb_nodes > 0 && max_tag < min_tag) {
            fail("the largest node tag ", max_tag, " is below the smallest ",
                 min_tag);
        }
        // Built from the header range before any node, so add can index the dense table directly.
        tags_.reset(nb_nodes, min_tag, max_tag);
        auto& points = file_.points;
        points.reserve(nb_nodes);
        for (std::uint64_t b = 0; b < nb_blocks; ++b) {
            const auto entity = read_block_entity();
            const auto parametric = read_int("the parametric flag");
            if (parametric != 0 && parametric != 1) {
                fail("parametric flag ", parametric, " is neither 0 nor 1");
            }
            const auto nb = read_size("a number of nodes");
            // Nodes get indices in file order across blocks; first is the index of this block's
            // first node.
            const auto first = points.size();
            // first never exceeds nb_nodes here, so nb_nodes - first cannot wrap, and a block that
            // would overrun the header count fails before any tag is read.
            if (nb > nb_nodes - first) {
                fail("the node blocks hold more nodes than the ", nb_nodes,
                     " the $Nodes header announced");
            }
            // In MSH 4.1 a block lists all its node tags first, then all their coordinates, hence
            // two loops over the same count.
            for (std::uint64_t n = 0; n < nb; ++n) {
                const auto tag = read_size("a node tag");
                // The range check is required by NodeTags::add, which indexes its table without a
                // bound.
                if (tag < min_tag || tag > max_tag) {
                    fail("node tag ", tag, " is outside the range [", min_tag,
                         ", ", max_tag, "] of the $Nodes header");
                }
                if (!tags_.add(tag, static_cast<index_t>(first + n))) {
                    fail("node tag ", tag, " is given twice");
                }
            }
            // A parametric node carries as many parameters as its entity's dimension; they are
            // read and dropped.
            const auto nb_parameters = parametric == 1 ? entity.first : 0;
            for (std::uint64_t n = 0; n < nb; ++n) {
                std::array<double, 3> xyz;
                for (auto& coordinate : xyz) {
                    coordinate = read_double("a node coordinate");
                }
                for (index_t p = 0; p < nb_parameters; ++p) {
                    read_double("a node parameter");
                }
                points.emplace_back(xyz);
            }
        }
        // Blocks holding fewer nodes than announced are refused as well as too many.
        if (points.size() != nb_nodes) {
            fail("the node blocks hold ", points.size(),
                 " nodes, the $Nodes header announced ", nb_nodes);
        }
        expect_section_end();
    }

    void read_elements() {
        // Elements refer to nodes through tags_, which only $Nodes fills.
        if (!has_nodes_) {
            fail("the $Elements section comes before the $Nodes section");
        }
        binary_data_ = binary_;
        const auto nb_blocks = read_size("the number of element blocks");
        // A block: dimension, tag, element type and element count.
        check_count(nb_blocks, min_bytes(3 * 4 + 8, 4), "element blocks");
        const auto nb_elements = read_size("the number of elements");
        // An element: its tag and at least one node.
        check_count(nb_elements, min_bytes(2 * 8, 2), "elements");
        // Element tags are not stored, so their range is read and ignored.
        read_size("the smallest element tag");
        read_size("the largest element tag");
        file_.element_blocks.reserve(nb_blocks);
        std::uint64_t nb_read{0};
        for (std::uint64_t b = 0; b < nb_blocks; ++b) {
            MshElementBlock block;
            const auto entity = read_block_entity();
            block.entity_dimension = entity.first;
            block.entity = entity.second;
            // The entity's tag is kept only to name it in the dimension error below.
            const auto entity_tag =
                file_.entities[entity.first][entity.second].tag;
            block.element_type = read_int("an element type");
            const auto* type = find_element_type(block.element_type);
            if (type == nullptr || !type->is_supported) {
                fail("element type ", block.element_type,
                     type == nullptr ? "" : absl::StrCat(" (", type->name, ")"),
                     " is not supported: this reader takes first-order "
                     "points, lines, triangles, quadrangles, tetrahedra, "
                     "hexahedra, prisms and pyramids (mesh with -order 1)");
            }
            // Example: a triangle, dimension 2, may lie only on a surface; on a curve it fails.
            if (type->dimension != block.entity_dimension) {
                fail("elements of type ", type->type, " (", type->name,
                     ") cannot lie on ", ENTITY_NAMES[block.entity_dimension],
                     " ", entity_tag);
            }
            block.nb_element_nodes = type->nb_nodes;
            const auto nb = read_size("a number of elements");
            // nb_read never exceeds nb_elements here, so the subtraction cannot wrap.
            if (nb > nb_elements - nb_read) {
                fail("the element blocks hold more elements than the ",
                     nb_elements, " the $Elements header announced");
            }
            // Example: a binary triangle takes 8 * (1 + 3) = 32 bytes, a text one at least 2 * 4 =
            // 8, so this per-block check is tighter than the header's.
            check_count(nb,
                        min_bytes(8 * (1 + type->nb_nodes), 1 + type->nb_nodes),
                        "elements");
            // Nodes of all elements of a block are stored back to back, nb_element_nodes per
            // element.
            block.nodes.reserve(nb * type->nb_nodes);
            for (std::uint64_t e = 0; e < nb; ++e) {
                const auto element_tag = read_size("an element tag");
                const auto start = block.nodes.size();
                for (index_t v = 0; v < type->nb_nodes; ++v) {
                    const auto tag = read_size("a node tag");
                    // Element node tags are looked up without a range check; find returns NO_ID
                    // for any tag no node has.
                    const auto node = tags_.find(tag);
                    if (node == NO_ID) {
                        fail("element ", element_tag, " uses node ", tag,
                             ", which the $Nodes section does not define");
                    }
                    // Searches only the nodes of the current element, which start at start, so
                    // neighbouring elements may share nodes.
                    if (std::find(block.nodes.begin() + start,
                                  block.nodes.end(),
                                  node) != block.nodes.end()) {
                        fail("element ", element_tag, " uses node ", tag,
                             " twice");
                    }
                    block.nodes.push_back(node);
                }
            }
            // Counts elements across blocks to compare with the header count at the end.
            nb_read += nb;
            file_.element_blocks.push_back(std::move(block));
        }
        // Blocks holding fewer elements than announced are refused too.
        if (nb_read != nb_elements) {
            fail("the element blocks hold ", nb_read,
                 " elements, the $Elements header announced ", nb_elements);
        }
        expect_section_end();
    }

    // The file's bytes; the parser reads them in place and keeps no copy.
    absl::string_view content_;
    const char* scope_;
    absl::string_view filename_;
    // Byte offset of the next unread byte; never beyond content_.size().
    size_t pos_{0};
    // One-based line number, advanced only by text reading; binary values do not move it.
    std::uint64_t line_{1};
    /// Where the number or line being read starts, for messages.
    std::uint64_t token_line_{1};
    // Byte offset used in messages about binary files.
    size_t token_offset_{0};
    std::string section_;
    // Set once the $MeshFormat section shows file type 1; each data section copies it into
    // binary_data_.
    bool binary_{false};
    /// Inside the binary part of a section of a binary file.
    bool binary_data_{false};
    // Set when the byte-order mark reads as 1 only after reversing its bytes; applies to every
    // binary value after it.
    bool swap_bytes_{false};
    // Set by once when each section opens, so a repeat fails and read_nodes and read_elements can
    // check that their prerequisites came first.
    bool has_physical_names_{false};
    bool has_entities_{false};
    bool has_nodes_{false};
    bool has_elements_{false};
    // Filled by read_nodes and read by read_elements to turn node tags into node indices.
    NodeTags tags_;
    // The result, filled section by section and moved out by parse.
    MshFile file_;
};

}  // namespace

MshFile parse_msh(absl::string_view content,
                  const char* scope,
                  absl::string_view filename) {
    // Every error in the file throws OpenQuarnException; nothing partial is returned.
    return MshParser{content, scope, filename}.parse();
}

}  // namespace detail
}  // namespace quarn
