// SPDX-License-Identifier: MIT
// Byte streams and the registry of attribute value codecs, with the
// sectioned layout of an attribute manager in the binary files.
#include "quarn/basic/attribute_serialization.hpp"

#include <algorithm>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>
#include <absl/synchronization/mutex.h>

#include <quarn/basic/logger.hpp>

namespace quarn {

// Writes a 32-bit length prefix, then the raw bytes with no terminator. For example, "abc" takes 4
// + 3 = 7 bytes.
void ByteWriter::write_string(absl::string_view text) {
    write(static_cast<std::uint32_t>(text.size()));
    write_bytes(text.data(), text.size());
}

// Reads from a view it does not own. base_offset is added to positions in error messages, so a
// reader over a nested block reports offsets within the whole file.
ByteReader::ByteReader(absl::string_view data,
                       std::string scope,
                       std::string source,
                       size_t base_offset)
    : data_{data},
      scope_{std::move(scope)},
      source_{std::move(source)},
      base_offset_{base_offset} {}

// Always throws; the message carries the scope, the source and the absolute offset.
void ByteReader::fail(absl::string_view what) const {
    throw OpenQuarnException{scope_,        " Corrupt file ",  source_,
                             " at offset ", absolute_offset(), ": ",
                             what};
}

// The bounds check comes before the copy, so truncated input throws instead of reading past the
// end. A zero size skips memcpy entirely.
void ByteReader::read_bytes(void* destination, size_t size) {
    if (size > remaining()) {
        fail(absl::StrCat("truncated: ", size, " bytes expected, ", remaining(),
                          " left"));
    }
    if (size > 0) {
        std::memcpy(destination, data_.data() + offset_, size);
    }
    offset_ += size;
}

// Returns a view into the same data without copying, so it is valid only while that data lives.
absl::string_view ByteReader::read_view(size_t size) {
    if (size > remaining()) {
        fail(absl::StrCat("truncated: ", size, " bytes expected, ", remaining(),
                          " left"));
    }
    const auto view = data_.substr(offset_, size);
    offset_ += size;
    return view;
}

// The announced length is checked against max_length before any bytes are read; read_view then
// checks it against what remains.
std::string ByteReader::read_string(size_t max_length) {
    const auto length = read<std::uint32_t>();
    if (length > max_length) {
        fail(absl::StrCat("text of ", length, " characters (at most ",
                          max_length, ")"));
    }
    return std::string{read_view(length)};
}

// An item size of 0 is treated as 1 to avoid dividing by zero. With 10 bytes left and 17-byte
// items, 10 / 17 = 0, so any count above 0 fails.
void ByteReader::check_count(std::uint64_t count,
                             size_t item_size,
                             absl::string_view what) const {
    // Divides rather than multiplies, so that a huge count cannot overflow.
    const auto item = std::max<size_t>(item_size, 1);
    if (count > remaining() / item) {
        fail(absl::StrCat(count, " ", what, " of ", item_size,
                          " bytes announced, only ", remaining(),
                          " bytes left"));
    }
}

// Requires the reader to have consumed every byte.
void ByteReader::check_end() const {
    if (remaining() != 0) {
        fail(absl::StrCat(remaining(), " unexpected trailing bytes"));
    }
}

namespace {

// Two maps kept as a one-to-one pair: a tag gives a type, and a type gives its codec. The
// constructor fills in the built-in value types.
class Registry {
public:
    Registry() {
        add<double>("f64");
        add<float>("f32");
        add<std::int8_t>("i8");
        add<std::uint8_t>("u8");
        add<std::int16_t>("i16");
        add<std::uint16_t>("u16");
        add<std::int32_t>("i32");
        add<std::uint32_t>("u32");
        add<std::int64_t>("i64");
        add<std::uint64_t>("u64");
        add<bool>("bool");
        add<uuid>("uuid");
        add<std::array<double, 2>>("f64x2");
        add<std::array<double, 3>>("f64x3");
        add<std::array<double, 4>>("f64x4");
        add<std::array<double, 6>>("f64x6");
        add<std::array<double, 9>>("f64x9");
        add<std::array<index_t, 2>>("u32x2");
        add<std::array<index_t, 3>>("u32x3");
        add<std::array<index_t, 4>>("u32x4");
        add<std::array<index_t, 8>>("u32x8");
        add<absl::InlinedVector<index_t, 1>>("u32[]1");
        add<absl::InlinedVector<index_t, 2>>("u32[]2");
        add<absl::InlinedVector<index_t, 4>>("u32[]4");
        add<absl::InlinedVector<uuid, 1>>("uuid[]1");
        add<absl::InlinedVector<uuid, 4>>("uuid[]4");
        add<SmallSet<index_t>>("u32{}4");
        add<SmallSet<uuid>>("uuid{}4");
    }

