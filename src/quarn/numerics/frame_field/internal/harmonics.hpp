// SPDX-License-Identifier: MIT
// The nine-coefficient harmonic representation of 3D frames: coefficient
// rotations, the reference harmonic and the projection back to a frame.
#pragma once

#include <array>

#include <quarn/geometry/frame.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {
namespace internal {

/// Coefficients k = 0..8 of the real degree-4 spherical harmonics of order
/// k - 4 (4 the zonal one, 0 and 8 the order-4 ones) of a frame's
/// octahedral function.
using Harmonic = std::array<double, 9>;
/// A 9x9 matrix acting on harmonics, row-major: matrix[row][column].
using HarmonicMatrix = std::array<Harmonic, 9>;
/// A 3x3 matrix acting on vectors, row-major.
using AxisMatrix = std::array<std::array<double, 3>, 3>;
/// Rotation angles (alpha, beta, gamma) about x, y and z, composed as
/// Rx(alpha) Ry(beta) Rz(gamma).
using RotationAngles = std::array<double, 3>;

inline constexpr local_index_t NB_HARMONIC_COEFFICIENTS = 9;

/// Projection of a harmonic to a frame: fixed-step gradient ascent over
/// rotations of the reference harmonic.
inline constexpr index_t MAX_PROJECTION_STEPS = 10000;
inline constexpr double PROJECTION_GRADIENT_TOLERANCE = 0.001;
inline constexpr double PROJECTION_STEP_FACTOR = 0.1;

QUARN_NUMERICS_FRAME_FIELD_API double dot(const Harmonic& a, const Harmonic& b);
QUARN_NUMERICS_FRAME_FIELD_API Harmonic multiply(const HarmonicMatrix& matrix,
                                                 const Harmonic& harmonic);
QUARN_NUMERICS_FRAME_FIELD_API HarmonicMatrix
multiply(const HarmonicMatrix& left, const HarmonicMatrix& right);
QUARN_NUMERICS_FRAME_FIELD_API HarmonicMatrix
transpose(const HarmonicMatrix& matrix);
QUARN_NUMERICS_FRAME_FIELD_API HarmonicMatrix identity_harmonic_matrix();
/// e_k: 1 at index k, 0 elsewhere.
QUARN_NUMERICS_FRAME_FIELD_API Harmonic unit_harmonic(local_index_t index);

/// sqrt(7/12) and sqrt(5/12), the zonal and order-4 weights of the
/// reference harmonic.
QUARN_NUMERICS_FRAME_FIELD_API double reference_zonal_weight();
QUARN_NUMERICS_FRAME_FIELD_API double reference_sectoral_weight();
/// f0 = sqrt(7/12) e4 + sqrt(5/12) e8: the frame of the coordinate axes.
QUARN_NUMERICS_FRAME_FIELD_API const Harmonic& reference_harmonic();

/// Z(theta): the coefficient rotation of the rotation by theta about z.
QUARN_NUMERICS_FRAME_FIELD_API HarmonicMatrix z_rotation(double theta);
/// X: the coefficient rotation of the rotation by +90 degrees about x.
QUARN_NUMERICS_FRAME_FIELD_API const HarmonicMatrix& x_rotation();
/// Y = X^T Z(pi/2) X: the same about y.
QUARN_NUMERICS_FRAME_FIELD_API const HarmonicMatrix& y_rotation();
/// R(alpha, beta, gamma) = (Y Z(alpha) Y^T) (X^T Z(beta) X) Z(gamma): the
/// coefficient rotation of Rx(alpha) Ry(beta) Rz(gamma).
QUARN_NUMERICS_FRAME_FIELD_API HarmonicMatrix
rotation(const RotationAngles& angles);
/// R(angles) * harmonic, through matrix-vector products only.
QUARN_NUMERICS_FRAME_FIELD_API Harmonic rotate(const RotationAngles& angles,
                                               const Harmonic& harmonic);
/// Lx, Ly, Lz (axis 0, 1, 2): the derivatives of R at 0 with respect to
/// alpha, beta and gamma.
QUARN_NUMERICS_FRAME_FIELD_API const HarmonicMatrix& generator(
    local_index_t axis);

/// The angles of the rotation with columns w, t, n that takes the z axis to
/// the unit vector n, with t = n x (1, 0, 0), or n x (0, 1, 0) when that is
/// shorter than 1, made unit, and w = t x n. Throws OpenQuarnException
/// "[Point::operator/] ..." if t is not longer than 1e-30 (n zero).
QUARN_NUMERICS_FRAME_FIELD_API RotationAngles
direction_angles(const Vector<3>& direction);
/// R(n) = R(direction_angles(n)): R(n) f0 is the frame (w, t, n), and every
/// frame with an axis along n is R(n) (sqrt(7/12) e4 + sqrt(5/12) (c e0 +
/// s e8)) with c^2 + s^2 = 1. Throws as direction_angles.
QUARN_NUMERICS_FRAME_FIELD_API HarmonicMatrix
direction_rotation(const Vector<3>& direction);

/// T(alpha, beta, gamma) = Rx(alpha) Ry(beta) Rz(gamma): the rotation of
/// the frame axes of which R(alpha, beta, gamma) is the coefficient
/// rotation.
QUARN_NUMERICS_FRAME_FIELD_API AxisMatrix
axis_rotation(const RotationAngles& angles);
QUARN_NUMERICS_FRAME_FIELD_API Vector<3> multiply(const AxisMatrix& matrix,
                                                  const Vector<3>& vector);

/// A starting point of the projection: R(angles) f0 and the frame of the
/// columns of T(angles).
struct ProjectionCandidate {
    RotationAngles angles;
    Harmonic harmonic;
    Frame<3> frame;
};
/// The five candidates, for angles (0, 0, 0), (pi/4, 0, 0), (0, pi/4, 0),
/// (0, 0, pi/4) and (pi/4, 0, pi/4), in this order.
QUARN_NUMERICS_FRAME_FIELD_API const std::array<ProjectionCandidate, 5>&
projection_candidates();

struct HarmonicProjection {
    /// Orthonormal axes of the rotated reference harmonic closest to the
    /// coefficients; the coordinate axes if the ascent did not converge.
    Frame<3> frame;
    /// The rotated reference harmonic of that frame (unit).
    Harmonic harmonic{};
    /// The candidate the ascent started from, and the steps it made.
    local_index_t candidate{0};
    index_t nb_steps{0};
    bool is_converged{false};
};
/// Normalizes the coefficients, starts at the candidate of largest dot
/// product (the first on ties) and climbs q . R s by steps of 0.1 times the
/// gradient until the gradient is shorter than 0.001, at most 10000 steps;
/// the axes move with the harmonic. Throws OpenQuarnException
/// "[Point::operator/] ..." if the coefficients are not longer than 1e-30.
QUARN_NUMERICS_FRAME_FIELD_API HarmonicProjection
project_harmonic(const Harmonic& coefficients);

/// The angles (alpha, beta, gamma) with T(angles) the rotation whose columns
/// are the frame's directions, made orthonormal first (Gram-Schmidt in
/// direction order, the third one then taken as the cross product of the
/// first two). Throws OpenQuarnException "[Point::operator/] ..." for a
/// frame with a direction of zero length or two parallel directions.
QUARN_NUMERICS_FRAME_FIELD_API RotationAngles
frame_angles(const Frame<3>& frame);
/// R(frame_angles(frame)) f0: the harmonic of the frame's octahedral
/// function; throws as frame_angles.
QUARN_NUMERICS_FRAME_FIELD_API Harmonic frame_harmonic(const Frame<3>& frame);

/// Newton projection: at most 100 steps, until the gradient is shorter than
/// 1e-10.
inline constexpr index_t MAX_NEWTON_PROJECTION_STEPS = 100;
inline constexpr double NEWTON_GRADIENT_TOLERANCE = 1e-10;
/// Longest Newton step, in radians: keeps the ascent near the maximum the
/// fixed-step ascent reaches from the same candidate.
inline constexpr double NEWTON_MAX_STEP = 0.25;
/// The same maximum as project_harmonic from the same candidate, reached by
/// Newton steps on the three angles (the Hessian of q . R s from the
/// generators), each limited to NEWTON_MAX_STEP and halved until the
/// alignment does not decrease; where the Hessian is not negative definite
/// the step follows the gradient. The axes move with the harmonic. Throws as
/// project_harmonic.
QUARN_NUMERICS_FRAME_FIELD_API HarmonicProjection
project_harmonic_newton(const Harmonic& coefficients);

}  // namespace internal
}  // namespace quarn
