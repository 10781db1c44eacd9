// SPDX-License-Identifier: MIT
// Binary serialization of attributes: little-endian byte streams and a
// registry that maps each value type to a stable tag and its value codec.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/basic/small_set.hpp>
#include <quarn/basic/uuid.hpp>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error \
    "The binary files are little-endian and copied as is: big-endian hosts are not supported."
#endif

namespace quarn {

/// Appends plain values, in the host's (little-endian) byte order, to a
/// growing byte buffer.
class QUARN_BASIC_API ByteWriter {
public:
    template <typename T>
    void write(const T& value) {
        static_assert(std::is_arithmetic_v<T>, "plain numbers only");
        write_bytes(&value, sizeof(T));
    }
    void write_bytes(const void* data, size_t size) {
        buffer_.append(static_cast<const char*>(data), size);
    }
    /// A 32-bit length followed by the characters.
    void write_string(absl::string_view text);
    /// Room for that many more bytes, so that large writes do not copy the
    /// buffer as it grows.
    void reserve(size_t nb_bytes) {
        buffer_.reserve(buffer_.size() + nb_bytes);
    }
    std::string& buffer() { return buffer_; }

private:
    std::string buffer_;
};

/// Reads plain values from a byte range. Every read checks that its bytes
/// are there; failures throw OpenQuarnException "<scope> ..." naming the
/// source (a file name) and the offset.
class QUARN_BASIC_API ByteReader {
public:
    /// base_offset is added to the offsets in messages (the position of
    /// data in the source).
    ByteReader(absl::string_view data,
               std::string scope,
               std::string source,
               size_t base_offset = 0);

    template <typename T>
    T read() {
        static_assert(std::is_arithmetic_v<T>, "plain numbers only");
        T value;
        read_bytes(&value, sizeof(T));
        return value;
    }
    void read_bytes(void* destination, size_t size);
    /// The next size bytes, without copy; the reader moves past them.
    absl::string_view read_view(size_t size);
    /// A 32-bit length followed by at most max_length characters.
    std::string read_string(size_t max_length = 4096);
    /// Throws unless count items of at least item_size bytes each can still
    /// be read: a count from the file is checked before any allocation.
    void check_count(std::uint64_t count,
                     size_t item_size,
                     absl::string_view what) const;
    /// Throws if bytes are left.
    void check_end() const;

    size_t offset() const { return offset_; }
    /// Offset in the source, for messages.
    size_t absolute_offset() const { return base_offset_ + offset_; }
    size_t remaining() const { return data_.size() - offset_; }
    const std::string& scope() const { return scope_; }
    const std::string& source() const { return source_; }
    /// Throws OpenQuarnException "<scope> Corrupt file <source> at offset
    /// <n>: <what>".
    [[noreturn]] void fail(absl::string_view what) const;

private:
    absl::string_view data_;
    size_t offset_{0};
    std::string scope_;
    std::string source_;
    size_t base_offset_;
};

/// How the values of one type are written and read. MIN_SIZE is the least
/// number of bytes of one value, used to check counts before allocating.
template <typename T, typename = void>
struct ValueCodec;

template <typename T>
struct ValueCodec<
    T,
    std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr size_t MIN_SIZE = sizeof(T);
    static void write(ByteWriter& writer, const T& value) {
        writer.write(value);
    }
    static T read(ByteReader& reader) { return reader.read<T>(); }
};

template <>
struct ValueCodec<bool> {
    static constexpr size_t MIN_SIZE = 1;
    static void write(ByteWriter& writer, bool value) {
        writer.write(std::uint8_t{value ? std::uint8_t{1} : std::uint8_t{0}});
    }
    static bool read(ByteReader& reader) {
        return reader.read<std::uint8_t>() != 0;
    }
};

template <typename U, size_t N>
struct ValueCodec<std::array<U, N>> {
    static constexpr size_t MIN_SIZE = N * ValueCodec<U>::MIN_SIZE;
    static void write(ByteWriter& writer, const std::array<U, N>& value) {
        for (const auto& item : value) {
            ValueCodec<U>::write(writer, item);
        }
    }
    static std::array<U, N> read(ByteReader& reader) {
        std::array<U, N> value;
        for (auto& item : value) {
            item = ValueCodec<U>::read(reader);
        }
        return value;
    }
};

template <>
struct ValueCodec<uuid> {
    static constexpr size_t MIN_SIZE = 16;
    static void write(ByteWriter& writer, const uuid& value) {
        writer.write(value.high());
        writer.write(value.low());
    }
    static uuid read(ByteReader& reader) {
        const auto high = reader.read<std::uint64_t>();
        return uuid{high, reader.read<std::uint64_t>()};
    }
};

