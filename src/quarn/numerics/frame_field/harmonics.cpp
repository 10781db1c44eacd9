// SPDX-License-Identifier: MIT
// Coefficient rotations of degree-4 harmonics, built once per process, and
// the projection of a coefficient vector to a frame.
#include "quarn/numerics/frame_field/internal/harmonics.hpp"

#include <algorithm>
#include <cmath>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace internal {
namespace {

// Used for the quarter turn that builds Y, the ±PI/2 gimbal angles and the PI/4 candidate angles.
constexpr double PI = 3.14159265358979323846;

// Every entry is set to 0, because the builders below fill only their nonzero entries and leave
// the rest as they are.
HarmonicMatrix zero_matrix() {
    HarmonicMatrix matrix;
    for (auto& row : matrix) {
        row.fill(0.);
    }
    return matrix;
}

// A fixed sparse table with two or three nonzero entries per row, which keeps the zero-skipping
// matrix product cheap. It is the X factor of rotation() and rotate(), and Y is derived from it in
// constant_matrices().
HarmonicMatrix make_x_rotation() {
    const auto s14 = std::sqrt(14.);
    const auto s2 = std::sqrt(2.);
    const auto s7 = std::sqrt(7.);
    const auto s5 = std::sqrt(5.);
    const auto s35 = std::sqrt(35.);
    auto x = zero_matrix();
    x[0][5] = s14 / 4.;
    x[0][7] = -s2 / 4.;
    x[1][1] = -3. / 4.;
    x[1][3] = s7 / 4.;
    x[2][5] = s2 / 4.;
    x[2][7] = s14 / 4.;
    x[3][1] = s7 / 4.;
    x[3][3] = 3. / 4.;
    x[4][4] = 3. / 8.;
    x[4][6] = s5 / 4.;
    x[4][8] = s35 / 8.;
    x[5][0] = -s14 / 4.;
    x[5][2] = -s2 / 4.;
    x[6][4] = s5 / 4.;
    x[6][6] = 1. / 2.;
    x[6][8] = -s7 / 4.;
    x[7][0] = s2 / 4.;
    x[7][2] = -s14 / 4.;
    x[8][4] = s35 / 8.;
    x[8][6] = -s7 / 4.;
    x[8][8] = 1. / 8.;
    return x;
}

// The matrices that R(alpha, beta, gamma) applies around the z rotations:
// R = Y Z(alpha) [Y^T X^T] Z(beta) X Z(gamma).
struct ConstantMatrices {
    // The X factor, as returned by make_x_rotation().
    HarmonicMatrix x;
    // Y = X^T Z(PI/2) X.
    HarmonicMatrix y;
    // (X Y)^T, which equals Y^T X^T, so the middle factor costs one stored matrix.
    HarmonicMatrix yt_xt;
    // Lx, Ly and Lz, indexed by axis 0, 1 and 2, as generator() returns them.
    std::array<HarmonicMatrix, 3> generators;
};

// Each generator is antisymmetric: entry [j][i] is the negation of [i][j]. Lz only couples the
// pair (k, 8 - k), with weight 4 - k. For example, lz[1][7] = 3 and lz[7][1] = -3, while row and
// column 4 stay zero.
std::array<HarmonicMatrix, 3> make_generators() {
    const auto s2 = std::sqrt(2.);
    const auto s72 = std::sqrt(7. / 2.);
    const auto s92 = std::sqrt(9. / 2.);
    const auto s10 = std::sqrt(10.);
    auto lx = zero_matrix();
    lx[0][7] = -s2;
    lx[1][6] = -s72;
    lx[1][8] = -s2;
    lx[2][5] = -s92;
    lx[2][7] = -s72;
    lx[3][4] = -s10;
    lx[3][6] = -s92;
    lx[4][3] = s10;
    lx[5][2] = s92;
    lx[6][1] = s72;
    lx[6][3] = s92;
    lx[7][0] = s2;
    lx[7][2] = s72;
    lx[8][1] = s2;

    auto ly = zero_matrix();
    ly[0][1] = s2;
    ly[1][0] = -s2;
    ly[1][2] = s72;
    ly[2][1] = -s72;
    ly[2][3] = s92;
    ly[3][2] = -s92;
    ly[4][5] = -s10;
    ly[5][4] = s10;
    ly[5][6] = -s92;
    ly[6][5] = s92;
    ly[6][7] = -s72;
    ly[7][6] = s72;
    ly[7][8] = -s2;
    ly[8][7] = s2;

    auto lz = zero_matrix();
    for (local_index_t k = 0; k < 4; ++k) {
        const auto order = static_cast<double>(4 - k);
        lz[k][8 - k] = order;
        lz[8 - k][k] = -order;
    }
    return {lx, ly, lz};
}

// A function-local static, built on the first call. C++11 guarantees a single initialization even
// when first calls run concurrently, and later calls return the same object.
const ConstantMatrices& constant_matrices() {
    static const ConstantMatrices matrices = [] {
        ConstantMatrices result;
        result.x = make_x_rotation();
        // Y needs X and z_rotation(), so the fields are filled in this order.
        result.y = multiply(transpose(result.x),
                            multiply(z_rotation(PI / 2.), result.x));
        result.yt_xt = transpose(multiply(result.x, result.y));
        result.generators = make_generators();
        return result;
    }();
    return matrices;
}

// Z(theta) applied in place: each pair (k, 8 - k) of order m = 4 - k turns
// by m theta; the multiples of theta come from the angle-addition formulas.
void apply_z_rotation(double theta, Harmonic& harmonic) {
    const auto cos1 = std::cos(theta);
    const auto sin1 = std::sin(theta);
    auto cos_m = cos1;
    auto sin_m = sin1;
    for (local_index_t m = 1; m <= 4; ++m) {
        const local_index_t k = 4 - m;
        const auto a = harmonic[k];
        const auto b = harmonic[8 - k];
        // The signs match z_rotation(): row k gets +sin on column 8 - k and row 8 - k gets -sin on
        // column k. The result equals multiply(z_rotation(theta), harmonic) up to rounding.
        harmonic[k] = cos_m * a + sin_m * b;
        harmonic[8 - k] = -sin_m * a + cos_m * b;
        const auto next_cos = cos_m * cos1 - sin_m * sin1;
        sin_m = sin_m * cos1 + cos_m * sin1;
        cos_m = next_cos;
    }
}

// A plain 3x3 product. Every entry is written, so the result needs no zeroing.
AxisMatrix multiply(const AxisMatrix& left, const AxisMatrix& right) {
    AxisMatrix result;
    for (local_index_t r = 0; r < 3; ++r) {
        for (local_index_t c = 0; c < 3; ++c) {
            double value{0.};
            for (local_index_t k = 0; k < 3; ++k) {
                value += left[r][k] * right[k][c];
            }
            result[r][c] = value;
        }
    }
    return result;
}

[[noreturn]] void throw_division_error() {
    // The error a division of a Point by a length close to zero gives.
    throw OpenQuarnException{
        "[Point::operator/] Cannot divide Point by something close to zero"};
}

}  // namespace

