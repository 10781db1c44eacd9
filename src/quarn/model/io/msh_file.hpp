// SPDX-License-Identifier: MIT
// The content of a Gmsh MSH 4.1 file, ASCII or binary, as plain arrays:
// entities with their boundaries and physical groups, nodes and elements.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/point.hpp>
#include <quarn/model/brep.hpp>

namespace quarn {
namespace detail {

/// A point (dimension 0), curve (1), surface (2) or volume (3) of the file.
struct MshEntity {
    int tag{0};
    /// A point's position (the box holds it alone), or the bounding box that
    /// the file gives for another entity.
    BoundingBox<3> box;
    std::vector<int> physical_tags;
    /// Tags of the bounding entities of one dimension less, orientation
    /// signs dropped, in file order, each once.
    std::vector<int> boundaries;
};

/// The elements of one type classified on one entity.
struct MshElementBlock {
    index_t entity_dimension{0};
    /// Index of the entity in MshFile::entities[entity_dimension].
    index_t entity{0};
    /// Gmsh element type (15 point, 1 line, 2 triangle, 3 quadrangle,
    /// 4 tetrahedron, 5 hexahedron, 6 prism, 7 pyramid).
    int element_type{0};
    index_t nb_element_nodes{0};
    /// Node indices (into MshFile::points) of the elements, one after the
    /// other, in Gmsh's local order.
    std::vector<index_t> nodes;

    index_t nb_elements() const {
        return static_cast<index_t>(nodes.size() / nb_element_nodes);
    }
};

struct MshFile {
    /// Entities per dimension, in file order.
    std::array<std::vector<MshEntity>, 4> entities;
    /// Entity tag -> index in `entities`, per dimension.
    std::array<absl::flat_hash_map<int, index_t>, 4> entity_index;
    /// Names of the physical groups, by (dimension, physical tag).
    absl::flat_hash_map<std::pair<int, int>, std::string> physical_names;
    /// Node positions, in file order (node tags are not kept).
    std::vector<Point<3>> points;
    std::vector<MshElementBlock> element_blocks;
};

/// Parses the whole file content. Throws OpenQuarnException "<scope>
/// Invalid Gmsh file <filename>, line <n>: ..." ("byte <offset>" past the
/// header of a binary file) for another version than 4.1, a
/// truncated or malformed file, a count larger than the file can hold,
/// an element type other than the first-order ones above, or a reference
/// to a node or an entity that the file does not define.
MshFile parse_msh(absl::string_view content,
                  const char* scope,
                  absl::string_view filename);

/// load_brep_msh with messages starting with scope (load_brep's dispatch
/// passes its own).
BRep load_brep_msh(const char* scope, absl::string_view filename);

}  // namespace detail
}  // namespace quarn
