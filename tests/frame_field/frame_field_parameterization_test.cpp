// SPDX-License-Identifier: MIT
// Tests of the periodic parameterization on the unit cube, with frames that
// carry one cross under several labellings and frames that do not close.
#include <cmath>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/geometry/barycentric_coordinates.hpp>
#include <quarn/geometry/frame.hpp>
#include <quarn/geometry/mensuration.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/hexahedron_measures.hpp>

#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

// Name under which compute_parameterization stores, per tetrahedron, the parameter point of each
// of its four corners. The lookup is by name, so the string must match the library's exactly.
constexpr char CORNERS[] = "Frame Parameterization at corners";
// Name of the per-facet boolean attribute that is true where a facet is marked singular. It is
// also looked up by exact name.
constexpr char SINGULARITIES[] = "Frame Parameterization Singularities";
// Used for quarter turns, for the 40-degree steps and for the locking angle. The "just_below"
// locking case sits only 1e-9 under PI / 8, so this constant needs full double precision.
constexpr double PI = 3.141592653589793;

// Direction k of the returned frame is the k-th argument. The tests below build relabelled,
// flattened or zeroed crosses from the axis vectors with it.
Frame<3> frame_of(const Vector<3>& d0,
                  const Vector<3>& d1,
                  const Vector<3>& d2) {
    // The directions are passed as given; nothing here normalizes them or checks that they are
    // orthogonal.
    return Frame<3>{{d0, d1, d2}};
}

// Axis vectors used as frame directions; their negations give the sign changes in the relabelled
// frames.
const Vector<3> X{{1., 0., 0.}};
const Vector<3> Y{{0., 1., 0.}};
const Vector<3> Z{{0., 0., 1.}};

using CornerAttribute = ReadOnlyAttribute<std::array<Point<3>, 4>>;

// The attribute exists only while the FrameFieldParameterization that filled it lives (see
// ScalesTheFramesWhileItLives), so callers read it before that object goes.
std::shared_ptr<CornerAttribute> corner_attribute(const FrameField& field) {
    return field.solid()
        .polyhedron_attribute_manager()
        .find_attribute<std::array<Point<3>, 4>>(CORNERS);
}

// Same lifetime rule as corner_attribute: read it while the parameterization object still exists.
std::shared_ptr<ReadOnlyAttribute<bool>> singular_attribute(
    const FrameField& field) {
    return field.solid().facet_attribute_manager().find_attribute<bool>(
        SINGULARITIES);
}

// Tolerance of 1e-6 around the nearest integer: 2.0000004 counts as an integer, 1.99 does not.
bool is_integer(double value) {
    return std::fabs(value - std::round(value)) <= 1e-6;
}

/// Every corner parameter of the tetrahedron is frame(vertex 0) . point
/// plus one integer vector for all four corners: the exact linear chart of
/// local vertex 0, the frames having length 1 / h.
void expect_exact_chart(const FrameField& field,
                        const CornerAttribute& corners,
                        index_t t) {
    // Called while the parameterization lives, so field.frame below is the rescaled frame; with
    // metric 0.25 its directions have length 4.
    const auto& solid = field.solid();
    // The frame of local vertex 0 alone is used for all four corners, so the check expects one
    // linear map across the tetrahedron.
    const auto& frame = field.frame(solid.polyhedron_vertex({t, 0}));
    const auto& values = corners.value(t);
    // base is corner 0's translation: its stored parameter minus the frame applied to its
    // position. An exact chart gives this same shift at every corner.
    const auto base =
        Vector<3>{values[0]} -
        frame * Vector<3>{solid.point(solid.polyhedron_vertex({t, 0}))};
    // Every corner is checked, including j = 0, so base itself must also be an integer vector.
    for (local_index_t j = 0; j < 4; ++j) {
        const auto point = solid.point(solid.polyhedron_vertex({t, j}));
        const auto translation =
            Vector<3>{values[j]} - frame * Vector<3>{point};
        // Both checks are needed. An integer test alone would accept corners shifted by different
        // whole units, and a match with base alone would accept a non-integer shift shared by all
        // four corners.
        for (local_index_t k = 0; k < 3; ++k) {
            EXPECT_TRUE(is_integer(translation.value(k)))
                << "tetrahedron " << t << " corner " << j << " coordinate " << k
                << ": " << translation.value(k);
            EXPECT_NEAR(translation.value(k), base.value(k), 1e-6)
                << "tetrahedron " << t << " corner " << j;
        }
    }
}

// Frames relabelled: the cross stays the coordinate axes.
struct LabellingCase {
    // Shown by PrintTo and used as the generated test name, so it must be a valid identifier.
    std::string name;
    // Changes the frames of the freshly loaded field before the parameterization is built; "axes"
    // leaves them unchanged.
    std::function<void(FrameField&)> set_frames;
};
void PrintTo(const LabellingCase& c, std::ostream* os) { *os << c.name; }

class ParameterizationLabellingTest
    : public ::testing::TestWithParam<LabellingCase> {};