double dot(const Harmonic& a, const Harmonic& b) {
    double result{0.};
    for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
        result += a[k] * b[k];
    }
    return result;
}

Harmonic multiply(const HarmonicMatrix& matrix, const Harmonic& harmonic) {
    Harmonic result;
    for (local_index_t r = 0; r < NB_HARMONIC_COEFFICIENTS; ++r) {
        result[r] = dot(matrix[r], harmonic);
    }
    return result;
}

// Accumulates into a zeroed result row by row. An entry of left equal to 0 skips a whole row of
// right, which pays off with the sparse X and generator tables.
HarmonicMatrix multiply(const HarmonicMatrix& left,
                        const HarmonicMatrix& right) {
    auto result = zero_matrix();
    for (local_index_t r = 0; r < NB_HARMONIC_COEFFICIENTS; ++r) {
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            const auto value = left[r][k];
            if (value == 0.) {
                continue;
            }
            for (local_index_t c = 0; c < NB_HARMONIC_COEFFICIENTS; ++c) {
                result[r][c] += value * right[k][c];
            }
        }
    }
    return result;
}

// Every entry is written, so the result needs no zeroing.
HarmonicMatrix transpose(const HarmonicMatrix& matrix) {
    HarmonicMatrix result;
    for (local_index_t r = 0; r < NB_HARMONIC_COEFFICIENTS; ++r) {
        for (local_index_t c = 0; c < NB_HARMONIC_COEFFICIENTS; ++c) {
            result[c][r] = matrix[r][c];
        }
    }
    return result;
}

