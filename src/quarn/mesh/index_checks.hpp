// Shared pieces of the mesh sources: the vertex-position attribute, flag and
// index checks, and the old-to-new mapping of a deletion.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/geometry/bounding_box.hpp>

namespace quarn {
namespace detail {

/// The vertex attribute that holds the positions of a mesh's vertices.
inline constexpr const char* POINTS_ATTRIBUTE_NAME = "points";

template <index_t dimension>
std::shared_ptr<VariableAttribute<Point<dimension>>> points_attribute(
    AttributeManager& manager) {
    return manager
        .find_or_create_attribute<VariableAttribute, Point<dimension>>(
            POINTS_ATTRIBUTE_NAME, Point<dimension>{},
            AttributeProperties{true, true});
}

template <index_t dimension>
BoundingBox<dimension> points_bounding_box(
    const VariableAttribute<Point<dimension>>& points) {
    BoundingBox<dimension> box;
    for (index_t v = 0; v < points.nb_elements(); ++v) {
        box.add_point(points.value(v));
    }
    return box;
}

/// Throws unless there is exactly one flag per element.
inline void check_flags(const char* scope,
                        const std::vector<bool>& flags,
                        index_t nb_elements) {
    if (flags.size() != nb_elements) {
        throw OpenQuarnException{scope,        " Expected ",
                                 nb_elements,  " deletion flags, got ",
                                 flags.size(), "."};
    }
}

inline void check_index(const char* scope,
                        const char* what,
                        index_t index,
                        index_t nb_elements) {
    if (index >= nb_elements) {
        throw OpenQuarnException{
            scope,       " ", what, " ", index, " does not exist (there are ",
            nb_elements, ")."};
    }
}

/// Old-to-new indices of the kept elements, NO_ID for the flagged ones.
inline std::vector<index_t> deletion_mapping(const std::vector<bool>& flags) {
    std::vector<index_t> old_to_new(flags.size(), NO_ID);
    index_t next{0};
    for (size_t i = 0; i < flags.size(); ++i) {
        if (!flags[i]) {
            old_to_new[i] = next++;
        }
    }
    return old_to_new;
}

inline bool has_flag(const std::vector<bool>& flags) {
    for (const bool flag : flags) {
        if (flag) {
            return true;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace quarn
