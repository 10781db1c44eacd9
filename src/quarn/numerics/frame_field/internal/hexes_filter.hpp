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

/// The clean-up pass: merges the vertices of the set's mesh within the
/// tolerance frame, removes duplicate hexahedra (same barycentre within the
/// tolerance, the first one kept), bad ones (a face corner with |cos| above
/// 0.6 or a zero-length corner edge) and, of two intersecting border facets,
/// the hexahedron of the second; then renumbers the relations. The set's
/// mesh is replaced by the merged one, with its adjacencies computed.
QUARN_NUMERICS_FRAME_FIELD_API HexesFilterCounts
clean_up_hexahedra(HexahedraSet& set, const Frame<3>& tolerance);

/// The well clean-up pass: with a non-empty list of well hexahedra (indices
/// of the set's mesh), merges as above and removes every other hexahedron
/// with a facet that intersects a facet of a well hexahedron; wells are
/// never removed. With an empty list the set is left as it is.
QUARN_NUMERICS_FRAME_FIELD_API HexesFilterCounts
clean_up_hexahedra_against_wells(HexahedraSet& set,
                                 const Frame<3>& tolerance,
                                 absl::Span<const index_t> wells);

}  // namespace internal
}  // namespace quarn