HarmonicMatrix identity_harmonic_matrix() {
    auto result = zero_matrix();
    for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
        result[k][k] = 1.;
    }
    return result;
}

// index must be below NB_HARMONIC_COEFFICIENTS, and no check is made.
Harmonic unit_harmonic(local_index_t index) {
    Harmonic result;
    result.fill(0.);
    result[index] = 1.;
    return result;
}

double reference_zonal_weight() {
    static const double weight = std::sqrt(7. / 12.);
    return weight;
}

double reference_sectoral_weight() {
    static const double weight = std::sqrt(5. / 12.);
    return weight;
}

// Nonzero only at index 4, which z rotations leave fixed, and index 8, the order-4 partner of 0.
// The squared weights add to 7/12 + 5/12 = 1, so the vector has unit length. A z turn of PI/2
// rotates the pair (0, 8) by 4·PI/2, a full turn, so that turn leaves this vector unchanged.
const Harmonic& reference_harmonic() {
    static const Harmonic harmonic = [] {
        Harmonic result;
        result.fill(0.);
        result[4] = reference_zonal_weight();
        result[8] = reference_sectoral_weight();
        return result;
    }();
    return harmonic;
}

// Index 4 stays 1, and each pair (k, 8 - k) turns by (4 - k) theta. For example, theta = PI/4
// gives angle PI for k = 0, so entries 0 and 8 flip sign, and angle PI/4 for k = 3.
HarmonicMatrix z_rotation(double theta) {
    auto result = zero_matrix();
    result[4][4] = 1.;
    for (local_index_t k = 0; k < 4; ++k) {
        const auto angle = static_cast<double>(4 - k) * theta;
        const auto c = std::cos(angle);
        const auto s = std::sin(angle);
        result[k][k] = c;
        result[8 - k][8 - k] = c;
        result[k][8 - k] = s;
        result[8 - k][k] = -s;
    }
    return result;
}

// Returns a reference into the table built once, valid for the rest of the process.
const HarmonicMatrix& x_rotation() { return constant_matrices().x; }

const HarmonicMatrix& y_rotation() { return constant_matrices().y; }

// Builds Y Z(alpha) YtXt Z(beta) X Z(gamma), with angles[0], [1] and [2] as alpha, beta and gamma,
// multiplying outward from the middle factor. This costs five 9x9 products, so for a single vector
// rotate() is cheaper.
HarmonicMatrix rotation(const RotationAngles& angles) {
    const auto& matrices = constant_matrices();
    auto result = multiply(matrices.yt_xt, z_rotation(angles[1]));
    result = multiply(z_rotation(angles[0]), result);
    result = multiply(matrices.y, result);
    result = multiply(result, matrices.x);
    return multiply(result, z_rotation(angles[2]));
}

// Applies the same factors as rotation() to one vector, right to left: three z rotations in place
// and three matrix-vector products.
Harmonic rotate(const RotationAngles& angles, const Harmonic& harmonic) {
    const auto& matrices = constant_matrices();
    auto result = harmonic;
    apply_z_rotation(angles[2], result);
    result = multiply(matrices.x, result);
    apply_z_rotation(angles[1], result);
    result = multiply(matrices.yt_xt, result);
    apply_z_rotation(angles[0], result);
    return multiply(matrices.y, result);
}