// Each labelling carries the same cross, so the expected result does not depend on the case: no
// singularity and exact charts everywhere.
TEST_P(ParameterizationLabellingTest, FollowsTheAxesOnTheUnitCube) {
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    GetParam().set_frames(field);
    // A length of 0.25 on the unit cube means four cells along each edge.
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();

    const auto& summary = parameterization.summary();
    // A relabelled cross must be absorbed by the matchings, so not a single facet may be marked
    // singular.
    EXPECT_EQ(summary.nb_singular_facets, 0u);
    EXPECT_EQ(summary.nb_regular_tetrahedra, field.solid().nb_polyhedra());
    // Six reals per vertex; GivesTheSameParametersOnSeveralThreads halves this count to get
    // complex unknowns, i.e. three per vertex.
    EXPECT_EQ(summary.nb_variables, 6 * field.solid().nb_vertices());
    // Six rows per edge of the solid, matching the six reals per vertex.
    EXPECT_EQ(summary.nb_rows, 6 * field.solid().nb_edges());
    const auto singular = singular_attribute(field);
    for (index_t f = 0; f < field.solid().nb_facets(); ++f) {
        EXPECT_FALSE(singular->value(f)) << "facet " << f;
    }
    const auto corners = corner_attribute(field);
    for (index_t t = 0; t < field.solid().nb_polyhedra(); ++t) {
        expect_exact_chart(field, *corners, t);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, ParameterizationLabellingTest, ::testing::Values(
    LabellingCase{"axes", [](FrameField&) {}},
    LabellingCase{"quarter_turns_about_z", [](FrameField& field) {
        // Every third vertex is turned by a quarter turn about z. Neighbouring vertices then carry
        // the same cross under different labels, and the matchings must absorb that.
        for (index_t v = 0; v < field.nb_vertices(); v += 3) {
            field.set_frame(v, test::turned_frame(PI / 2, 1.));
        }
    }},
    // One tetrahedron's four vertices carry the cross under four labels.
    LabellingCase{"four_labels_in_one_tetrahedron", [](FrameField& field) {
        // Uses the first tetrahedron (polyhedron 0); its four vertices get four different frames.
        const auto& solid = field.solid();
        // Each frame is a signed permutation of the axes with d0 × d1 = d2: identity, a quarter
        // turn about z, about x and about y.
        const std::array<Frame<3>, 4> frames{
            frame_of(X, Y, Z), frame_of(Y, -X, Z), frame_of(X, Z, -Y),
            frame_of(-Z, Y, X)};
        for (local_index_t j = 0; j < 4; ++j) {
            field.set_frame(solid.polyhedron_vertex({0, j}), frames[j]);
        }
    }}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// A facet whose frames are turned by 0, 40 and 80 degrees about z: the
// matchings around it compose to a quarter turn.
index_t set_non_closing_frames(FrameField& field) {
    // The field's solid is modified through enable_facets, because the facet queries below need
    // facets to exist.
    const auto& solid = field.solid();
    solid.enable_facets();
    // An inner facet, so that both its tetrahedra exist.
    index_t chosen{NO_ID};
    // The loop stops at the first facet that passes, so chosen depends on the solid's facet order.
    for (index_t f = 0; f < solid.nb_facets() && chosen == NO_ID; ++f) {
        bool is_inner{true};
        // Every vertex must lie strictly inside (0, 1) in all three coordinates, with a 1e-6
        // margin. This excludes facets touching the cube's surface, so both sides of the chosen
        // facet are inside.
        for (const auto v : solid.facet_vertices(f)) {
            const auto& p = solid.point(v);
            for (local_index_t k = 0; k < 3; ++k) {
                is_inner =
                    is_inner && p.value(k) > 1e-6 && p.value(k) < 1. - 1e-6;
            }
        }
        if (is_inner) {
            chosen = f;
        }
    }
    const auto vertices = solid.facet_vertices(chosen);
    // Vertex i of the facet gets a turn of i * 40 degrees: 0, 40 and 80. The 80-degree gap back to
    // 0 is nearer a quarter turn (10 away) than no turn, whereas each 40-degree step is nearer no
    // turn.
    for (local_index_t i = 0; i < 3; ++i) {
        field.set_frame(vertices[i],
                        test::turned_frame(i * 40. * PI / 180., 1.));
    }
    return chosen;
}

// Linear scan over all tetrahedra and their four facets. An inner facet gives two tetrahedra and a
// border facet one.
std::vector<index_t> tetrahedra_of_facet(const TetrahedralSolid<3>& solid,
                                         index_t facet) {
    std::vector<index_t> result;
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        for (const auto& vertices : solid.polyhedron_facets_vertices(t)) {
            // facet_from_vertices maps a vertex triple to a facet id; this relies on facets being
            // enabled, as set_non_closing_frames does.
            if (solid.facet_from_vertices(vertices) == facet) {
                result.push_back(t);
            }
        }
    }
    return result;
}

// The frames are changed before the parameterization is built, so its first computation already
// sees the non-closing facet.
TEST(FrameFieldParameterization, MarksAFacetWhoseFramesDoNotClose) {
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    const auto facet = set_non_closing_frames(field);
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();

    EXPECT_TRUE(singular_attribute(field)->value(facet));
    EXPECT_GT(parameterization.summary().nb_singular_facets, 0u);
    const auto tetrahedra = tetrahedra_of_facet(field.solid(), facet);
    // The chosen facet is inner, so exactly two tetrahedra must share it; fewer would mean the
    // facet search picked a border facet.
    ASSERT_EQ(tetrahedra.size(), 2u);
    const auto corners = corner_attribute(field);
    for (const auto t : tetrahedra) {
        // Tetrahedra touching a singular facet keep the default Point<3>{} at all four corners
        // instead of a chart.
        for (const auto& point : corners->value(t)) {
            EXPECT_EQ(point, Point<3>{}) << "tetrahedron " << t;
        }
    }
}

// One parameterization object is reused: the second compute must clear marks left by the first,
// not only add new ones.
TEST(FrameFieldParameterization, SecondComputationClearsFacetsThatNowPass) {
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    const auto facet = set_non_closing_frames(field);
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();
    ASSERT_TRUE(singular_attribute(field)->value(facet));

    // The frames are reset while the object lives. Every vertex then carries the same frame, so no
    // matching turn remains around any facet.
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        field.set_frame(v, Frame<3>{});
    }
    // Recomputed on the same object with the new frames; the facet marked before must now read
    // false.
    parameterization.compute_parameterization();
    EXPECT_EQ(parameterization.summary().nb_singular_facets, 0u);
    const auto singular = singular_attribute(field);
    for (index_t f = 0; f < field.solid().nb_facets(); ++f) {
        EXPECT_FALSE(singular->value(f)) << "facet " << f;
    }
    const auto corners = corner_attribute(field);
    // Only the two tetrahedra of the formerly singular facet are checked; they had all-zero
    // corners after the first run.
    for (const auto t : tetrahedra_of_facet(field.solid(), facet)) {
        expect_exact_chart(field, *corners, t);
    }
}

TEST(FrameFieldParameterization, CornersAreIntegerPoints) {
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();

    // Corner vertices come from the B-rep: the unique vertex of each model corner's first mesh
    // vertex, compared with solid vertex ids below.
    const auto& brep = field.brep();
    std::set<index_t> corner_vertices;
    for (const auto& corner : brep.corners()) {
        corner_vertices.insert(brep.unique_vertex({corner.component_id(), 0}));
    }
    // A cube has eight corners, so eight distinct ids confirm the mapping found them all.
    ASSERT_EQ(corner_vertices.size(), 8u);
    const auto corners = corner_attribute(field);
    index_t nb_first_corners{0};
    for (index_t t = 0; t < field.solid().nb_polyhedra(); ++t) {
        for (local_index_t j = 0; j < 4; ++j) {
            if (corner_vertices.count(
                    field.solid().polyhedron_vertex({t, j})) == 0) {
                continue;
            }
            // Only positions in the tetrahedron that hold a model corner are examined; other
            // corners may have any value.
            const auto& value = corners->value(t)[j];
            // Only local position 0 must be exactly zero; at positions 1 to 3 a corner only needs
            // integer coordinates, to 1e-12.
            if (j == 0) {
                // A corner's own coordinates are exactly zero.
                EXPECT_EQ(value, Point<3>{}) << "tetrahedron " << t;
                ++nb_first_corners;
            }
            for (local_index_t k = 0; k < 3; ++k) {
                EXPECT_NEAR(value.value(k), std::round(value.value(k)), 1e-12);
            }
        }
    }
    // Guards against the exact-zero check never running because no tetrahedron has a corner at
    // local position 0.
    EXPECT_GT(nb_first_corners, 0u);
}

// Every frame turned about y by `angle`: a direction locks where it lies
// within pi/8 of the surface normal, strictly.
struct LockingCase {
    // Used as the generated test name.
    std::string name;
    // Angle of the turn about y, in radians, applied to every frame.
    double angle;
    /// Whether the faces normal to x, y, z lock one coordinate.
    std::array<bool, 3> locking_faces;
};
void PrintTo(const LockingCase& c, std::ostream* os) { *os << c.name; }

class ParameterizationLockingTest
    : public ::testing::TestWithParam<LockingCase> {};

TEST_P(ParameterizationLockingTest, LocksDirectionsStrictlyWithinPiOverEight) {
    const auto& param = GetParam();
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    // The turn moves directions 0 and 2 in the x-z plane and leaves direction 1 on Y. The y-faces
    // therefore always lock, while the x- and z-faces depend on the angle.
    const double c = std::cos(param.angle);
    const double s = std::sin(param.angle);
    // For example, at PI / 8 direction 0 is (0.924, 0, -0.383), which makes exactly PI / 8 with
    // the x-face normal.
    const auto frame =
        frame_of(Vector<3>{{c, 0., -s}}, Y, Vector<3>{{s, 0., c}});
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        field.set_frame(v, frame);
    }
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();

    // Corners lock their three coordinates; a vertex on a face normal to
    // axis k locks coordinate k when that face locks.
    const auto& solid = field.solid();
    index_t expected{0};
    // Counts the expected locked reals vertex by vertex from positions alone, using the cube's
    // faces at 0 and 1.
    for (index_t v = 0; v < solid.nb_vertices(); ++v) {
        const auto& p = solid.point(v);
        index_t nb_on_faces{0};
        index_t nb_locked{0};
        for (local_index_t k = 0; k < 3; ++k) {
            // A 1e-9 tolerance decides whether a vertex lies on the face normal to axis k.
            const bool on_face = std::fabs(p.value(k)) < 1e-9 ||
                                 std::fabs(p.value(k) - 1.) < 1e-9;
            nb_on_faces += on_face ? 1 : 0;
            nb_locked += on_face && param.locking_faces[k] ? 1 : 0;
        }
        // Two reals per locked coordinate. At exactly PI / 8 a corner adds 6, a vertex on an
        // x-face and a y-face adds 2, and one inside a z-face adds 0; just below, those two add 4
        // and 2.
        expected += 2 * (nb_on_faces == 3 ? 3 : nb_locked);
    }
    EXPECT_EQ(parameterization.summary().nb_locked_variables, expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, ParameterizationLockingTest, ::testing::Values(
    LockingCase{"exactly_pi_over_eight", PI / 8,        {false, true, false}},
    LockingCase{"just_below",            PI / 8 - 1e-9, {true,  true, true}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FrameFieldParameterization, ScalesTheFramesWhileItLives) {
    // A fresh sample, so its frames have unit length before the parameterization.
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    const ConstantMetric3D metric{0.25};
    {
        // The inner scope ends the object's life, so the checks after it see what the destructor
        // restores and removes.
        FrameFieldParameterization parameterization{field, metric};
        parameterization.compute_parameterization();
        for (index_t v = 0; v < field.nb_vertices(); ++v) {
            for (local_index_t k = 0; k < 3; ++k) {
                // While the object lives, each direction has length 4 = 1 / 0.25 for this metric.
                EXPECT_NEAR(field.frame(v).direction(k).length(), 4., 1e-12);
            }
        }
    }
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        for (local_index_t k = 0; k < 3; ++k) {
            // After destruction the directions are back to unit length.
            EXPECT_NEAR(field.frame(v).direction(k).length(), 1., 1e-12);
        }
    }
    // The destructor removes both attributes it created from the solid.
    EXPECT_FALSE(
        field.solid().polyhedron_attribute_manager().attribute_exists(CORNERS));
    EXPECT_FALSE(field.solid().facet_attribute_manager().attribute_exists(
        SINGULARITIES));
}

// A zero direction set while the object lives means its destructor cannot restore unit lengths.
// The test expects an error log, not an exception, and the attributes still removed.
TEST(FrameFieldParameterization, DestructionLogsAFailedNormalization) {
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    const ConstantMetric3D metric{0.25};
    // Created before the object, so it still captures the message the destructor logs at error
    // level.
    const LogCapture capture{Logger::Level::error};
    {
        FrameFieldParameterization parameterization{field, metric};
        parameterization.compute_parameterization();
        // The third direction is the zero vector, which has no unit-length version.
        field.set_frame(0, frame_of(X, Y, Vector<3>{}));
    }
    EXPECT_TRUE(capture.has_line_starting_with(Logger::Level::error,
                                               "[FrameFieldParameterization]"));
    EXPECT_FALSE(
        field.solid().polyhedron_attribute_manager().attribute_exists(CORNERS));
    EXPECT_FALSE(field.solid().facet_attribute_manager().attribute_exists(
        SINGULARITIES));
}

// Picks the plain conjugate gradient with the given stop tolerance and iteration cap. Passing 0 as
// the cap still lets the solve reach 1e-10 in the next test.
FrameFieldParameterization::Options conjugate_gradient(double tolerance,
                                                       index_t max_iterations) {
    FrameFieldParameterization::Options options;
    options.method =
        FrameFieldParameterization::Options::Method::conjugate_gradient;
    options.tolerance = tolerance;
    options.max_iterations = max_iterations;
    return options;
}

TEST(FrameFieldParameterization,
     ConjugateGradientOptionGivesTheSameParameters) {
    // Two identical samples: the reference run's scaling and restoring of frames must not touch
    // the frames of the run under test.
    auto reference_sample = test::sample_field("unit_cube.msh");
    auto sample = test::sample_field("unit_cube.msh");
    for (auto* field : {reference_sample.field.get(), sample.field.get()}) {
        // The same every-third-vertex quarter turns on both fields, so both solve the same system.
        for (index_t v = 0; v < field->nb_vertices(); v += 3) {
            field->set_frame(v, test::turned_frame(PI / 2, 1.));
        }
    }
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization reference{*reference_sample.field, metric};
    reference.compute_parameterization();
    FrameFieldParameterization parameterization{*sample.field, metric,
                                                conjugate_gradient(1e-10, 0)};
    parameterization.compute_parameterization();

    // Solving down to 1e-10 takes more iterations than the default solve does.
    EXPECT_GT(parameterization.summary().nb_iterations,
              reference.summary().nb_iterations);
    EXPECT_LE(parameterization.summary().estimated_error, 1e-10);
    const auto expected = corner_attribute(*reference_sample.field);
    const auto corners = corner_attribute(*sample.field);
    for (index_t t = 0; t < sample.field->solid().nb_polyhedra(); ++t) {
        for (local_index_t j = 0; j < 4; ++j) {
            for (local_index_t k = 0; k < 3; ++k) {
                // A 1e-5 tolerance absorbs the difference between the two stop criteria.
                EXPECT_NEAR(corners->value(t)[j].value(k),
                            expected->value(t)[j].value(k), 1e-5);
            }
        }
    }
}

TEST(FrameFieldParameterization, ConjugateGradientOptionStopsAtItsCap) {
    auto sample = test::sample_field("unit_cube.msh");
    const ConstantMetric3D metric{0.25};
    // A cap of 2 iterations is too few to reach 1e-10, so compute_parameterization must throw.
    FrameFieldParameterization parameterization{*sample.field, metric,
                                                conjugate_gradient(1e-10, 2)};
    try {
        parameterization.compute_parameterization();
        FAIL() << "no exception";
    } catch (const OpenQuarnException& error) {
        // rfind(prefix, 0) == 0 checks that the message starts with that prefix.
        EXPECT_EQ(std::string{error.what()}.rfind(
                      "[FrameFieldParameterization::compute_parameterization] "
                      "The conjugate gradient did not reach",
                      0),
                  0u);
    }
    // The summary records the iterations done even though compute_parameterization threw.
    EXPECT_EQ(parameterization.summary().nb_iterations, 2u);
}

TEST(FrameFieldParameterization, RejectsAToleranceOutsideZeroOne) {
    auto sample = test::sample_field("unit_cube.msh");
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization::Options options;
    // The bound is exclusive: 0 is refused, and the constructor throws before any computation.
    options.tolerance = 0.;
    try {
        FrameFieldParameterization parameterization{*sample.field, metric,
                                                    options};
        FAIL() << "no exception";
    } catch (const OpenQuarnException& error) {
        EXPECT_EQ(std::string{error.what()}.rfind(
                      "[FrameFieldParameterizationOptions]", 0),
                  0u);
    }
}

// Hexahedra.

/// One hexahedron of each group whose barycentres lie within the distance
/// (the same cell found from several tetrahedra), the first of its group.
std::vector<index_t> distinct_hexahedra(const SolidMesh<3>& mesh,
                                        double distance = 1e-6) {
    // One barycentre per hexahedron; cells found from several tetrahedra have barycentres within
    // the given distance.
    std::vector<Point<3>> barycenters;
    for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
        barycenters.push_back(mesh.polyhedron_barycenter(h));
    }
    const NNSearch<3> search{barycenters};
    // Groups indices whose points lie within distance of each other; colocated_mapping gives each
    // index its group number.
    const auto groups = search.colocated_index_mapping(distance);
    std::vector<index_t> result;
    for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
        // Keeps h when its group number equals the number of groups kept so far. For mapping {0,
        // 0, 1, 0, 2} that keeps hexahedra 0, 2 and 4, the first member of each group.
        if (groups.colocated_mapping[h] == result.size()) {
            result.push_back(h);
        }
    }
    return result;
}

