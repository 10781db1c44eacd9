// SPDX-License-Identifier: MIT
// Binary codecs of the geometric value types stored in attributes, and their
// registration in the attribute serialization registry.
#pragma once

#include <quarn/basic/attribute_serialization.hpp>
#include <quarn/geometry/geometry_export.hpp>
#include <quarn/geometry/point.hpp>
#include <quarn/geometry/vector.hpp>

namespace quarn {

template <index_t dimension>
struct ValueCodec<Point<dimension>> {
    static constexpr size_t MIN_SIZE = dimension * sizeof(double);
    static void write(ByteWriter& writer, const Point<dimension>& value) {
        writer.write_bytes(value.values().data(), MIN_SIZE);
    }
    static Point<dimension> read(ByteReader& reader) {
        std::array<double, dimension> values;
        reader.read_bytes(values.data(), MIN_SIZE);
        return Point<dimension>{values};
    }
};

template <index_t dimension>
struct ValueCodec<Vector<dimension>> {
    static constexpr size_t MIN_SIZE = dimension * sizeof(double);
    static void write(ByteWriter& writer, const Vector<dimension>& value) {
        writer.write_bytes(value.values().data(), MIN_SIZE);
    }
    static Vector<dimension> read(ByteReader& reader) {
        std::array<double, dimension> values;
        reader.read_bytes(values.data(), MIN_SIZE);
        return Vector<dimension>{values};
    }
};

/// Registers Point<1..3> and Vector<2..3> attributes for serialization;
/// called by OpenQuarnGeometryLibrary::initialize, harmless to repeat.
QUARN_GEOMETRY_API void register_geometry_attribute_types();

}  // namespace quarn