// axis must be 0, 1 or 2, because std::array indexing is unchecked.
const HarmonicMatrix& generator(local_index_t axis) {
    return constant_matrices().generators[axis];
}

// Builds the orthonormal rows w, t, direction and reads the angles from them. The ±1 tests and
// asin treat direction as having unit length.
RotationAngles direction_angles(const Vector<3>& direction) {
    // The helper axis is direction × x, replaced by direction × y when its squared length is below
    // 1. For example, direction (0, 0, 1) gives (0, 1, 0), whose squared length is 1, so it is
    // kept. Direction (1, 0, 0) gives zero and falls back to (0, 0, 1).
    auto t = direction.cross(Vector<3>{{1., 0., 0.}});
    if (t.length2() < 1.) {
        t = direction.cross(Vector<3>{{0., 1., 0.}});
    }
    t = t.normalize();
    const auto w = t.cross(direction);
    // Rows w, t, n: the transpose of the rotation to find.
    const std::array<Vector<3>, 3> m{w, t, direction};
    RotationAngles angles;
    // The general case: the first component of direction is not within 1e-6 of ±1.
    if (std::fabs(std::fabs(m[2].value(0)) - 1.) > 1e-6) {
        angles[0] = -std::atan2(m[2].value(1), m[2].value(2));
        const auto beta = std::asin(m[2].value(0));
        // asin returns NaN when its argument exceeds 1 in magnitude, and beta then falls back to
        // 0.
        angles[1] = std::isnan(beta) ? 0. : beta;
        angles[2] = -std::atan2(m[1].value(0), m[0].value(0));
    } else if (std::fabs(m[2].value(0) + 1.) < 1e-6) {
        angles[0] = -std::atan2(m[0].value(1), m[0].value(2));
        angles[1] = -PI / 2.;
        angles[2] = 0.;
    } else {
        angles[0] = -std::atan2(-m[0].value(1), -m[0].value(2));
        angles[1] = PI / 2.;
        angles[2] = 0.;
    }
    return angles;
}

HarmonicMatrix direction_rotation(const Vector<3>& direction) {
    return rotation(direction_angles(direction));
}

// Computes Rx(alpha) Ry(beta) Rz(gamma) as rx (ry rz). The projections use it to turn the frame
// axes in step with each harmonic rotation.
AxisMatrix axis_rotation(const RotationAngles& angles) {
    const auto ca = std::cos(angles[0]);
    const auto sa = std::sin(angles[0]);
    const auto cb = std::cos(angles[1]);
    const auto sb = std::sin(angles[1]);
    const auto cc = std::cos(angles[2]);
    const auto sc = std::sin(angles[2]);
    const AxisMatrix rx{{{1., 0., 0.}, {0., ca, -sa}, {0., sa, ca}}};
    const AxisMatrix ry{{{cb, 0., sb}, {0., 1., 0.}, {-sb, 0., cb}}};
    const AxisMatrix rz{{{cc, -sc, 0.}, {sc, cc, 0.}, {0., 0., 1.}}};
    return multiply(rx, multiply(ry, rz));
}

Vector<3> multiply(const AxisMatrix& matrix, const Vector<3>& vector) {
    Vector<3> result;
    for (local_index_t r = 0; r < 3; ++r) {
        result.set_value(r, matrix[r][0] * vector.value(0) +
                                matrix[r][1] * vector.value(1) +
                                matrix[r][2] * vector.value(2));
    }
    return result;
}