// Sum of the tetrahedron volumes: the volume of the meshed solid.
double solid_volume(const TetrahedralSolid<3>& solid) {
    double volume{0.};
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        const auto p = solid.tetrahedron(t);
        volume += tetrahedron_volume(Tetrahedron{p[0], p[1], p[2], p[3]});
    }
    return volume;
}

/// The distinct hexahedra are the cubes of edge 1/4 of the grid over
/// [0, n] x [0, 1]^2, each once: they tile it.
void expect_grid_cubes(
    const FrameFieldParameterization::ExtractedHexahedra& hexahedra,
    index_t nb_boxes) {
    const auto& mesh = *hexahedra.mesh;
    // One block id per output hexahedron, in the mesh's order.
    ASSERT_EQ(hexahedra.hexahedron_blocks.size(), mesh.nb_polyhedra());
    EXPECT_EQ(hexahedra.nb_failed_searches, 0u);
    // The clean-up keeps each cell once.
    EXPECT_EQ(hexahedra.nb_hexahedra, 64u * nb_boxes);
    EXPECT_EQ(mesh.nb_polyhedra(), 64u * nb_boxes);
    // Every candidate is either kept or counted as a duplicate.
    EXPECT_EQ(hexahedra.nb_duplicates + 64u * nb_boxes,
              hexahedra.nb_candidates);
    const auto distinct = distinct_hexahedra(mesh);
    EXPECT_EQ(distinct.size(), 64u * nb_boxes);
    std::set<std::array<long, 3>> cells;
    double total{0.};
    for (const auto h : distinct) {
        const auto corners = hexahedron_corners(mesh, h);
        const auto volume = hexahedron_volume(corners);
        EXPECT_NEAR(volume, 1. / 64., 1e-9) << "hexahedron " << h;
        // A minimum scaled Jacobian of 1 means a cube with right angles at every corner.
        EXPECT_NEAR(hexahedron_min_scaled_jacobian(corners), 1., 1e-9);
        total += volume;
        const auto centre = mesh.polyhedron_barycenter(h);
        std::array<long, 3> cell;
        for (local_index_t d = 0; d < 3; ++d) {
            // A cell's centre along an axis is (i + 0.5) / 4, so 4c - 0.5 recovers i. A centre at
            // 0.375 gives cell 1.
            const auto scaled = 4. * centre.value(d) - 0.5;
            EXPECT_NEAR(scaled, std::round(scaled), 1e-9);
            cell[d] = std::lround(scaled);
        }
        EXPECT_GE(cell[0], 0);
        // Along x the grid spans nb_boxes boxes, so cell indices run from 0 up to 4 * nb_boxes -
        // 1.
        EXPECT_LT(cell[0], 4 * static_cast<long>(nb_boxes));
        for (local_index_t d = 1; d < 3; ++d) {
            EXPECT_GE(cell[d], 0);
            EXPECT_LT(cell[d], 4);
        }
        cells.insert(cell);
    }
    // Distinct cells of the grid: no two overlap, they meet at faces.
    EXPECT_EQ(cells.size(), distinct.size());
    // The unit volumes add up to nb_boxes, so the cells cover the boxes.
    EXPECT_NEAR(total, 1. * nb_boxes, 1e-9);
}

