// SPDX-License-Identifier: MIT
// Header, compression and integrity check of the native binary files; the
// byte layout is documented in docs/file-formats.md.
#include "native_file.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <absl/strings/ascii.h>
#include <absl/strings/str_cat.h>
#include <zlib.h>

#include <quarn/basic/attribute_serialization.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/mesh/io/native_content.hpp>

namespace quarn {
namespace detail {
namespace {

// Eight bytes at the start of every native file; read_native_payload compares them before any
// other field.
constexpr char MAGIC[8] = {'Q', 'U', 'A', 'R', 'N', 'B', 'I', 'N'};
// read_native_payload rejects every other version.
constexpr std::uint32_t FORMAT_VERSION = 1;
// Compression codes of the header: write_native_file always writes ZLIB, while read_native_payload
// also accepts STORED content.
constexpr std::uint8_t STORED = 0;
constexpr std::uint8_t ZLIB = 1;
// zlib cannot shrink data by more than about 1032:1; a larger announced
// ratio is a corrupt header, not a reason to allocate.
constexpr std::uint64_t MAX_ZLIB_RATIO = 1032;

// Returns the CRC-32 of the bytes. Chaining crc through the chunks gives the same value as one
// pass, so a 3 GiB buffer is fed as three calls of 1 GiB each.
std::uint32_t checksum(absl::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes 32-bit lengths: feed it in chunks.
    constexpr size_t CHUNK = size_t{1} << 30;
    for (size_t start = 0; start < bytes.size(); start += CHUNK) {
        const auto size = std::min(CHUNK, bytes.size() - start);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + start),
                    static_cast<uInt>(size));
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

// Returns the text after the last dot, lowercased, or an empty string when there is no dot or the
// last dot sits in a folder name: "out/Mesh.VTU" gives "vtu", "run.v2/mesh" gives "". A name
// ending in a dot also gives "".
std::string extension_of(absl::string_view filename) {
    const auto dot = filename.rfind('.');
    const auto slash = filename.find_last_of("/\\");
    if (dot == absl::string_view::npos ||
        (slash != absl::string_view::npos && slash > dot)) {
        return "";
    }
    return absl::AsciiStrToLower(filename.substr(dot + 1));
}

// Throws with a reason at the first check that fails: missing, not examinable, not a regular file,
// not openable for reading; it returns normally otherwise.
void check_readable_file(const char* scope, absl::string_view filename) {
    const auto fail = [&](absl::string_view reason) {
        throw OpenQuarnException{scope, " Cannot open file ", filename, ": ",
                                 reason};
    };
    const std::string path{filename};
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // The missing case is tested before the error code so that a nonexistent path gets its own
    // message.
    if (status.type() == std::filesystem::file_type::not_found) {
        fail("it does not exist");
    }
    if (error) {
        fail(absl::StrCat("it cannot be examined (", error.message(), ")"));
    }
    // A folder opens as a stream on some systems and reports a huge size.
    if (!std::filesystem::is_regular_file(status)) {
        fail("it is not a regular file");
    }
    // The stream is opened and dropped at once; this only tests that the file can be opened for
    // reading.
    if (!std::ifstream{path, std::ios::binary}) {
        fail("it cannot be read");
    }
}

std::string read_file(const char* scope, absl::string_view filename) {
    check_readable_file(scope, filename);
    std::ifstream file{std::string{filename}, std::ios::binary};
    if (!file) {
        throw OpenQuarnException{scope, " Cannot open file ", filename, ": ",
                                 "it cannot be read"};
    }
    // One read of the whole size: much faster than stream iterators.
    file.seekg(0, std::ios::end);
    // tellg gives -1 when the stream cannot report a position, which would otherwise become a huge
    // size below.
    const auto size = file.tellg();
    if (size < 0) {
        throw OpenQuarnException{scope, " Cannot read file ", filename};
    }
    file.seekg(0, std::ios::beg);
    std::string content(static_cast<size_t>(size), '\0');
    file.read(content.data(), size);
    // A short read, where fewer bytes arrive than the size reported, fails here.
    if (file.gcount() != size || file.bad()) {
        throw OpenQuarnException{scope, " Cannot read file ", filename};
    }
    return content;
}

// Compression happens before the file is opened, so a failure of compress2 leaves any existing
// file untouched. The header fields are written in the order read_native_payload reads them:
// magic, version, type name, dimension, compression code, payload size, compressed size, CRC.
void write_native_file(const char* scope,
                       absl::string_view filename,
                       absl::string_view type_name,
                       index_t dimension,
                       const std::string& payload) {
    // compressBound gives the largest size compress2 can produce, so the buffer is large enough;
    // compress2 then sets compressed_size to the real length, which the resize keeps.
    uLongf compressed_size = compressBound(payload.size());
    std::string compressed(compressed_size, '\0');
    const auto status =
        compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size,
                  reinterpret_cast<const Bytef*>(payload.data()),
                  payload.size(), Z_BEST_SPEED);
    if (status != Z_OK) {
        throw OpenQuarnException{scope,    " Cannot compress the content of ",
                                 filename, " (zlib error ",
                                 status,   ")"};
    }
    compressed.resize(compressed_size);