// Five start orientations, built once: no turn, a PI/4 turn in alpha, beta or gamma alone, and
// alpha with gamma together. Each one pairs the rotated reference coefficients with the frame made
// of the columns of axis_rotation() for the same angles.
const std::array<ProjectionCandidate, 5>& projection_candidates() {
    static const std::array<ProjectionCandidate, 5> candidates = [] {
        const auto q = PI / 4.;
        const std::array<RotationAngles, 5> angles{
            {{0., 0., 0.}, {q, 0., 0.}, {0., q, 0.}, {0., 0., q}, {q, 0., q}}};
        std::array<ProjectionCandidate, 5> result;
        for (local_index_t i = 0; i < 5; ++i) {
            result[i].angles = angles[i];
            result[i].harmonic =
                i == 0 ? reference_harmonic()
                       : multiply(rotation(angles[i]), reference_harmonic());
            const auto axes = axis_rotation(angles[i]);
            std::array<Vector<3>, 3> columns;
            // The frame directions are the matrix columns, that is, the images of the unit axes.
            for (local_index_t c = 0; c < 3; ++c) {
                columns[c] = Vector<3>{{axes[0][c], axes[1][c], axes[2][c]}};
            }
            result[i].frame = Frame<3>{columns};
        }
        return result;
    }();
    return candidates;
}

namespace {

// The normalized coefficients and the candidate frame nearest to them, the
// start of both projections.
struct ProjectionStart {
    // The coefficients divided by their length.
    Harmonic q;
    // The index in projection_candidates() of the candidate with the largest dot product.
    local_index_t candidate{0};
    // The dot product of q with that candidate's harmonic.
    double alignment{-1.};
};

// Throws the Point division error when the length is at most 1e-30, for example when every
// coefficient is 0. Only a strictly larger dot product replaces the best, so ties keep the
// earliest candidate. If no dot product exceeds -1, candidate stays 0.
ProjectionStart projection_start(const Harmonic& coefficients) {
    const auto length = std::sqrt(dot(coefficients, coefficients));
    if (length <= 1e-30) {
        throw_division_error();
    }
    ProjectionStart start;
    auto& q = start.q;
    for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
        q[k] = coefficients[k] / length;
    }

    const auto& candidates = projection_candidates();
    double best{-1.};
    for (local_index_t i = 0; i < candidates.size(); ++i) {
        const auto alignment = dot(q, candidates[i].harmonic);
        if (alignment > best) {
            best = alignment;
            start.candidate = i;
        }
    }
    start.alignment = best;
    return start;
}

}  // namespace

// Gradient ascent of dot(q, h) over rotations, starting at the best candidate. Each gradient
// component is dot(q, L h) for one generator. Each step rotates h by PROJECTION_STEP_FACTOR times
// the gradient and turns the axes by the matching axis_rotation(), so the frame and the harmonic
// stay paired.
HarmonicProjection project_harmonic(const Harmonic& coefficients) {
    const auto& candidates = projection_candidates();
    const auto start = projection_start(coefficients);
    const auto& q = start.q;
    HarmonicProjection result;
    result.candidate = start.candidate;
    auto harmonic = candidates[result.candidate].harmonic;
    auto axes = candidates[result.candidate].frame.directions();

    const auto& lx = generator(0);
    const auto& ly = generator(1);
    const auto& lz = generator(2);
    for (index_t step = 0; step < MAX_PROJECTION_STEPS; ++step) {
        const RotationAngles gradient{dot(q, multiply(lx, harmonic)),
                                      dot(q, multiply(ly, harmonic)),
                                      dot(q, multiply(lz, harmonic))};
        const auto gradient_length =
            std::sqrt(gradient[0] * gradient[0] + gradient[1] * gradient[1] +
                      gradient[2] * gradient[2]);
        // Converged: returns the current frame and harmonic with the number of steps taken. A
        // count of 0 means the candidate itself already met the tolerance.
        if (gradient_length < PROJECTION_GRADIENT_TOLERANCE) {
            result.frame = Frame<3>{axes};
            result.harmonic = harmonic;
            result.nb_steps = step;
            result.is_converged = true;
            return result;
        }
        const RotationAngles delta{PROJECTION_STEP_FACTOR * gradient[0],
                                   PROJECTION_STEP_FACTOR * gradient[1],
                                   PROJECTION_STEP_FACTOR * gradient[2]};
        harmonic = rotate(delta, harmonic);
        const auto turn = axis_rotation(delta);
        for (auto& axis : axes) {
            axis = multiply(turn, axis);
        }
    }
    // Out of steps: the harmonic is reset to the reference, the frame is not set, and is_converged
    // is not set here.
    result.nb_steps = MAX_PROJECTION_STEPS;
    result.harmonic = reference_harmonic();
    return result;
}