class HexahedraLabellingTest : public ::testing::TestWithParam<LabellingCase> {
};

TEST_P(HexahedraLabellingTest, TileTheUnitCube) {
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    GetParam().set_frames(field);
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();
    // Extraction uses the charts of the preceding compute_parameterization on the same object.
    const auto hexahedra = parameterization.extract_hexahedra();

    expect_grid_cubes(hexahedra, 1);
    // The id of the model's first block; every hexahedron must carry it.
    const auto block = field.brep().blocks().begin()->component_id().id();
    for (const auto& id : hexahedra.hexahedron_blocks) {
        EXPECT_EQ(id, block);
    }
    // The extraction leaves the frames at the metric's lengths.
    EXPECT_NEAR(field.frame(0).direction(0).length(), 0.25, 1e-12);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, HexahedraLabellingTest, ::testing::Values(
    LabellingCase{"axes", [](FrameField&) {}},
    LabellingCase{"quarter_turns_about_z", [](FrameField& field) {
        for (index_t v = 0; v < field.nb_vertices(); v += 3) {
            field.set_frame(v, test::turned_frame(PI / 2, 1.));
        }
    }}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FrameFieldParameterization, HexahedraStayInsideTheirBlock) {
    // Two unit boxes side by side along x, as expect_grid_cubes(hexahedra, 2) assumes.
    auto sample = test::sample_field("two_boxes.msh");
    auto& field = *sample.field;
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();
    const auto hexahedra = parameterization.extract_hexahedra();

    expect_grid_cubes(hexahedra, 2);
    const auto& mesh = *hexahedra.mesh;
    for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
        // Bounding box of the block that the hexahedron is tagged with. A hexahedron crossing into
        // the other box would have a corner outside it.
        auto box = field.brep()
                       .block(hexahedra.hexahedron_blocks[h])
                       .mesh()
                       .bounding_box();
        // A 1e-9 margin keeps corners lying on the shared face inside both boxes.
        box.extends(1e-9);
        for (const auto& corner : hexahedron_corners(mesh, h)) {
            EXPECT_TRUE(box.contains(corner)) << "hexahedron " << h;
        }
    }
}