    ByteWriter header;
    header.write_bytes(MAGIC, sizeof(MAGIC));
    header.write(FORMAT_VERSION);
    header.write_string(type_name);
    header.write(static_cast<std::uint32_t>(dimension));
    header.write(ZLIB);
    header.write(static_cast<std::uint64_t>(payload.size()));
    header.write(static_cast<std::uint64_t>(compressed.size()));
    // The CRC covers the compressed bytes as stored, so a loader can check them before inflating
    // anything.
    header.write(checksum(compressed));

    // trunc replaces an existing file of the same name entirely.
    std::ofstream file{std::string{filename},
                       std::ios::binary | std::ios::trunc};
    if (!file) {
        throw OpenQuarnException{scope, " Cannot open file ", filename,
                                 " for writing"};
    }
    file.write(header.buffer().data(),
               static_cast<std::streamsize>(header.buffer().size()));
    file.write(compressed.data(),
               static_cast<std::streamsize>(compressed.size()));
    // Closing flushes the buffered bytes, so a failed write or flush shows in the stream state
    // only after close.
    file.close();
    if (!file) {
        throw OpenQuarnException{scope, " Failed to write file ", filename};
    }
}

// Checks run in file order and stop at the first failure: magic, version, type, dimension, content
// size, CRC, compression and announced size; the payload is returned only when all pass.
std::string read_native_payload(const char* scope,
                                absl::string_view filename,
                                absl::string_view bytes,
                                absl::string_view type_name,
                                index_t dimension) {
    ByteReader reader{bytes, scope, std::string{filename}};
    // The magic is compared on the raw bytes so a file of another format gets a plain message
    // instead of an error at an offset.
    if (bytes.size() < sizeof(MAGIC) ||
        absl::string_view{bytes.data(), sizeof(MAGIC)} !=
            absl::string_view{MAGIC, sizeof(MAGIC)}) {
        throw OpenQuarnException{scope, " File ", filename,
                                 " is not a native Quarn file"};
    }
    reader.read_view(sizeof(MAGIC));
    const auto version = reader.read<std::uint32_t>();
    if (version != FORMAT_VERSION) {
        reader.fail(absl::StrCat("format version ", version,
                                 " is not supported (this library reads ",
                                 FORMAT_VERSION, ")"));
    }
    const auto stored_type = reader.read_string(64);
    if (stored_type != type_name) {
        // The stored name comes from the file, so it is escaped before it enters the message.
        reader.fail(absl::StrCat("it holds a ",
                                 escape_non_printable(stored_type), ", not a ",
                                 type_name));
    }
    const auto stored_dimension = reader.read<std::uint32_t>();
    if (stored_dimension != dimension) {
        reader.fail(
            absl::StrCat("dimension ", stored_dimension, ", not ", dimension));
    }
    const auto compression = reader.read<std::uint8_t>();
    const auto payload_size = reader.read<std::uint64_t>();
    const auto stored_size = reader.read<std::uint64_t>();
    const auto crc = reader.read<std::uint32_t>();
    // The compressed content must run exactly to the end of the file: a truncated file and one
    // with trailing bytes both fail here.
    if (stored_size != reader.remaining()) {
        reader.fail(absl::StrCat(stored_size, " bytes of content announced, ",
                                 reader.remaining(), " present"));
    }
    const auto stored = reader.read_view(stored_size);
    // The CRC is checked before any decompression, so damaged bytes never reach zlib.
    if (checksum(stored) != crc) {
        reader.fail("the checksum of the content does not match");
    }
    if (compression == STORED) {
        if (payload_size != stored_size) {
            reader.fail("stored content of the wrong size");
        }
        return std::string{stored};
    }
    if (compression != ZLIB) {
        reader.fail(absl::StrCat("unknown compression ", int{compression}));
    }
    // Limits the buffer allocated below by the compressed size, e.g. 1000 stored bytes allow at
    // most 1032 * 1000 + 64 = 1032064 payload bytes.
    if (payload_size > MAX_ZLIB_RATIO * stored_size + 64) {
        reader.fail(absl::StrCat("content of ", payload_size,
                                 " bytes cannot come from ", stored_size,
                                 " compressed bytes"));
    }
    std::string payload(payload_size, '\0');
    uLongf size = payload_size;
    const auto status = uncompress(
        reinterpret_cast<Bytef*>(payload.data()), &size,
        reinterpret_cast<const Bytef*>(stored.data()), stored.size());
    // A stream that inflates to fewer bytes than announced returns Z_OK with a smaller size, hence
    // the second test.
    if (status != Z_OK || size != payload_size) {
        reader.fail(absl::StrCat("the compressed content does not inflate to ",
                                 payload_size, " bytes (zlib status ", status,
                                 ")"));
    }
    return payload;
}

}  // namespace detail
void save_native_file(absl::string_view scope,
                      absl::string_view filename,
                      absl::string_view type_name,
                      index_t dimension,
                      const std::string& content) {
    // The scope is copied into a string because a string_view need not end with a null character
    // and the detail functions take a C string.
    const std::string scope_text{scope};
    detail::write_native_file(scope_text.c_str(), filename, type_name,
                              dimension, content);
}

std::string load_native_file(absl::string_view scope,
                             absl::string_view filename,
                             absl::string_view type_name,
                             index_t dimension) {
    const std::string scope_text{scope};
    // The whole file is read into memory before its header is checked.
    const auto bytes = detail::read_file(scope_text.c_str(), filename);
    return detail::read_native_payload(scope_text.c_str(), filename, bytes,
                                       type_name, dimension);
}

}  // namespace quarn
