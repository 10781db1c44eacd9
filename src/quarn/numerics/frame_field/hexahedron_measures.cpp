// SPDX-License-Identifier: MIT
// Trilinear-map volume by Gauss quadrature and corner scaled Jacobians of a
// hexahedron.
#include "quarn/numerics/frame_field/hexahedron_measures.hpp"

#include <algorithm>
#include <cmath>

#include <quarn/geometry/vector.hpp>

namespace quarn {
namespace {

// Reference coordinates of the corners in [0, 1]^3.
constexpr std::array<std::array<double, 3>, 8> REFERENCE{{{0., 0., 0.},
                                                          {1., 0., 0.},
                                                          {1., 1., 0.},
                                                          {0., 1., 0.},
                                                          {0., 0., 1.},
                                                          {1., 0., 1.},
                                                          {1., 1., 1.},
                                                          {0., 1., 1.}}};

// The three neighbours of each corner, ordered so that the determinant of
// the edges towards them is positive for a well-oriented cube.
constexpr std::array<std::array<local_index_t, 3>, 8> CORNER_EDGES{{{1, 3, 4},
                                                                    {2, 0, 5},
                                                                    {3, 1, 6},
                                                                    {0, 2, 7},
                                                                    {7, 5, 0},
                                                                    {4, 6, 1},
                                                                    {5, 7, 2},
                                                                    {6, 4, 3}}};

// Scalar triple product a·(b×c), the signed volume of the parallelepiped on a, b and c: positive
// when they are right-handed, zero when coplanar.
double determinant(const Vector<3>& a, const Vector<3>& b, const Vector<3>& c) {
    return a.dot(b.cross(c));
}

}  // namespace

// Corner i is the hexahedron's local vertex i, and the functions below pair it with REFERENCE[i]
// and CORNER_EDGES[i], so the mesh's local vertex order must follow that same corner order.
HexahedronCorners hexahedron_corners(const SolidMesh<3>& mesh,
                                     index_t hexahedron) {
    HexahedronCorners corners;
    for (local_index_t i = 0; i < 8; ++i) {
        corners[i] = mesh.point(mesh.polyhedron_vertex({hexahedron, i}));
    }
    return corners;
}

// Two-point Gauss rule on each axis of [0, 1], at 0.5 ± 0.5/√3 with weight 1/2, so eight points
// with weight 1/8. Each Jacobian column is at most linear in the other two coordinates, so the
// determinant is at most quadratic per coordinate and the rule integrates it exactly. An inverted
// hexahedron gives a negative volume.
double hexahedron_volume(const HexahedronCorners& corners) {
    const double offset = 0.5 / std::sqrt(3.);
    const std::array<double, 2> gauss{0.5 - offset, 0.5 + offset};
    double volume{0.};
    for (const auto xi : gauss) {
        for (const auto eta : gauss) {
            for (const auto zeta : gauss) {
                const std::array<double, 3> at{xi, eta, zeta};
                std::array<Vector<3>, 3> jacobian;
                for (local_index_t i = 0; i < 8; ++i) {
                    const Vector<3> corner{corners[i]};
                    for (local_index_t d = 0; d < 3; ++d) {
                        // Derivative along d of the trilinear shape function
                        // of corner i.
                        double derivative{1.};
                        // Product over the three axes of the shape function's factor: along d the
                        // factor's derivative (+1 for a corner at 1, -1 at 0), elsewhere the
                        // factor itself. Example: corner 0 = (0, 0, 0) and d = 0 give -(1 - eta)(1
                        // - zeta).
                        for (local_index_t e = 0; e < 3; ++e) {
                            const auto r = REFERENCE[i][e];
                            if (e == d) {
                                derivative *= r == 1. ? 1. : -1.;
                            } else {
                                derivative *= r == 1. ? at[e] : 1. - at[e];
                            }
                        }
                        // Column d accumulates the derivative of the mapped point along reference
                        // axis d, summed over the eight corners.
                        jacobian[d] = jacobian[d] + corner * derivative;
                    }
                }
                // 1/8 is the product of the three 1/2 weights.
                volume +=
                    determinant(jacobian[0], jacobian[1], jacobian[2]) / 8.;
            }
        }
    }
    return volume;
}

// At each corner, the determinant of the three unit edges towards its neighbours, with the minimum
// over the corners returned. It lies in [-1, 1] and is 1 for a right-handed orthogonal corner:
// corner 0 of the unit cube has edges (1,0,0), (0,1,0), (0,0,1) and gives 1. Starting at 1 keeps
// the result at most 1.
double hexahedron_min_scaled_jacobian(const HexahedronCorners& corners) {
    double result{1.};
    for (local_index_t i = 0; i < 8; ++i) {
        std::array<Vector<3>, 3> edges;
        for (local_index_t k = 0; k < 3; ++k) {
            edges[k] = Vector<3>{corners[i], corners[CORNER_EDGES[i][k]]};
            const auto length = edges[k].length();
            // A collapsed edge has no direction to normalize, so the whole hexahedron scores 0 at
            // once.
            if (length <= 1e-30) {
                return 0.;
            }
            edges[k] = edges[k] * (1. / length);
        }
        result = std::min(result, determinant(edges[0], edges[1], edges[2]));
    }
    return result;
}

}  // namespace quarn