TEST(FrameFieldParameterization, NoHexahedronAtASingularFacet) {
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    const auto facet = set_non_closing_frames(field);
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();
    // Computed before extraction; only the solid is read.
    const auto singular_tetrahedra = tetrahedra_of_facet(field.solid(), facet);
    const auto hexahedra = parameterization.extract_hexahedra();

    // The cells that reach the singular facet's tetrahedra are dropped.
    EXPECT_GT(hexahedra.nb_failed_searches, 0u);
    const auto& mesh = *hexahedra.mesh;
    for (const auto t : singular_tetrahedra) {
        const auto p = field.solid().tetrahedron(t);
        const Tetrahedron tetrahedron{p[0], p[1], p[2], p[3]};
        for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
            // The barycentre and the eight corners are each tested against the two tetrahedra.
            auto points = std::vector<Point<3>>{mesh.polyhedron_barycenter(h)};
            for (const auto& corner : hexahedron_corners(mesh, h)) {
                points.push_back(corner);
            }
            for (const auto& point : points) {
                const auto weights =
                    tetrahedron_barycentric_coordinates(point, tetrahedron);
                // A point counts as inside only if all four barycentric weights exceed 1e-6.
                // Points on a tetrahedron's faces or edges are accepted.
                EXPECT_FALSE(*std::min_element(weights.begin(), weights.end()) >
                             1e-6)
                    << "hexahedron " << h << " inside tetrahedron " << t;
            }
        }
    }
}

