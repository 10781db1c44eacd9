// SPDX-License-Identifier: MIT
// Checks that the component meshes of a BRep fit together through its
// unique vertices.
#pragma once

#include <string>
#include <vector>

#include <quarn/model/brep.hpp>

namespace quarn {

/// What brep_conformity_report found; each issue is one readable line
/// naming the component and the vertex or element at fault.
struct BRepConformityReport {
    bool is_conformal() const { return issues.empty(); }

    std::vector<std::string> issues;
    /// Issues past max_issues were counted but not described.
    index_t nb_issues{0};
};

/// Checks, and reports at most max_issues of the faults found:
/// - links: every vertex of every component mesh has a unique vertex, and
///   the component mesh vertices of a unique vertex share one position
///   (within GLOBAL_EPSILON);
/// - boundaries and internals: the vertex of a corner has a vertex in each
///   line it bounds or lies in; every edge of a line is, through unique
///   vertices, an edge of a polygon of each surface it bounds or lies in,
///   and an edge of a polyhedron of each block it lies in; every polygon of
///   a surface is a polyhedron facet of each block it bounds or lies in.
QUARN_MODEL_API BRepConformityReport
brep_conformity_report(const BRep& brep, index_t max_issues = 20);

/// Throws OpenQuarnException "[check_brep_conformity] The BRep is not
/// conformal: " followed by the first issues, if brep_conformity_report
/// finds any. For the algorithms that need a conformal model.
QUARN_MODEL_API void check_brep_conformity(const BRep& brep);

}  // namespace quarn
