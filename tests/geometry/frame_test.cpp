// SPDX-License-Identifier: MIT
#include "quarn/geometry/frame.hpp"

#include <gtest/gtest.h>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// Builds a 3D frame from three directions given in order.
Frame3D frame_of(const Vector3D& a, const Vector3D& b, const Vector3D& c) {
    return Frame3D{{a, b, c}};
}

TEST(Frame, DefaultIsTheAxesAndArithmeticActsPerDirection) {
    const Frame3D axes;
    for (local_index_t d = 0; d < 3; ++d) {
        for (local_index_t k = 0; k < 3; ++k) {
            EXPECT_EQ(axes.direction(d).value(k), d == k ? 1. : 0.);
        }
    }
    auto frame = axes.rescale(0.2);
    EXPECT_DOUBLE_EQ(frame.direction(1).length(), 0.2);
    frame.set_direction(2, Vector3D{{0., 3., 4.}});
    // normalize returns a normalized copy and leaves frame untouched. Direction 0 still has length
    // 0.2 in the sum below, since 0.2 + 1 = 1.2.
    EXPECT_EQ(frame.normalize().direction(2), Vector3D({0., 0.6, 0.8}));
    const auto sum = frame + axes;
    EXPECT_EQ(sum.direction(0), Vector3D({1.2, 0., 0.}));
    // (0,3,4) + (0,0,1) gives (0,3,5).
    EXPECT_EQ(sum.direction(2), Vector3D({0., 3., 5.}));
    // Frame times vector: the dot products with each direction.
    EXPECT_EQ(frame * Vector3D({1., 2., 3.}), Vector3D({0.2, 0.4, 18.}));
    test::expect_error_start(
        [] {
            Frame3D({Vector3D{}, Vector3D{}, Vector3D{}}).normalize();
        },
        "[Point::operator/] Cannot divide Point by something close to zero");
    // The message goes on with the first direction at fault.
    test::expect_error_start(
        [] {
            // Only direction 2, of length 1e-31, is too short. The message gives its index and its
            // length.
            Frame3D({Vector3D{{1., 0., 0.}}, Vector3D{{0., 2., 0.}},
                     Vector3D{{1e-31, 0., 0.}}})
                .normalize();
        },
        "[Point::operator/] Cannot divide Point by something close to zero "
        "(Frame::normalize: direction 2 has length 1e-31)");
}

TEST(FrameTransform, IdenticalFramesMatchWithTheIdentity) {
    const auto frame = frame_of(Vector3D{{1., 1., 0.}}, Vector3D{{-1., 1., 0.}},
                                Vector3D{{0., 0., 2.}});
    const FrameTransform3D transform{frame, frame};
    for (local_index_t d = 0; d < 3; ++d) {
        // Between identical frames, each direction matches itself with orientation +1.
        EXPECT_EQ(transform.direction(d), d);
        EXPECT_EQ(transform.orientation(d), 1);
    }
}

TEST(FrameTransform, MatchesPermutedAndFlippedDirections) {
    const Frame3D from;
    // Second frame: slightly rotated axes, permuted (y, z, x), x flipped.
    const auto to = frame_of(Vector3D{{0.05, 1., 0.}}, Vector3D{{0., 0.02, 3.}},
                             Vector3D{{-2., 0.1, 0.}});
    // to's directions are close to +y, +z and -x. from's x therefore matches to's direction 2 with
    // sign -1, y matches direction 0 and z matches direction 1.
    const FrameTransform3D transform{from, to};
    EXPECT_EQ(transform.direction(0), 2);
    EXPECT_EQ(transform.orientation(0), -1);
    EXPECT_EQ(transform.direction(1), 0);
    EXPECT_EQ(transform.orientation(1), 1);
    EXPECT_EQ(transform.direction(2), 1);
    EXPECT_EQ(transform.orientation(2), 1);
    // apply re-expresses the second frame in the first's axes: entry j is
    // s_j times entry h_j.
    const Point3D point{{10., 20., 30.}};
    // With h = (2,0,1) and s = (-1,1,1), the result is (-1*30, 10, 20) = (-30, 10, 20).
    EXPECT_EQ(transform.apply(point), Point3D({-30., 10., 20.}));
    EXPECT_EQ(transform.apply(Vector3D{point}), Vector3D({-30., 10., 20.}));
    const auto mapped = transform.apply(to);
    // Mapped direction 0 is to's direction 2 flipped, and mapped direction 2 is to's direction 1
    // unchanged.
    EXPECT_EQ(mapped.direction(0), Vector3D({2., -0.1, 0.}));
    EXPECT_EQ(mapped.direction(2), Vector3D({0., 0.02, 3.}));
    // Matched directions now agree with the first frame.
    for (local_index_t d = 0; d < 3; ++d) {
        // A cosine above 0.99 means each mapped direction lies within about 8 degrees of the
        // matching axis.
        EXPECT_GT(mapped.direction(d).normalize().dot(from.direction(d)), 0.99);
    }
}