TEST(FrameFieldParameterization, ValidHexahedraInTheBoxWithAHole) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    // Smooths the frames with the B-rep constraint at weight 1, so the parameterization sees a
    // field fitted to the model's surfaces.
    FrameFieldSmoother smoother{field};
    smoother.add_brep_constraint(1.);
    smoother.smooth_frame_field();
    // A cell edge of 0.1.
    const ConstantMetric3D metric{0.1};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();
    const auto hexahedra = parameterization.extract_hexahedra();

    const auto& mesh = *hexahedra.mesh;
    ASSERT_GT(mesh.nb_polyhedra(), 0u);
    for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
        // Every kept hexahedron must have a positive scaled Jacobian, i.e. no inverted corner.
        EXPECT_GT(hexahedron_min_scaled_jacobian(hexahedron_corners(mesh, h)),
                  0.)
            << "hexahedron " << h;
    }
    // Duplicates within a fifth of a cell, as the clean-up counts them.
    const auto distinct = distinct_hexahedra(mesh, 0.02);
    double covered{0.};
    for (const auto h : distinct) {
        covered += hexahedron_volume(hexahedron_corners(mesh, h));
    }
    // Share of the solid's volume covered by distinct hexahedra.
    const auto share = covered / solid_volume(field.solid());
    // The printed counts are for the reader only; nothing below depends on them.
    std::cout << "[ box_with_hole ] "
              << parameterization.summary().nb_singular_facets
              << " singular facets, " << hexahedra.nb_candidates
              << " candidates, " << hexahedra.nb_failed_searches
              << " failed searches, " << distinct.size()
              << " distinct hexahedra of volume " << 100. * share
              << "% of the volume" << std::endl;
    // Stores the share in the test report under this key.
    RecordProperty("covered_volume_percent", std::to_string(100. * share));
    EXPECT_GT(share, 0.);
    // Distinct cells can cover at most the solid, up to 1e-6 of rounding.
    EXPECT_LE(share, 1. + 1e-6);
}

// Every direction along x: the charts are flat, every facet degenerate in
// parameter space, and each cell search fails instead of the extraction.
TEST(FrameFieldParameterization, DegenerateFacetsFailTheirCellSearchOnly) {
    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        // All three directions are X, so the three parameter coordinates vary alike.
        field.set_frame(v, frame_of(X, X, X));
    }
    const ConstantMetric3D metric{0.25};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();
    const auto hexahedra = parameterization.extract_hexahedra();

    EXPECT_GT(hexahedra.nb_candidates, 0u);
    // Every candidate's search fails, yet extraction returns normally with an empty mesh.
    EXPECT_EQ(hexahedra.nb_failed_searches, hexahedra.nb_candidates);
    EXPECT_EQ(hexahedra.mesh->nb_polyhedra(), 0u);
}

// What one run leaves: the corner parameters, the singular facets and the
// hexahedra's points in order.
struct RunResult {
    // Copied from the attributes before the parameterization object is destroyed.
    std::vector<std::array<Point<3>, 4>> corners;
    std::vector<bool> singular;
    // Points of the hexahedral mesh in vertex order, compared exactly between runs.
    std::vector<Point<3>> points;
};

// The same smoothing and metric as ValidHexahedraInTheBoxWithAHole. Attributes and mesh points are
// copied before the parameterization goes out of scope and removes them.
RunResult parameterize_and_extract(FrameField& field) {
    FrameFieldSmoother smoother{field};
    smoother.add_brep_constraint(1.);
    smoother.smooth_frame_field();
    const ConstantMetric3D metric{0.1};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();
    const auto hexahedra = parameterization.extract_hexahedra();
    RunResult result;
    const auto corners = corner_attribute(field);
    for (index_t t = 0; t < field.solid().nb_polyhedra(); ++t) {
        result.corners.push_back(corners->value(t));
    }
    const auto singular = singular_attribute(field);
    for (index_t f = 0; f < field.solid().nb_facets(); ++f) {
        result.singular.push_back(singular->value(f));
    }
    for (index_t v = 0; v < hexahedra.mesh->nb_vertices(); ++v) {
        result.points.push_back(hexahedra.mesh->point(v));
    }
    return result;
}

// The facet, tetrahedron and cell loops split into several chunks; nothing
// depends on how many threads ran them.
TEST(FrameFieldParameterization, ExtractsOnSeveralThreadsLikeOnOne) {
    auto sample = test::sample_field("box_with_hole.msh");
    const auto n = sample.field->solid().nb_polyhedra();
    // More than four chunks of the parallel grain make sure the loops really split.
    ASSERT_GT(n, 4 * parallel_for_grain(n));
    const auto several = parameterize_and_extract(*sample.field);
    // A second sample of its own, because a run rescales its field's frames and normalizes them
    // back, which moves their last bits.
    auto one_sample = test::sample_field("box_with_hole.msh");
    RunResult one;
    {
        // Limits the parallel loops to one thread until the end of this scope.
        const ScopedThreadLimit limit{1};
        one = parameterize_and_extract(*one_sample.field);
    }
    ASSERT_FALSE(several.points.empty());
    // Exact equality, not a tolerance: the result must not depend on the thread count at all.
    EXPECT_EQ(one.singular, several.singular);
    ASSERT_EQ(one.corners.size(), several.corners.size());
    for (index_t t = 0; t < one.corners.size(); ++t) {
        EXPECT_EQ(one.corners[t], several.corners[t]) << "tetrahedron " << t;
    }
    EXPECT_EQ(one.points, several.points);
}

// The normal-equations conjugate gradient.

using Method = FrameFieldParameterization::Options::Method;

