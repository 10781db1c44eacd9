// SPDX-License-Identifier: MIT
// Clean-up of a hexahedra set between the extraction steps: coincident
// vertices merged, duplicate, badly shaped and intersecting hexahedra removed.
#pragma once

#include <memory>

#include <absl/types/span.h>

#include <quarn/geometry/frame.hpp>
#include <quarn/numerics/frame_field/internal/hexahedra_set.hpp>

namespace quarn {
namespace internal {

/// How many hexahedra each criterion of one pass removed.
struct HexesFilterCounts {
    index_t nb_duplicates{0};
    index_t nb_bad{0};
    /// Intersecting pairs of facets (a hexahedron marked through two pairs
    /// counts twice).
    index_t nb_intersections{0};
};

/// The clean-up pass: merges the mesh's vertices within the tolerance frame,
/// removes duplicates (barycentres within it, the first kept), bad hexahedra
/// (a face corner with |cos| above 0.6, a zero-length edge) and, of two
/// intersecting border facets not of one hexahedron nor with a common vertex,
/// the second's hexahedron; adopts the merged mesh with its adjacencies and
/// renumbered relations. std::out_of_range for a hexahedron without blocks.
QUARN_NUMERICS_FRAME_FIELD_API HexesFilterCounts
clean_up_hexahedra(HexahedraSet& set, const Frame<3>& tolerance);

/// The well clean-up pass: with a non-empty list of well hexahedra (indices
/// of the set's mesh), merges as above and removes every other hexahedron
/// with a facet that intersects a facet of a well; wells always stay. With an
/// empty list the set is left as it is. Throws OpenQuarnException for a well
/// index out of the mesh.
QUARN_NUMERICS_FRAME_FIELD_API HexesFilterCounts
clean_up_hexahedra_against_wells(HexahedraSet& set,
                                 const Frame<3>& tolerance,
                                 absl::Span<const index_t> wells);

}  // namespace internal
}  // namespace quarn