/// Variable-length values: a 32-bit count, then the items.
template <typename U, size_t N>
struct ValueCodec<absl::InlinedVector<U, N>> {
    static constexpr size_t MIN_SIZE = sizeof(std::uint32_t);
    static void write(ByteWriter& writer,
                      const absl::InlinedVector<U, N>& value) {
        writer.write(static_cast<std::uint32_t>(value.size()));
        for (const auto& item : value) {
            ValueCodec<U>::write(writer, item);
        }
    }
    static absl::InlinedVector<U, N> read(ByteReader& reader) {
        const auto size = reader.read<std::uint32_t>();
        reader.check_count(size, ValueCodec<U>::MIN_SIZE, "vector items");
        absl::InlinedVector<U, N> value;
        value.reserve(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            value.push_back(ValueCodec<U>::read(reader));
        }
        return value;
    }
};

template <typename U, size_t N>
struct ValueCodec<SmallSet<U, N>> {
    static constexpr size_t MIN_SIZE = sizeof(std::uint32_t);
    static constexpr std::uint32_t MAX_SIZE = 1024;
    static void write(ByteWriter& writer, const SmallSet<U, N>& value) {
        writer.write(static_cast<std::uint32_t>(value.size()));
        for (const auto& item : value) {
            ValueCodec<U>::write(writer, item);
        }
    }
    static SmallSet<U, N> read(ByteReader& reader) {
        const auto size = reader.read<std::uint32_t>();
        // Each insertion scans the set: bound the quadratic cost.
        if (size > MAX_SIZE) {
            reader.fail(absl::StrCat("a small set of ", size,
                                     " items (at most ", MAX_SIZE, ")"));
        }
        reader.check_count(size, ValueCodec<U>::MIN_SIZE, "set items");
        SmallSet<U, N> value;
        for (std::uint32_t i = 0; i < size; ++i) {
            value.insert(ValueCodec<U>::read(reader));
        }
        return value;
    }
};

/// The tag and the two functions of one registered value type. write stores
/// the default value then every value; read creates a VariableAttribute of
/// that name in the manager (sized to its elements) and fills it.
struct AttributeCodec {
    std::string tag;
    void (*write)(const AttributeBase& attribute, ByteWriter& writer);
    void (*read)(ByteReader& reader,
                 AttributeManager& manager,
                 absl::string_view name,
                 const AttributeProperties& properties);
};

namespace detail {
template <typename T>
void write_attribute_values(const AttributeBase& base, ByteWriter& writer) {
    const auto& attribute = dynamic_cast<const ReadOnlyAttribute<T>&>(base);
    const auto* variable = dynamic_cast<const VariableAttribute<T>*>(&base);
    ValueCodec<T>::write(writer,
                         variable != nullptr ? variable->default_value() : T{});
    for (index_t e = 0; e < attribute.nb_elements(); ++e) {
        ValueCodec<T>::write(writer, attribute.value(e));
    }
}

template <typename T>
void read_attribute_values(ByteReader& reader,
                           AttributeManager& manager,
                           absl::string_view name,
                           const AttributeProperties& properties) {
    auto default_value = ValueCodec<T>::read(reader);
    const auto nb_values = manager.nb_elements();
    reader.check_count(nb_values, ValueCodec<T>::MIN_SIZE, "attribute values");
    auto attribute = std::make_shared<VariableAttribute<T>>(
        std::move(default_value), properties);
    manager.register_attribute(attribute, name);
    for (index_t e = 0; e < nb_values; ++e) {
        attribute->set_value(e, ValueCodec<T>::read(reader));
    }
}
}  // namespace detail

/// The process-wide registry of serializable attribute value types. The
/// basic types are registered on first use, Point and Vector by the
/// geometry library's initialization (see docs/file-formats.md).
class QUARN_BASIC_API AttributeSerializer {
public:
    /// Registers T under the tag; a ValueCodec<T> must exist. Throws
    /// OpenQuarnException if the tag or the type is registered otherwise.
    template <typename T>
    static void register_type(absl::string_view tag) {
        register_codec(
            std::type_index{typeid(T)},
            AttributeCodec{std::string{tag}, &detail::write_attribute_values<T>,
                           &detail::read_attribute_values<T>});
    }
    /// nullptr if the type or tag is not registered.
    static const AttributeCodec* find(std::type_index type);
    static const AttributeCodec* find(absl::string_view tag);

    /// Writes every attribute of the manager but the excluded names: their
    /// count, then per attribute its name, tag, properties and a sized block
    /// of values. Attributes of unregistered types are skipped with a warn
    /// log line that names them and their type.
    static void write_attributes(const AttributeManager& manager,
                                 ByteWriter& writer,
                                 absl::Span<const std::string> excluded = {});
    /// Reads what write_attributes wrote into a manager already sized to
    /// the elements. Blocks of unknown tags are skipped with a warn log
    /// line. Throws OpenQuarnException (through the reader) on corrupt data
    /// or on a name that the manager already holds.
    static void read_attributes(ByteReader& reader, AttributeManager& manager);

private:
    static void register_codec(std::type_index type, AttributeCodec codec);
};

}  // namespace quarn