// Builds options from the default, setting method, tolerance and thread count; the tests below
// pass 0, 1 or 2 threads.
FrameFieldParameterization::Options solve_options(Method method,
                                                  double tolerance,
                                                  index_t nb_threads) {
    FrameFieldParameterization::Options options;
    options.method = method;
    options.tolerance = tolerance;
    options.nb_threads = nb_threads;
    return options;
}

// What one parameterization leaves: corner parameters, singular facets and
// the summary.
struct Parameters {
    // Copied per tetrahedron while the parameterization lives.
    std::vector<std::array<Point<3>, 4>> corners;
    std::vector<bool> singular;
    // Kept by value, so it remains readable after the object is destroyed.
    FrameFieldParameterization::Summary summary;
};

// Builds a fresh parameterization for one solve and copies its results before the object's
// destruction removes the attributes.
Parameters parameterize(FrameField& field,
                        double length,
                        const FrameFieldParameterization::Options& options) {
    const ConstantMetric3D metric{length};
    FrameFieldParameterization parameterization{field, metric, options};
    parameterization.compute_parameterization();
    Parameters result;
    const auto corners = corner_attribute(field);
    for (index_t t = 0; t < field.solid().nb_polyhedra(); ++t) {
        result.corners.push_back(corners->value(t));
    }
    const auto singular = singular_attribute(field);
    for (index_t f = 0; f < field.solid().nb_facets(); ++f) {
        result.singular.push_back(singular->value(f));
    }
    result.summary = parameterization.summary();
    return result;
}

// Largest corner-parameter distance over the tetrahedra regular in both.
double corner_distance(const Parameters& a, const Parameters& b) {
    double largest{0.};
    for (index_t t = 0; t < a.corners.size(); ++t) {
        for (local_index_t j = 0; j < 4; ++j) {
            for (local_index_t k = 0; k < 3; ++k) {
                // For example, corners 0.30 and 0.30002 in one coordinate give 2e-5.
                largest =
                    std::max(largest, std::fabs(a.corners[t][j].value(k) -
                                                b.corners[t][j].value(k)));
            }
        }
    }
    return largest;
}

// Counts the positions whose flags differ, going by a's length; b must be at least as long.
index_t nb_different(const std::vector<bool>& a, const std::vector<bool>& b) {
    index_t count{0};
    for (index_t i = 0; i < a.size(); ++i) {
        count += a[i] != b[i] ? 1 : 0;
    }
    return count;
}

// One sample file with the metric length its solve uses.
struct SampleCase {
    std::string name;
    std::string file;
    // Length of the ConstantMetric3D; it sets the cell size.
    double length;
};
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class NormalEquationsTest : public ::testing::TestWithParam<SampleCase> {
protected:
    /// The sample with frames smoothed under its model's constraints.
    test::SampleField smoothed_sample() const {
        // Every call loads a fresh sample, so each test run starts from unsmoothed frames.
        auto sample = test::sample_field(GetParam().file);
        FrameFieldSmoother smoother{*sample.field};
        // Weight 1 for the B-rep constraint, the same as in the hexahedron tests.
        smoother.add_brep_constraint(1.);
        smoother.smooth_frame_field();
        return sample;
    }
};

// Both iterative methods at 1e-12 solve the same rows with the same locked
// variables: what is left apart is rounding and the last iterations.
TEST_P(NormalEquationsTest, MatchesATightSolveOfTheSameSystem) {
    auto sample = smoothed_sample();
    // Reference run: the plain conjugate gradient at 1e-12.
    const auto tight =
        parameterize(*sample.field, GetParam().length,
                     solve_options(Method::conjugate_gradient, 1e-12, 0));
    // Runs on the same field after the tight run; both solve the system of the same smoothed
    // frames.
    const auto fast = parameterize(
        *sample.field, GetParam().length,
        solve_options(Method::normal_equations_conjugate_gradient, 1e-12, 0));

    EXPECT_LE(fast.summary.estimated_error, 1e-12);
    EXPECT_EQ(fast.summary.method, Method::normal_equations_conjugate_gradient);
    // The brief report starts with the method name followed by a colon and a space.
    EXPECT_EQ(fast.summary.brief_report().rfind(
                  "normal_equations_conjugate_gradient: ", 0),
              0u);
    // Both solves are tight enough that every jump rounds the same way, so the same facets are
    // singular.
    EXPECT_EQ(nb_different(fast.singular, tight.singular), 0u);
    EXPECT_LE(corner_distance(fast, tight), 1e-6);
}

// At the default tolerance both stop at a relative normal residual of 1e-6,
// along different iterations. Against a solve at 1e-12 the default solve's
// corner parameters lie up to 2.2e-5 away on the box with a hole (the
// normal-equations solve's 1.7e-5), so they may differ by about 4e-5 from
// each other; 1e-4 leaves room, and no jump is that close to a half.
TEST_P(NormalEquationsTest, AgreesWithTheDefaultSolve) {
    auto sample = smoothed_sample();
    // An empty brace list gives the default options, i.e. the default solve at its default
    // tolerance.
    const auto reference = parameterize(*sample.field, GetParam().length, {});
    const auto fast = parameterize(
        *sample.field, GetParam().length,
        solve_options(Method::normal_equations_conjugate_gradient, 1e-6, 0));

    EXPECT_LT(fast.summary.estimated_error, 1e-6);
    // At least one iteration ran, so the stop came from the residual test.
    EXPECT_GT(fast.summary.nb_iterations, 0u);
    EXPECT_EQ(fast.summary.nb_singular_facets,
              reference.summary.nb_singular_facets);
    EXPECT_EQ(nb_different(fast.singular, reference.singular), 0u);
    // Bound taken from the roughly 4e-5 gap worked out above.
    EXPECT_LE(corner_distance(fast, reference), 1e-4);
}

