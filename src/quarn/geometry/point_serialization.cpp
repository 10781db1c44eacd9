// SPDX-License-Identifier: MIT
// Registration of the geometric value types in the attribute serialization
// registry.
#include "quarn/geometry/point_serialization.hpp"

namespace quarn {

void register_geometry_attribute_types() {
    AttributeSerializer::register_type<Point<1>>("point1");
    AttributeSerializer::register_type<Point<2>>("point2");
    AttributeSerializer::register_type<Point<3>>("point3");
    AttributeSerializer::register_type<Vector<2>>("vector2");
    AttributeSerializer::register_type<Vector<3>>("vector3");
}

}  // namespace quarn