    // Registering the same type under the same tag again is a no-op. Any other clash throws: the
    // type under a different tag, or the tag for another type. Registering "f64" for double
    // returns, while "f64" for float throws. The codec's functions are not compared.
    void insert(std::type_index type, AttributeCodec codec) {
        absl::MutexLock lock{&mutex_};
        const auto by_type = by_type_.find(type);
        const auto by_tag = by_tag_.find(codec.tag);
        if (by_type != by_type_.end() && by_tag != by_tag_.end() &&
            by_tag->second == type) {
            return;
        }
        if (by_type != by_type_.end() || by_tag != by_tag_.end()) {
            throw OpenQuarnException{
                "[AttributeSerializer::register_type] The tag '", codec.tag,
                "' or the type ", type.name(),
                " is already registered otherwise."};
        }
        by_tag_.emplace(codec.tag, type);
        by_type_.emplace(type,
                         std::make_unique<AttributeCodec>(std::move(codec)));
    }

    const AttributeCodec* find(std::type_index type) const {
        absl::ReaderMutexLock lock{&mutex_};
        const auto it = by_type_.find(type);
        return it == by_type_.end() ? nullptr : it->second.get();
    }

    // Goes from the tag to its type and then to the codec. at() finds the entry because both maps
    // are always filled together.
    const AttributeCodec* find(absl::string_view tag) const {
        absl::ReaderMutexLock lock{&mutex_};
        const auto it = by_tag_.find(tag);
        if (it == by_tag_.end()) {
            return nullptr;
        }
        return by_type_.at(it->second).get();
    }

private:
    // Called only from the constructor, before any other thread can reach the registry, so it
    // takes no lock.
    template <typename T>
    void add(const char* tag) {
        by_tag_.emplace(tag, std::type_index{typeid(T)});
        by_type_.emplace(std::type_index{typeid(T)},
                         std::make_unique<AttributeCodec>(AttributeCodec{
                             tag, &detail::write_attribute_values<T>,
                             &detail::read_attribute_values<T>}));
    }