// The loops and sums run over fixed chunks of 1024 complex unknowns; both
// samples have more free ones than that, so two threads split the work.
// Each run gets its own sample: a parameterization rescales the frames and
// normalizes them back, which moves their last bits.
TEST_P(NormalEquationsTest, GivesTheSameParametersOnSeveralThreads) {
    // A separate smoothed sample per run, for the reason given above the test.
    auto one_sample = smoothed_sample();
    const auto one = parameterize(
        *one_sample.field, GetParam().length,
        solve_options(Method::normal_equations_conjugate_gradient, 1e-6, 1));
    auto two_sample = smoothed_sample();
    const auto two = parameterize(
        *two_sample.field, GetParam().length,
        solve_options(Method::normal_equations_conjugate_gradient, 1e-6, 2));

    // Free reals over two gives the complex unknowns. More than 1024 of them means at least two
    // chunks, so the second thread has work.
    ASSERT_GT((one.summary.nb_variables - one.summary.nb_locked_variables) / 2,
              1024u);
    // With fixed chunks, the sums are added in the same order whatever the thread count, so even
    // the iteration count and the error must match exactly.
    EXPECT_EQ(one.summary.nb_iterations, two.summary.nb_iterations);
    EXPECT_EQ(one.summary.estimated_error, two.summary.estimated_error);
    EXPECT_EQ(one.singular, two.singular);
    ASSERT_EQ(one.corners.size(), two.corners.size());
    for (index_t t = 0; t < one.corners.size(); ++t) {
        EXPECT_EQ(one.corners[t], two.corners[t]) << "tetrahedron " << t;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, NormalEquationsTest, ::testing::Values(
    SampleCase{"box_with_hole", "box_with_hole.msh", 0.1},
    SampleCase{"two_boxes",     "two_boxes.msh",     0.25}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FrameFieldParameterization, NormalEquationsStopAtTheirCap) {
    auto sample = test::sample_field("unit_cube.msh");
    const ConstantMetric3D metric{0.25};
    // One thread and a 1e-10 tolerance; the iteration cap is set next.
    auto options =
        solve_options(Method::normal_equations_conjugate_gradient, 1e-10, 1);
    options.max_iterations = 2;
    FrameFieldParameterization parameterization{*sample.field, metric, options};
    try {
        parameterization.compute_parameterization();
        FAIL() << "no exception";
    } catch (const OpenQuarnException& error) {
        EXPECT_EQ(std::string{error.what()}.rfind(
                      "[FrameFieldParameterization::compute_parameterization] "
                      "The conjugate gradient did not reach",
                      0),
                  0u);
    }
    EXPECT_EQ(parameterization.summary().nb_iterations, 2u);
    // The error stays above the tolerance, which is why the solve threw.
    EXPECT_GT(parameterization.summary().estimated_error, 1e-10);
}

// Nothing locked: the right-hand side is zero and every parameter is 0
// without an iteration, as with the default solve.
TEST(FrameFieldParameterization, NormalEquationsWithNothingLockedGiveZero) {
    // Built directly from a model with the field's own frames, without smoothing.
    auto model = test::cube_grid_model(2);
    FrameField field{model.brep};
    const ConstantMetric3D metric{0.5};
    FrameFieldParameterization parameterization{
        field, metric,
        solve_options(Method::normal_equations_conjugate_gradient, 1e-6, 0)};
    parameterization.compute_parameterization();

    EXPECT_EQ(parameterization.summary().nb_locked_variables, 0u);
    EXPECT_EQ(parameterization.summary().nb_iterations, 0u);
    const auto corners = corner_attribute(field);
    for (index_t t = 0; t < field.solid().nb_polyhedra(); ++t) {
        // Only local corner 0 of each tetrahedron is checked against zero.
        EXPECT_EQ(corners->value(t)[0], Point<3>{}) << "tetrahedron " << t;
    }
}

struct BadOptionsCase {
    std::string name;
    // Spoils an otherwise valid set of options in one field.
    std::function<void(FrameFieldParameterization::Options&)> spoil;
    // Expected start of the message after the class tag.
    std::string message;
};
void PrintTo(const BadOptionsCase& c, std::ostream* os) { *os << c.name; }

class BadParameterizationOptionsTest
    : public ::testing::TestWithParam<BadOptionsCase> {};

TEST_P(BadParameterizationOptionsTest, AreRefusedWithTheirField) {
    const auto& c = GetParam();
    // Valid options are the starting point, so any refusal comes from the one field that spoil
    // changes.
    auto options =
        solve_options(Method::normal_equations_conjugate_gradient, 1e-6, 0);
    c.spoil(options);
    try {
        // validate alone is called here, with no field or parameterization needed.
        options.validate();
        FAIL() << "no exception";
    } catch (const OpenQuarnException& error) {
        // The message must start with the class tag followed by this case's text.
        EXPECT_EQ(std::string{error.what()}.rfind(
                      "[FrameFieldParameterizationOptions] " + c.message, 0),
                  0u)
            << error.what();
    }
}

using ParameterizationOptions = FrameFieldParameterization::Options;
// clang-format off
INSTANTIATE_TEST_SUITE_P(, BadParameterizationOptionsTest, ::testing::Values(
    BadOptionsCase{"zero_tolerance",
        [](ParameterizationOptions& o) { o.tolerance = 0.; },
        "The tolerance must lie in (0, 1)"},
    BadOptionsCase{"tolerance_one",
        [](ParameterizationOptions& o) { o.tolerance = 1.; },
        "The tolerance must lie in (0, 1)"},
    BadOptionsCase{"negative_tolerance",
        [](ParameterizationOptions& o) { o.tolerance = -1e-6; },
        "The tolerance must lie in (0, 1)"},
    BadOptionsCase{"nan_tolerance",
        [](ParameterizationOptions& o) { o.tolerance = std::nan(""); },
        "The tolerance must lie in (0, 1)"},
    BadOptionsCase{"unknown_method",
        [](ParameterizationOptions& o) {
            // A value cast outside the named methods; the refusal message must echo the number 7.
            o.method = static_cast<ParameterizationOptions::Method>(7);
        },
        "Unknown solve method 7"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