TEST(FrameTransform, ComposingAroundALoopGivesTheIdentityOnlyWhenClosed) {
    // Chains the transforms from each frame to the next. The index wraps so that the last
    // transform leads back to the first frame.
    const auto compose = [](const std::vector<Frame3D>& loop) {
        Frame3D result;
        for (size_t i = 0; i < loop.size(); ++i) {
            const FrameTransform3D transform{loop[i],
                                             loop[(i + 1) % loop.size()]};
            result = transform.apply(result);
        }
        return result;
    };
    // Only the diagonal entries are checked, each within 1e-6 of one.
    const auto is_identity = [](const Frame3D& frame) {
        for (local_index_t d = 0; d < 3; ++d) {
            if (std::fabs(frame.direction(d).value(d) - 1.) > 1e-6) {
                return false;
            }
        }
        return true;
    };
    // Frames turning by 30 degrees about z three times: 90 degrees in all,
    // the matching permutes x and y around the loop.
    std::vector<Frame3D> turning;
    for (int step = 0; step < 3; ++step) {
        const auto angle = step * M_PI / 6.;
        turning.push_back(
            frame_of(Vector3D{{std::cos(angle), std::sin(angle), 0.}},
                     Vector3D{{-std::sin(angle), std::cos(angle), 0.}},
                     Vector3D{{0., 0., 1.}}));
    }
    // The loop turns by 30 degrees per step up to 90 degrees. The closing transform from the
    // 90-degree frame back to the axes matches x with y, so the composition is a permutation, not
    // the identity.
    turning.push_back(frame_of(Vector3D{{0., 1., 0.}}, Vector3D{{-1., 0., 0.}},
                               Vector3D{{0., 0., 1.}}));
    EXPECT_FALSE(is_identity(compose(turning)));
    // Small rotations that come back: identity.
    std::vector<Frame3D> wobble{
        Frame3D{},
        frame_of(Vector3D{{1., 0.1, 0.}}, Vector3D{{-0.1, 1., 0.}},
                 Vector3D{{0., 0., 1.}}),
        frame_of(Vector3D{{0., 0., 1.}}, Vector3D{{0., -1., 0.}},
                 Vector3D{{1., 0., 0.}})};
    EXPECT_TRUE(is_identity(compose(wobble)));
}

TEST(FrameTransform, TwoDimensionalSwap) {
    const Frame2D from;
    const Frame2D to{{Vector2D{{0., -1.}}, Vector2D{{1., 0.}}}};
    // to is (-y, x). from's x matches to's direction 1 with sign +1, and from's y matches
    // direction 0 with sign -1. So (3,5) maps to (5, -3).
    const FrameTransform2D transform{from, to};
    EXPECT_EQ(transform.direction(0), 1);
    EXPECT_EQ(transform.orientation(0), 1);
    EXPECT_EQ(transform.direction(1), 0);
    EXPECT_EQ(transform.orientation(1), -1);
    EXPECT_EQ(transform.apply(Point2D{{3., 5.}}), Point2D({5., -3.}));
}

}  // namespace
}  // namespace quarn