    mutable absl::Mutex mutex_;
    // Codecs stay at one address, so that find() can hand out pointers.
    absl::flat_hash_map<std::type_index, std::unique_ptr<AttributeCodec>>
        by_type_;
    absl::flat_hash_map<std::string, std::type_index> by_tag_;
};

Registry& registry() {
    // A function-local static is built on first use, and C++11 makes that initialization
    // thread-safe.
    static Registry instance;
    return instance;
}

// Property bits of an attribute block.
constexpr std::uint8_t ASSIGNABLE = 1;
constexpr std::uint8_t INTERPOLABLE = 2;
// The bits combine into one byte: all three set give 7, and read_attributes rejects anything
// higher.
constexpr std::uint8_t TRANSFERABLE = 4;

}  // namespace

void AttributeSerializer::register_codec(std::type_index type,
                                         AttributeCodec codec) {
    registry().insert(type, std::move(codec));
}

const AttributeCodec* AttributeSerializer::find(std::type_index type) {
    return registry().find(type);
}

const AttributeCodec* AttributeSerializer::find(absl::string_view tag) {
    return registry().find(tag);
}

// Per attribute, writes the name, the tag, one property byte, an 8-byte block size and then the
// values. Names come sorted, so the file order is stable. Excluded names are skipped by a linear
// search, and attributes with no codec are logged and left out.
void AttributeSerializer::write_attributes(
    const AttributeManager& manager,
    ByteWriter& writer,
    absl::Span<const std::string> excluded) {
    std::vector<
        std::pair<std::shared_ptr<AttributeBase>, const AttributeCodec*>>
        written;
    for (const auto& name : manager.attribute_names()) {
        if (std::find(excluded.begin(), excluded.end(), name) !=
            excluded.end()) {
            continue;
        }
        auto attribute = manager.find_attribute_base(name);
        const auto* codec = find(attribute->value_type());
        if (codec == nullptr) {
            Logger::log_warn(
                "[AttributeSerializer::write_attributes] "
                "Attribute '",
                name, "' of type ", attribute->type(),
                " is not saved: no codec for its type.");
            continue;
        }
        written.emplace_back(std::move(attribute), codec);
    }
    // The count is written after filtering, so it matches the number of blocks that follow.
    writer.write(static_cast<std::uint32_t>(written.size()));
    for (const auto& [attribute, codec] : written) {
        writer.write_string(attribute->name());
        writer.write_string(codec->tag);
        const auto& properties = attribute->properties();
        writer.write(static_cast<std::uint8_t>(
            (properties.assignable ? ASSIGNABLE : 0) |
            (properties.interpolable ? INTERPOLABLE : 0) |
            (properties.transferable ? TRANSFERABLE : 0)));
        // The block size goes before the block, so that readers can skip
        // the types they do not know.
        const auto size_position = writer.buffer().size();
        writer.write(std::uint64_t{0});
        const auto start = writer.buffer().size();
        codec->write(*attribute, writer);
        const std::uint64_t size = writer.buffer().size() - start;
        // Patches the zero placeholder with the real block size. If the codec wrote 40 bytes, the
        // 8 bytes at size_position now hold 40.
        std::memcpy(&writer.buffer()[size_position], &size, sizeof(size));
    }
}

// Reads the layout written by write_attributes and adds each attribute to the manager.
void AttributeSerializer::read_attributes(ByteReader& reader,
                                          AttributeManager& manager) {
    const auto nb_attributes = reader.read<std::uint32_t>();
    // Name, tag, properties and block size take at least 17 bytes.
    reader.check_count(nb_attributes, 17, "attributes");
    for (std::uint32_t a = 0; a < nb_attributes; ++a) {
        const auto name = reader.read_string();
        // Tags are limited to 64 characters.
        const auto tag = reader.read_string(64);
        const auto bits = reader.read<std::uint8_t>();
        if (bits > (ASSIGNABLE | INTERPOLABLE | TRANSFERABLE)) {
            reader.fail(absl::StrCat("attribute '", name,
                                     "' has unknown property bits"));
        }
        const auto size = reader.read<std::uint64_t>();
        // Checking the size against the remaining bytes first ensures the narrowing to size_t
        // cannot drop bits.
        reader.check_count(size, 1, "bytes of attribute values");
        // Taken before read_view, so the block reader's offsets are those of the block's start in
        // the file.
        const auto block_offset = reader.absolute_offset();
        const auto block = reader.read_view(static_cast<size_t>(size));
        // The block was already consumed by read_view, so skipping an unknown tag leaves the
        // reader at the next attribute.
        const auto* codec = find(tag);
        if (codec == nullptr) {
            Logger::log_warn(
                "[AttributeSerializer::read_attributes] "
                "Attribute '",
                name, "' of unknown type tag '", tag, "' in ", reader.source(),
                " is skipped.");
            continue;
        }
        // Any name the manager already holds fails, whether it was repeated in the file, reserved
        // or created earlier.
        if (manager.attribute_exists(name)) {
            reader.fail(
                absl::StrCat("attribute '", name, "' given twice or reserved"));
        }
        // The codec reads from a reader limited to its block, so it cannot run into the next
        // attribute. check_end then requires it to consume exactly that block.
        ByteReader values{block, reader.scope(), reader.source(), block_offset};
        codec->read(values, manager, name,
                    AttributeProperties{(bits & ASSIGNABLE) != 0,
                                        (bits & INTERPOLABLE) != 0,
                                        (bits & TRANSFERABLE) != 0});
        values.check_end();
    }
}

}  // namespace quarn
