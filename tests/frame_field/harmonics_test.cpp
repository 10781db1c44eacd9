// SPDX-License-Identifier: MIT
#include "quarn/numerics/frame_field/internal/harmonics.hpp"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_expectations.hpp"

namespace quarn {
namespace {

using internal::AxisMatrix;
using internal::Harmonic;
using internal::HarmonicMatrix;
using internal::RotationAngles;

// Local constant for the half-turn angle used by the rotations and degree conversions below.
constexpr double PI = 3.14159265358979323846;

// Largest absolute entry of a - b over the 9 x 9 matrices; 0 only if they are equal.
double max_difference(const HarmonicMatrix& a, const HarmonicMatrix& b) {
    double result{0.};
    for (local_index_t r = 0; r < 9; ++r) {
        for (local_index_t c = 0; c < 9; ++c) {
            result = std::max(result, std::fabs(a[r][c] - b[r][c]));
        }
    }
    return result;
}

// Largest absolute coefficient difference over the nine coefficients.
double max_difference(const Harmonic& a, const Harmonic& b) {
    double result{0.};
    for (local_index_t k = 0; k < 9; ++k) {
        result = std::max(result, std::fabs(a[k] - b[k]));
    }
    return result;
}

// Divides by the Euclidean length, so the result can be compared with frame harmonics, which have
// length 1 like the reference.
Harmonic normalized(const Harmonic& h) {
    const auto length = std::sqrt(internal::dot(h, h));
    Harmonic result;
    for (local_index_t k = 0; k < 9; ++k) {
        result[k] = h[k] / length;
    }
    return result;
}

// The x-y-z angles of a rotation matrix P = Rx(alpha) Ry(beta) Rz(gamma)
// away from gimbal lock.
RotationAngles euler_angles(const AxisMatrix& p) {
    // With P = Rx(a) Ry(b) Rz(c): P[0][2] = sin b, -P[1][2] / P[2][2] = tan a and -P[0][1] /
    // P[0][0] = tan c, each with a factor cos b. b comes back in [-pi/2, pi/2] and cos b must not
    // be 0.
    return {std::atan2(-p[1][2], p[2][2]), std::asin(p[0][2]),
            std::atan2(-p[0][1], p[0][0])};
}

// Column c holds direction c, so the matrix maps the coordinate axes onto the frame's axes.
AxisMatrix columns_matrix(const Frame<3>& frame) {
    AxisMatrix result;
    for (local_index_t r = 0; r < 3; ++r) {
        for (local_index_t c = 0; c < 3; ++c) {
            result[r][c] = frame.direction(c).value(r);
        }
    }
    return result;
}

// Plain 3 x 3 product, row r of a times column c of b.
AxisMatrix product(const AxisMatrix& a, const AxisMatrix& b) {
    AxisMatrix result;
    for (local_index_t r = 0; r < 3; ++r) {
        for (local_index_t c = 0; c < 3; ++c) {
            result[r][c] = 0.;
            for (local_index_t k = 0; k < 3; ++k) {
                result[r][c] += a[r][k] * b[k][c];
            }
        }
    }
    return result;
}

// The harmonic of a frame of orthonormal right-handed axes: the reference
// harmonic turned by the rotation whose columns are the axes.
Harmonic frame_harmonic(const Frame<3>& frame) {
    // Only valid for an orthonormal right-handed frame: the columns must form a rotation for
    // euler_angles to recover its angles.
    return internal::rotate(euler_angles(columns_matrix(frame)),
                            internal::reference_harmonic());
}

// Largest angle, in degrees, between a direction of one frame and the
// closest direction of the other up to sign.
double max_axis_angle(const Frame<3>& a, const Frame<3>& b) {
    // For each direction of a, the smallest angle to any direction of b; the largest of these is
    // returned.
    double result{0.};
    for (const auto& direction : a.directions()) {
        double best{0.};
        for (const auto& other : b.directions()) {
            // |cos| of the angle, so a direction and its opposite count as the same axis.
            best = std::max(best, std::fabs(direction.dot(other)) /
                                      (direction.length() * other.length()));
        }
        // min keeps rounding above 1 out of acos; a perfect match gives 0 degrees.
        result = std::max(result, std::acos(std::min(best, 1.)) * 180. / PI);
    }
    return result;
}

// Only the axis is divided by its length, so direction must already be of unit length.
double axis_angle_to(const Frame<3>& frame, const Vector<3>& direction) {
    double best{0.};
    for (const auto& axis : frame.directions()) {
        best = std::max(best, std::fabs(axis.dot(direction)) / axis.length());
    }
    return std::acos(std::min(best, 1.)) * 180. / PI;
}

class RandomAngles {
public:
    // Each angle is uniform in [-pi, pi], so b may lie outside the range euler_angles returns.
    RotationAngles next() {
        return {angle_(engine_), angle_(engine_), angle_(engine_)};
    }
    // Rejection sampling in the unit ball without its inner 0.1 core, then normalized: uniform
    // directions, with no near-zero vector to normalize.
    Vector<3> next_direction() {
        Vector<3> v;
        do {
            v = Vector<3>{{unit_(engine_), unit_(engine_), unit_(engine_)}};
        } while (v.length() < 0.1 || v.length() > 1.);
        return v.normalize();
    }

private:
    // Fixed seed, so every run draws the same angles and directions.
    std::mt19937 engine_{12345};
    std::uniform_real_distribution<double> angle_{-PI, PI};
    std::uniform_real_distribution<double> unit_{-1., 1.};
};

TEST(Harmonics, XIsAnOrthogonalQuarterTurnAboutX) {
    const auto& x = internal::x_rotation();
    EXPECT_LT(max_difference(internal::multiply(x, internal::transpose(x)),
                             internal::identity_harmonic_matrix()),
              1e-14);
    // x_rotation and y_rotation are the quarter turns about x and y, and z_rotation(c) matches
    // rotation about z alone.
    EXPECT_LT(max_difference(internal::rotation({PI / 2., 0., 0.}), x), 1e-14);
    EXPECT_LT(max_difference(internal::rotation({0., PI / 2., 0.}),
                             internal::y_rotation()),
              1e-14);
    EXPECT_LT(max_difference(internal::rotation({0., 0., 0.7}),
                             internal::z_rotation(0.7)),
              1e-14);
}

TEST(Harmonics, ReferenceHarmonicHasTheSymmetriesOfTheCube) {
    const auto& f0 = internal::reference_harmonic();
    // The reference harmonic has unit length.
    EXPECT_NEAR(internal::dot(f0, f0), 1., 1e-15);
    for (const auto* matrix :
         {&internal::x_rotation(), &internal::y_rotation()}) {
        // Quarter turns about x and y leave the reference unchanged within 1e-14.
        EXPECT_LT(max_difference(internal::multiply(*matrix, f0), f0), 1e-14);
    }
    EXPECT_LT(max_difference(
                  internal::multiply(internal::z_rotation(PI / 2.), f0), f0),
              1e-14);
    // A turn by a non-symmetric angle moves it.
    EXPECT_GT(max_difference(
                  internal::multiply(internal::z_rotation(PI / 8.), f0), f0),
              0.1);
}

TEST(Harmonics, RotationsAreOrthogonalAndComposeLikeXYZAxisRotations) {
    RandomAngles random;
    for (int i = 0; i < 20; ++i) {
        const auto a = random.next();
        const auto b = random.next();
        const auto ra = internal::rotation(a);
        // Harmonic rotation matrices must be orthogonal for any angles.
        EXPECT_LT(
            max_difference(internal::multiply(ra, internal::transpose(ra)),
                           internal::identity_harmonic_matrix()),
            1e-13);
        // The axis rotations' product turned back into angles gives the rotation whose harmonic
        // matrix must equal the product of the harmonic matrices.
        const auto composed = euler_angles(
            product(internal::axis_rotation(a), internal::axis_rotation(b)));
        EXPECT_LT(max_difference(internal::multiply(ra, internal::rotation(b)),
                                 internal::rotation(composed)),
                  1e-12);
        // The matrix-free product gives the same rotated harmonic.
        const auto h = internal::multiply(internal::rotation(b),
                                          internal::reference_harmonic());
        // rotate applies the angles without forming the 9 x 9 matrix and must agree with
        // multiplying by it.
        EXPECT_LT(
            max_difference(internal::rotate(a, h), internal::multiply(ra, h)),
            1e-14);
    }
}

TEST(Harmonics, GeneratorsAreTheDerivativesOfTheRotationAtZero) {
    const auto& lz = internal::generator(2);
    const auto& x = internal::x_rotation();
    const auto& y = internal::y_rotation();
    // R(a, 0, 0) = Y Z(a) Y^T and R(0, b, 0) = X^T Z(b) X, Z'(0) = Lz.
    EXPECT_LT(
        max_difference(internal::generator(0),
                       internal::multiply(
                           y, internal::multiply(lz, internal::transpose(y)))),
        1e-11);
    EXPECT_LT(max_difference(internal::generator(1),
                             internal::multiply(internal::transpose(x),
                                                internal::multiply(lz, x))),
              1e-11);
    // Central differences with step 1e-5: error about 1e-10 from truncation and 1e-11 from
    // rounding, well within the 1e-8 tolerance.
    const double h = 1e-5;
    for (local_index_t axis = 0; axis < 3; ++axis) {
        RotationAngles plus{0., 0., 0.};
        RotationAngles minus{0., 0., 0.};
        plus[axis] = h;
        minus[axis] = -h;
        const auto rp = internal::rotation(plus);
        const auto rm = internal::rotation(minus);
        HarmonicMatrix derivative;
        for (local_index_t r = 0; r < 9; ++r) {
            for (local_index_t c = 0; c < 9; ++c) {
                derivative[r][c] = (rp[r][c] - rm[r][c]) / (2. * h);
            }
        }
        EXPECT_LT(max_difference(derivative, internal::generator(axis)), 1e-8)
            << int{axis};
    }
}

TEST(Harmonics, DirectionRotationOfZIsTheIdentity) {
    // +z needs no turn, so its rotation is the identity.
    const auto r = internal::direction_rotation(Vector<3>{{0., 0., 1.}});
    EXPECT_LT(max_difference(r, internal::identity_harmonic_matrix()), 1e-15);
    // The aligned family about z is then sqrt(7/12) e4 - sqrt(5/12)(c1 e0 +
    // c2 e8): with (c1, c2) = (0, -1) it is the reference harmonic.
    EXPECT_LT(max_difference(internal::multiply(r, internal::unit_harmonic(4)),
                             internal::unit_harmonic(4)),
              1e-15);
}

TEST(Harmonics, DirectionRotationPutsAnAxisAlongTheDirection) {
    RandomAngles random;
    // The axis directions, including -z; +z is covered by the test above. Random directions are
    // added below.
    std::vector<Vector<3>> directions{
        Vector<3>{{1., 0., 0.}}, Vector<3>{{-1., 0., 0.}},
        Vector<3>{{0., 1., 0.}}, Vector<3>{{0., -1., 0.}},
        Vector<3>{{0., 0., -1.}}};
    for (int i = 0; i < 50; ++i) {
        directions.push_back(random.next_direction());
    }
    for (const auto& n : directions) {
        const auto r = internal::direction_rotation(n);
        const auto projection = internal::project_harmonic(
            internal::multiply(r, internal::reference_harmonic()));
        ASSERT_TRUE(projection.is_converged);
        // One axis of the projected frame must lie within 0.5 degrees of n, in either sense.
        EXPECT_LT(axis_angle_to(projection.frame, n), 0.5) << n.string();
        // Turning the reference about z keeps n an axis.
        const auto turned = internal::multiply(
            r, internal::multiply(internal::z_rotation(0.3),
                                  internal::reference_harmonic()));
        // The turned reference is used to show that any turn about z, not only the reference pose,
        // keeps n as an axis.
        const auto turned_projection = internal::project_harmonic(turned);
        EXPECT_LT(axis_angle_to(turned_projection.frame, n), 0.5) << n.string();
    }
}

TEST(Harmonics, ZeroDirectionOrCoefficientsThrowTheDivisionError) {
    // A zero direction cannot be normalized and fails with the division error.
    test::expect_error_start(
        [] { internal::direction_rotation(Vector<3>{}); },
        "[Point::operator/] Cannot divide Point by something close to zero");
    Harmonic zero;
    zero.fill(0.);
    // All-zero coefficients have no length to divide by and fail the same way.
    test::expect_error_start(
        [&] { internal::project_harmonic(zero); },
        "[Point::operator/] Cannot divide Point by something close to zero");
}

TEST(HarmonicProjection, ReferenceHarmonicGivesTheCoordinateAxesAtOnce) {
    const auto projection =
        internal::project_harmonic(internal::reference_harmonic());
    EXPECT_TRUE(projection.is_converged);
    // The reference harmonic is itself candidate 0, so no iteration step is taken.
    EXPECT_EQ(projection.nb_steps, 0u);
    EXPECT_EQ(projection.candidate, 0);
    for (local_index_t d = 0; d < 3; ++d) {
        EXPECT_EQ(projection.frame.direction(d), Frame<3>{}.direction(d));
    }
}

// index selects one of projection_candidates; name labels the instance in test output.
struct CandidateCase {
    std::string name;
    local_index_t index;
};
void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.name; }
class CandidateProjectionTest : public ::testing::TestWithParam<CandidateCase> {
};

TEST_P(CandidateProjectionTest, StartsThereAndStopsAtOnce) {
    const auto i = GetParam().index;
    const auto& candidate = internal::projection_candidates()[i];
    // Scaled: the projection does not depend on the length.
    Harmonic scaled;
    for (local_index_t k = 0; k < 9; ++k) {
        // Scaled by 2.5: the projection must find the same candidate regardless of the
        // coefficients' length.
        scaled[k] = 2.5 * candidate.harmonic[k];
    }
    const auto projection = internal::project_harmonic(scaled);
    EXPECT_TRUE(projection.is_converged);
    EXPECT_EQ(projection.nb_steps, 0u);
    EXPECT_EQ(projection.candidate, i);
    // Axes are compared up to sign and order, since frames with permuted or flipped axes share a
    // harmonic.
    EXPECT_LT(max_axis_angle(projection.frame, candidate.frame), 1e-12);
    // The candidate's axes are those of its harmonic.
    EXPECT_LT(
        max_difference(frame_harmonic(candidate.frame), candidate.harmonic),
        1e-12);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, CandidateProjectionTest, ::testing::Values(
    CandidateCase{"coordinate_axes",   0},
    CandidateCase{"eighth_turn_x",     1},
    CandidateCase{"eighth_turn_y",     2},
    CandidateCase{"eighth_turn_z",     3},
    CandidateCase{"eighth_turns_x_z",  4}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FrameHarmonic, IsTheRotatedReferenceOfTheFrameAxes) {
    RandomAngles random;
    // The two triples with b = +-pi/2 are the gimbal-lock cases that euler_angles avoids; here the
    // library's frame_harmonic is tested instead.
    std::vector<RotationAngles> angles{
        {0., 0., 0.}, {0.3, PI / 2., 0.2}, {-0.4, -PI / 2., 1.1}};
    for (int i = 0; i < 20; ++i) {
        angles.push_back(random.next());
    }
    for (const auto& a : angles) {
        const auto axes = internal::axis_rotation(a);
        std::array<Vector<3>, 3> columns;
        for (local_index_t c = 0; c < 3; ++c) {
            // Scaled and sheared: the frame is made orthonormal first.
            columns[c] =
                Vector<3>{{axes[0][c], axes[1][c], axes[2][c]}} * (1. + c);
        }
        // The shear keeps the span of the first two columns, so orthonormalizing in column order
        // gives back the rotation's axes.
        columns[1] = columns[1] + columns[0] * 0.3;
        const auto expected =
            internal::rotate(a, internal::reference_harmonic());
        EXPECT_LT(max_difference(internal::frame_harmonic(Frame<3>{columns}),
                                 expected),
                  1e-10);
        // The projection of that harmonic gives the frame back.
        const auto projection = internal::project_harmonic(expected);
        // Looser tolerance: the projection is iterative and stops at its own convergence
        // threshold.
        EXPECT_LT(max_difference(projection.harmonic, expected), 1e-3);
    }
}

TEST(HarmonicProjection, ScalingTheCoefficientsKeepsTheFrame) {
    RandomAngles random;
    for (int i = 0; i < 10; ++i) {
        auto h = internal::multiply(internal::rotation(random.next()),
                                    internal::reference_harmonic());
        // Raising one coefficient moves h off the harmonics of frames, so the projection has to
        // iterate.
        h[2] += 0.1;  // Not the harmonic of a frame.
        Harmonic scaled;
        for (local_index_t k = 0; k < 9; ++k) {
            // A factor of 1e-6: the steps and axes must not depend on scale, so the threshold must
            // not be an absolute one.
            scaled[k] = 1e-6 * h[k];
        }
        const auto a = internal::project_harmonic(h);
        const auto b = internal::project_harmonic(scaled);
        // Same step count, so the iteration follows the same path on both inputs.
        EXPECT_EQ(a.nb_steps, b.nb_steps);
        EXPECT_LT(max_axis_angle(a.frame, b.frame), 1e-6);
    }
}

TEST(HarmonicProjection, RotatedReferenceGivesTheRotatedFrame) {
    RandomAngles random;
    for (int i = 0; i < 50; ++i) {
        const auto angles = random.next();
        const auto q = internal::multiply(internal::rotation(angles),
                                          internal::reference_harmonic());
        const auto projection = internal::project_harmonic(q);
        ASSERT_TRUE(projection.is_converged);
        const auto axes = internal::axis_rotation(angles);
        // The axis_rotation columns are the expected axes; max_axis_angle ignores their order and
        // signs.
        const Frame<3> expected{
            {Vector<3>{{axes[0][0], axes[1][0], axes[2][0]}},
             Vector<3>{{axes[0][1], axes[1][1], axes[2][1]}},
             Vector<3>{{axes[0][2], axes[1][2], axes[2][2]}}}};
        EXPECT_LT(max_axis_angle(projection.frame, expected), 0.5);
        // Orthonormal axes.
        for (local_index_t a = 0; a < 3; ++a) {
            // The returned axes must be orthonormal to 1e-12, not merely close to the expected
            // rotation.
            EXPECT_NEAR(projection.frame.direction(a).length(), 1., 1e-12);
            for (local_index_t b = a + 1; b < 3; ++b) {
                EXPECT_NEAR(projection.frame.direction(a).dot(
                                projection.frame.direction(b)),
                            0., 1e-12);
            }
        }
    }
}

// The axes move with the rotation of which the harmonic's step is the
// coefficient rotation: starting from the combined candidate (pi/4, 0,
// pi/4), the frame returned is the frame of the converged harmonic.
TEST(HarmonicProjection, AxesStayTheFrameOfTheHarmonicFromACombinedStart) {
    // Each target lies near candidate 4's angles (pi/4, 0, pi/4) but off them, so the projection
    // starts there and has to take steps.
    const std::vector<RotationAngles> targets{
        {PI / 4. + 0.12, 0.05, PI / 4. - 0.1},
        {PI / 4. - 0.1, -0.08, PI / 4. + 0.07},
        {PI / 4., 0.15, PI / 4.}};
    for (const auto& target : targets) {
        const auto q = internal::multiply(internal::rotation(target),
                                          internal::reference_harmonic());
        const auto projection = internal::project_harmonic(q);
        ASSERT_TRUE(projection.is_converged);
        EXPECT_EQ(projection.candidate, 4);
        EXPECT_GT(projection.nb_steps, 0u);
        // The frame's harmonic is compared with the unit-length q, as frame harmonics have length
        // 1.
        EXPECT_LT(
            max_difference(frame_harmonic(projection.frame), normalized(q)),
            5e-3);
    }
}

}  // namespace
}  // namespace quarn