// Rebuilds an orthonormal frame from the first two directions and reads the angles of Rx Ry Rz
// from it.
RotationAngles frame_angles(const Frame<3>& frame) {
    const auto x = frame.direction(0).normalize();
    // Gram-Schmidt: removes the x part of the second direction before normalizing, so x and y are
    // orthogonal even for a skewed frame. The third input direction is never read, and z = x × y.
    const auto y_along = frame.direction(1) - x * x.dot(frame.direction(1));
    const auto y = y_along.normalize();
    const auto z = x.cross(y);
    // T = Rx(alpha) Ry(beta) Rz(gamma) has the first row (cb cc, -cb sc,
    // sb), the last column (sb, -sa cb, ca cb); when cos(beta) vanishes only
    // alpha + gamma (or alpha - gamma) is fixed, and gamma is taken as 0.
    const double m02 = z.value(0);
    // The clamp keeps rounding from pushing the value past ±1, which would make asin return NaN.
    const double sb = std::max(-1., std::min(1., m02));
    RotationAngles angles{};
    angles[1] = std::asin(sb);
    // For example, sb = 1 (z along +x) takes the else branch: alpha comes from y's last two
    // components and gamma = 0.
    if (std::fabs(sb) < 1. - 1e-12) {
        angles[0] = std::atan2(-z.value(1), z.value(2));
        angles[2] = std::atan2(-y.value(0), x.value(0));
    } else {
        angles[0] = std::atan2(y.value(2), y.value(1));
        angles[2] = 0.;
    }
    return angles;
}

// The reference harmonic rotated by the frame's angles, through the same R as rotate().
Harmonic frame_harmonic(const Frame<3>& frame) {
    return rotate(frame_angles(frame), reference_harmonic());
}

namespace {

// The step d solving (-H) d = g when -H is positive definite (Cholesky of
// the 3x3 matrix); false otherwise.
bool newton_step(const std::array<std::array<double, 3>, 3>& hessian,
                 const RotationAngles& gradient,
                 RotationAngles& step) {
    // H is negated so that, near a maximum where H is negative definite, the Cholesky
    // factorization sees a positive definite matrix.
    std::array<std::array<double, 3>, 3> m{};
    for (local_index_t r = 0; r < 3; ++r) {
        for (local_index_t c = 0; c < 3; ++c) {
            m[r][c] = -hessian[r][c];
        }
    }
    std::array<std::array<double, 3>, 3> l{};
    for (local_index_t j = 0; j < 3; ++j) {
        double diagonal = m[j][j];
        for (local_index_t k = 0; k < j; ++k) {
            diagonal -= l[j][k] * l[j][k];
        }
        // Written with ! so that a NaN pivot also fails. A pivot at or below 1e-12 rejects the
        // step.
        if (!(diagonal > 1e-12)) {
            return false;
        }
        l[j][j] = std::sqrt(diagonal);
        for (local_index_t i = j + 1; i < 3; ++i) {
            double value = m[i][j];
            for (local_index_t k = 0; k < j; ++k) {
                value -= l[i][k] * l[j][k];
            }
            l[i][j] = value / l[j][j];
        }
    }
    // Forward substitution solves L y = g, then back substitution solves L^T step = y.
    RotationAngles y{};
    for (local_index_t i = 0; i < 3; ++i) {
        double value = gradient[i];
        for (local_index_t k = 0; k < i; ++k) {
            value -= l[i][k] * y[k];
        }
        y[i] = value / l[i][i];
    }
    // Counts 2, 1, 0 without an unsigned wrap. Each step[k] with k > i is already filled when it
    // is read.
    for (local_index_t i = 3; i-- > 0;) {
        double value = y[i];
        for (local_index_t k = i + 1; k < 3; ++k) {
            value -= l[k][i] * step[k];
        }
        step[i] = value / l[i][i];
    }
    return true;
}

double norm(const RotationAngles& angles) {
    return std::sqrt(angles[0] * angles[0] + angles[1] * angles[1] +
                     angles[2] * angles[2]);
}

}  // namespace

// Newton ascent of dot(q, h) from the same start as project_harmonic(), with a step cap and a
// halving line search. value keeps the best alignment reached so far and never decreases.
HarmonicProjection project_harmonic_newton(const Harmonic& coefficients) {
    const auto& candidates = projection_candidates();
    const auto start = projection_start(coefficients);
    const auto& q = start.q;
    HarmonicProjection result;
    result.candidate = start.candidate;
    auto harmonic = candidates[result.candidate].harmonic;
    auto axes = candidates[result.candidate].frame.directions();
    auto value = start.alignment;

    // R(a, b, c) = Rx(a) Ry(b) Rz(c): at 0 its second derivatives are
    // Lx Lx, Lx Ly, Lx Lz, Ly Ly, Ly Lz and Lz Lz, each generator product in
    // the order of the composition.
    for (index_t step = 0; step < MAX_NEWTON_PROJECTION_STEPS; ++step) {
        std::array<Harmonic, 3> moved;
        RotationAngles gradient;
        for (local_index_t a = 0; a < 3; ++a) {
            // moved[a] = L_a h is kept for the Hessian below, so each generator is applied to h
            // only once per step.
            moved[a] = multiply(generator(a), harmonic);
            gradient[a] = dot(q, moved[a]);
        }
        const auto gradient_length = norm(gradient);
        if (gradient_length < NEWTON_GRADIENT_TOLERANCE) {
            result.frame = Frame<3>{axes};
            result.harmonic = harmonic;
            result.nb_steps = step;
            result.is_converged = true;
            return result;
        }
        std::array<std::array<double, 3>, 3> hessian{};
        for (local_index_t a = 0; a < 3; ++a) {
            // Only entries with b >= a are computed, as dot(q, L_a L_b h), then mirrored: six
            // products instead of nine.
            for (local_index_t b = a; b < 3; ++b) {
                hessian[a][b] = dot(q, multiply(generator(a), moved[b]));
                hessian[b][a] = hessian[a][b];
            }
        }
        RotationAngles delta;
        if (!newton_step(hessian, gradient, delta)) {
            // Not near a maximum yet: along the gradient, as far as the
            // curvature allows.
            delta = gradient;
        }
        const auto delta_length = norm(delta);
        // The whole vector is scaled, so the direction is kept. For example, a delta twice as long
        // as the cap is halved in every angle.
        if (delta_length > NEWTON_MAX_STEP) {
            for (auto& angle : delta) {
                angle *= NEWTON_MAX_STEP / delta_length;
            }
        }
        // Halve the step until the alignment does not decrease; past
        // rounding level the step is taken as it is.
        Harmonic next;
        // Up to 30 tries, each accepted when it loses at most 1e-15 of alignment. If every try
        // fails, next holds the last try and the harmonic still moves to it.
        for (local_index_t halving = 0; halving < 30; ++halving) {
            next = rotate(delta, harmonic);
            const auto next_value = dot(q, next);
            if (next_value >= value - 1e-15) {
                value = std::max(value, next_value);
                break;
            }
            for (auto& angle : delta) {
                angle *= 0.5;
            }
        }
        harmonic = next;
        // The axes turn by the delta of the last try, matching the harmonic.
        const auto turn = axis_rotation(delta);
        for (auto& axis : axes) {
            axis = multiply(turn, axis);
        }
    }
    // Out of steps: the harmonic is reset to the reference, and neither the frame nor is_converged
    // is set here.
    result.nb_steps = MAX_NEWTON_PROJECTION_STEPS;
    result.harmonic = reference_harmonic();
    return result;
}

}  // namespace internal
}  // namespace quarn
