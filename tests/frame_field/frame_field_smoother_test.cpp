// SPDX-License-Identifier: MIT
#include "quarn/numerics/frame_field/frame_field_smoother.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/mesh/algorithm/solid_gradient.hpp>
#include <quarn/numerics/frame_field/internal/frame_field_smoother_impl.hpp>
#include <quarn/numerics/frame_field/internal/harmonics.hpp>

#include "error_expectations.hpp"
#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

using internal::Alignment;
using Impl = FrameFieldSmoother::Impl;

constexpr double PI = 3.14159265358979323846;

const ComponentType& line_type() {
    static const auto type = Line3D::component_type_static();
    return type;
}
const ComponentType& surface_type() {
    static const auto type = Surface3D::component_type_static();
    return type;
}
const ComponentType& corner_type() {
    static const auto type = Corner3D::component_type_static();
    return type;
}

// Indexes the alignments by unique vertex. emplace keeps the first entry and returns false on a
// duplicate, so a vertex aligned twice fails the test (non-fatally). Later checks can then rely on
// count() being 0 or 1.
std::map<index_t, Alignment> alignments_by_vertex(const Impl& impl) {
    std::map<index_t, Alignment> result;
    for (const auto& alignment : impl.alignments()) {
        EXPECT_TRUE(result.emplace(alignment.vertex, alignment).second)
            << "two alignments at " << alignment.vertex;
    }
    return result;
}

// Counts the component mesh vertices of the given type that share this unique vertex. For example,
// a vertex where two surfaces meet returns 2.
index_t nb_components_of_type(const BRep& brep,
                              index_t unique,
                              const ComponentType& type) {
    return static_cast<index_t>(
        brep.component_mesh_vertices(unique, type).size());
}

/// Unique vertices on exactly one surface and no line.
std::vector<index_t> surface_interior_vertices(const BRep& brep) {
    std::vector<index_t> result;
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        // A vertex shared by two surfaces gives a count of 2 and is skipped, as is any vertex on a
        // line. Only vertices with a single surface normal remain.
        if (nb_components_of_type(brep, u, surface_type()) == 1 &&
            !brep.has_component_mesh_vertices(u, line_type())) {
            result.push_back(u);
        }
    }
    return result;
}

/// Unique vertices on a line but not on a corner.
std::vector<index_t> line_interior_vertices(const BRep& brep) {
    std::vector<index_t> result;
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        // Corners also lie on lines, so they are excluded here and gathered separately by
        // corner_vertices.
        if (brep.has_component_mesh_vertices(u, line_type()) &&
            !brep.has_component_mesh_vertices(u, corner_type())) {
            result.push_back(u);
        }
    }
    return result;
}

std::vector<index_t> corner_vertices(const BRep& brep) {
    std::vector<index_t> result;
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        if (brep.has_component_mesh_vertices(u, corner_type())) {
            result.push_back(u);
        }
    }
    return result;
}

/// The unit normal of the surface at the unique vertex (on one surface).
Vector<3> surface_normal(const BRep& brep, index_t unique) {
    // Index 0 is the only surface entry for the vertices the callers pass. value() reads the
    // optional normal, so the vertex must have one.
    const auto cmv = brep.component_mesh_vertices(unique, surface_type())[0];
    return brep.surface(cmv.component_id.id())
        .mesh()
        .polygon_vertex_normal(cmv.vertex)
        .value();
}

/// The chord between the two neighbours of a vertex inside a line.
Vector<3> line_chord(const BRep& brep, index_t unique) {
    // Reads the vertex's first line entry and the mesh of that line.
    const auto cmv = brep.component_mesh_vertices(unique, line_type())[0];
    const auto& mesh = brep.line(cmv.component_id.id()).mesh();
    std::vector<index_t> neighbors;
    for (const auto& edge_vertex : mesh.edges_around_vertex(cmv.vertex)) {
        // For each edge around the vertex, 1 - vertex_id flips the local index (0 to 1, 1 to 0),
        // which yields the edge's other end.
        neighbors.push_back(mesh.edge_vertex(
            {edge_vertex.edge_id,
             static_cast<local_index_t>(1 - edge_vertex.vertex_id)}));
    }
    // A vertex inside a line has exactly two incident edges. Their far ends define the chord used
    // as the line's tangent direction.
    EXPECT_EQ(neighbors.size(), 2u) << unique;
    // Vector from the first neighbour to the second; only its direction matters to line_angle.
    return Vector<3>{mesh.point(neighbors[0]), mesh.point(neighbors[1])};
}

/// Angle in degrees between two directions, up to sign.
double line_angle(const Vector<3>& a, const Vector<3>& b) {
    // The absolute cosine makes opposite directions count as parallel. For example, (1,0,0)
    // against (-1,1,0) gives |-1|/sqrt(2), which is 45 degrees.
    const auto c = std::fabs(a.dot(b)) / (a.length() * b.length());
    // min clamps a cosine that rounding pushed above 1, which would make acos return NaN.
    return std::acos(std::min(c, 1.)) * 180. / PI;
}

/// Angle in degrees between the direction and the closest frame axis.
double axis_angle(const Frame<3>& frame, const Vector<3>& direction) {
    // Starts above any line_angle result, which is at most 90, so the first axis always replaces
    // it.
    double best{180.};
    for (const auto& axis : frame.directions()) {
        best = std::min(best, line_angle(axis, direction));
    }
    return best;
}

// Without any explicit constraint, compute_alignments must give exactly what line and surface
// constraints of weight 1 give.
TEST(FrameFieldSmootherAlignments, NoConstraintBehavesAsBrepConstraintOne) {
    auto sample = test::sample_field("box_with_hole.msh");
    Impl implicit{*sample.field};
    implicit.compute_alignments();
    Impl explicit_brep{*sample.field};
    explicit_brep.add_lines_constraint(1.);
    explicit_brep.add_surfaces_constraint(1.);
    explicit_brep.compute_alignments();

    ASSERT_FALSE(implicit.alignments().empty());
    ASSERT_EQ(implicit.alignments().size(), explicit_brep.alignments().size());
    // Entries are compared index by index, so the two alignment lists must also come in the same
    // order.
    for (size_t i = 0; i < implicit.alignments().size(); ++i) {
        const auto& a = implicit.alignments()[i];
        const auto& b = explicit_brep.alignments()[i];
        EXPECT_EQ(a.vertex, b.vertex);
        EXPECT_EQ(a.direction, b.direction);
        EXPECT_EQ(a.weight, b.weight);
    }
    // The defaults stay in the constraints.
    EXPECT_EQ(implicit.constraints().size(),
              explicit_brep.constraints().size());

    // Surface interiors follow the normal, lines their tangent with weight
    // 1, corners and block interiors are free.
    const auto& brep = sample.field->brep();
    const auto by_vertex = alignments_by_vertex(implicit);
    const auto interiors = surface_interior_vertices(brep);
    ASSERT_FALSE(interiors.empty());
    for (const auto u : interiors) {
        // ASSERT stops the test here, because at() below would throw for a missing vertex.
        ASSERT_EQ(by_vertex.count(u), 1u) << u;
        EXPECT_LT(
            line_angle(by_vertex.at(u).direction, surface_normal(brep, u)),
            1e-9);
    }
    for (const auto u : line_interior_vertices(brep)) {
        ASSERT_EQ(by_vertex.count(u), 1u) << u;
        EXPECT_EQ(by_vertex.at(u).weight, 1.);
    }
    // Corners lie on several lines, and the test expects them to get no alignment.
    for (const auto u : corner_vertices(brep)) {
        EXPECT_EQ(by_vertex.count(u), 0u) << u;
    }
    // The total equals surface interiors plus line interiors, so no block-interior or corner
    // vertex is aligned.
    EXPECT_EQ(by_vertex.size(),
              interiors.size() + line_interior_vertices(brep).size());
}

// Which vertices get an alignment, and with which weight, for a set of
// constraints on two boxes that share a face.
struct ConstraintCase {
    // Used both as the instantiated test's suffix and in failure messages through PrintTo.
    std::string name;
    // Receives the BRep so that a case can look up vertices before adding its constraints to the
    // Impl.
    std::function<void(const BRep&, Impl&)> add;
    /// Expected weight of the alignments of surface-interior vertices and
    /// of line-interior vertices; a negative weight means "no alignment".
    double surface_weight;
    // Same convention as surface_weight: negative means line-interior vertices get no alignment.
    double line_weight;
    /// Whether corner vertices get alignments.
    bool aligns_corners;
};
// Lets gtest print the case name instead of the struct's raw bytes when a parameterized test
// fails.
void PrintTo(const ConstraintCase& c, std::ostream* os) { *os << c.name; }
class FrameFieldSmootherConstraintTest
    : public ::testing::TestWithParam<ConstraintCase> {};

// Each case starts from a fresh sample and a fresh Impl, applies its constraints, computes
// alignments, then checks the surface-interior, line-interior and corner vertices.
TEST_P(FrameFieldSmootherConstraintTest, AlignsTheExpectedVertices) {
    const auto& c = GetParam();
    auto sample = test::sample_field("two_boxes.msh");
    const auto& brep = sample.field->brep();
    Impl impl{*sample.field};
    c.add(brep, impl);
    impl.compute_alignments();
    const auto by_vertex = alignments_by_vertex(impl);

    // A fatal ASSERT inside this lambda returns only from the lambda, so the remaining categories
    // are still checked.
    const auto check = [&](const std::vector<index_t>& vertices, double weight,
                           const char* what) {
        // An empty category would make the check pass vacuously, so it is refused.
        ASSERT_FALSE(vertices.empty()) << what;
        for (const auto u : vertices) {
            // A negative weight requires that the vertex has no alignment at all.
            if (weight < 0.) {
                EXPECT_EQ(by_vertex.count(u), 0u) << what << " " << u;
                continue;
            }
            ASSERT_EQ(by_vertex.count(u), 1u) << what << " " << u;
            EXPECT_EQ(by_vertex.at(u).weight, weight) << what << " " << u;
        }
    };
    check(surface_interior_vertices(brep), c.surface_weight, "surface");
    check(line_interior_vertices(brep), c.line_weight, "line");
    for (const auto u : corner_vertices(brep)) {
        EXPECT_EQ(by_vertex.count(u), c.aligns_corners ? 1u : 0u) << u;
    }
    // Line vertices follow the line, surface vertices the normal.
    for (const auto u : line_interior_vertices(brep)) {
        // Skipped when the case leaves lines free; the direction is only checked where an
        // alignment exists.
        if (by_vertex.count(u) == 0) {
            continue;
        }
        EXPECT_LT(line_angle(by_vertex.at(u).direction, line_chord(brep, u)),
                  1e-9)
            << u;
    }
    for (const auto u : surface_interior_vertices(brep)) {
        if (by_vertex.count(u) != 0) {
            EXPECT_LT(
                line_angle(by_vertex.at(u).direction, surface_normal(brep, u)),
                1e-9);
        }
    }
}

// Constrains each corner through its first surface component vertex, with weight 0.7. The matching
// case expects only corners aligned, none of the surface or line interiors.
void add_surface_vertex_at_each_corner(const BRep& brep, Impl& impl) {
    for (const auto u : corner_vertices(brep)) {
        const auto cmv = brep.component_mesh_vertices(u, surface_type())[0];
        impl.add_component_vertex_constraint(cmv.component_id, cmv.vertex, 0.7);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, FrameFieldSmootherConstraintTest, ::testing::Values(
    ConstraintCase{"brep_weight",
        [](const BRep&, Impl& i) { i.add_lines_constraint(0.3); i.add_surfaces_constraint(0.3); },
        0.3, 1., false},
    ConstraintCase{"lines_alone",
        [](const BRep&, Impl& i) { i.add_lines_constraint(0.3); },
        -1., 0.3, false},
    ConstraintCase{"surfaces_weight_zero",
        [](const BRep&, Impl& i) { i.add_surfaces_constraint(0.); },
        -1., 1., false},
    ConstraintCase{"surfaces_twice",
        [](const BRep&, Impl& i) { i.add_surfaces_constraint(2.); i.add_surfaces_constraint(2.); },
        -1., 1., false},
    ConstraintCase{"surface_vertex_at_corners",
        [](const BRep& b, Impl& i) { add_surface_vertex_at_each_corner(b, i); },
        -1., -1., true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FrameFieldSmootherAlignments, SingleCornerConstraintFollowsItsSurface) {
    // The public smoother and a separate Impl get the same single constraint. The Impl exposes the
    // alignments, and the smoother is then smoothed to check the field.
    auto sample = test::sample_field("unit_cube.msh");
    const auto& brep = sample.field->brep();
    FrameFieldSmoother smoother{*sample.field};
    const auto corner = corner_vertices(brep).front();
    const auto cmv = brep.component_mesh_vertices(corner, surface_type())[0];
    smoother.add_surface_vertex_constraint(brep.surface(cmv.component_id.id()),
                                           cmv.vertex, 0.5);
    Impl impl{*sample.field};
    impl.add_component_vertex_constraint(cmv.component_id, cmv.vertex, 0.5);
    impl.compute_alignments();
    // The one explicit constraint is the only alignment: the default line and surface constraints
    // are not added on top.
    ASSERT_EQ(impl.alignments().size(), 1u);
    EXPECT_EQ(impl.alignments()[0].vertex, corner);
    EXPECT_EQ(impl.alignments()[0].weight, 0.5);

    // Smoothing with one alignment gives the same frame everywhere, with an
    // axis along the surface's normal at the corner.
    smoother.smooth_frame_field();
    EXPECT_EQ(smoother.summary().nb_alignments, 1u);
    const auto normal = brep.surface(cmv.component_id.id())
                            .mesh()
                            .polygon_vertex_normal(cmv.vertex)
                            .value();
    // With one alignment, every vertex must be within half a degree of having an axis along that
    // normal.
    for (index_t v = 0; v < sample.field->nb_vertices(); ++v) {
        EXPECT_LT(axis_angle(sample.field->frame(v), normal), 0.5) << v;
    }
}

// Index nb_vertices() is one past the last valid vertex. Both the surface and the line variant
// must reject it with the shared add_vertex_constraint prefix.
TEST(FrameFieldSmootherAlignments, VertexBeyondTheMeshIsRefused) {
    auto sample = test::sample_field("unit_cube.msh");
    const auto& brep = sample.field->brep();
    FrameFieldSmoother smoother{*sample.field};
    // Any surface and any line will do; the first of each is taken.
    const auto& surface = *brep.surfaces().begin();
    const auto& line = *brep.lines().begin();
    test::expect_error_start(
        [&] {
            smoother.add_surface_vertex_constraint(
                surface, surface.mesh().nb_vertices(), 1.);
        },
        "[FrameFieldSmoother::add_vertex_constraint] Vertex ");
    test::expect_error_start(
        [&] {
            smoother.add_line_vertex_constraint(line, line.mesh().nb_vertices(),
                                                1.);
        },
        "[FrameFieldSmoother::add_vertex_constraint] Vertex ");
}

// The test box's surfaces list their triangles with sorted vertices, so
// that the two triangles of a cube face have opposite orientations: at the
// vertex that the refinement puts in the middle of a face, their normals
// cancel out. Such a vertex is left free, with a warning naming it, instead
// of failing the whole smoothing.
TEST(FrameFieldSmootherAlignments, SurfaceVertexWithoutNormalIsLeftFree) {
    auto model = test::box_model(1);
    NumericsFrameFieldLibrary::initialize();
    FrameField field{model.brep};
    const auto& brep = field.brep();
    // Maps each unique vertex that has no normal to the warning the smoother must log for it.
    std::map<index_t, std::string> without_normal;
    for (const auto& surface : brep.surfaces()) {
        const auto& mesh = surface.mesh();
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            const auto u = brep.unique_vertex({surface.component_id(), v});
            // Only vertices on one surface are kept, and polygon_vertex_normal returns an empty
            // optional for the ones collected.
            if (nb_components_of_type(brep, u, surface_type()) == 1 &&
                !mesh.polygon_vertex_normal(v)) {
                without_normal.emplace(
                    u, absl::StrCat(
                           "[FrameFieldSmoother::smooth_frame_field] Vertex ",
                           v, " of ", surface.component_id().string(),
                           " has no normal"));
            }
        }
    }
    // Without such vertices the test would prove nothing.
    ASSERT_FALSE(without_normal.empty());

    FrameFieldSmoother smoother{field};
    smoother.add_surfaces_constraint(1.);
    // Captures warnings during the smoothing so each expected message can be looked up.
    const LogCapture capture{Logger::Level::warn};
    smoother.smooth_frame_field();
    const auto& summary = smoother.summary();
    EXPECT_TRUE(summary.field_is_smoothed);
    EXPECT_EQ(summary.nb_vertices_without_normal, without_normal.size());
    // The brief report must quote the same count, in the exact wording used by the summary.
    EXPECT_NE(
        summary.brief_report().find(absl::StrCat(
            " (", without_normal.size(), " surface vertices without normal)")),
        std::string::npos)
        << summary.brief_report();
    for (const auto& entry : without_normal) {
        EXPECT_TRUE(
            capture.has_line_starting_with(Logger::Level::warn, entry.second))
            << entry.second;
    }

    // Every other surface-interior vertex is aligned with its normal.
    Impl impl{field};
    // A separate Impl with the same constraint exposes the alignments, which the smoother hides.
    impl.add_surfaces_constraint(1.);
    impl.compute_alignments();
    EXPECT_EQ(impl.summary().nb_vertices_without_normal, without_normal.size());
    const auto by_vertex = alignments_by_vertex(impl);
    for (const auto u : surface_interior_vertices(brep)) {
        // Exactly the vertices without a normal lack an alignment; every other surface-interior
        // vertex has one.
        EXPECT_EQ(by_vertex.count(u), without_normal.count(u) == 0 ? 1u : 0u)
            << u;
    }
}

// A line vertex whose two neighbours coincide has no tangent: the division
// error names the line and the vertex.
TEST(FrameFieldSmootherAlignments, DegenerateLineTangentNamesTheLineVertex) {
    auto model = test::box_model(1);
    NumericsFrameFieldLibrary::initialize();
    FrameField field{model.brep};
    const auto& line = *field.brep().lines().begin();
    const auto& mesh = line.mesh();
    // After the refinement the line is corner, middle, corner.
    ASSERT_EQ(mesh.nb_vertices(), 3u);
    // NO_ID stays if no vertex has two edges; that case is caught by the ASSERT below.
    index_t middle{NO_ID};
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        // Corners have one edge in this line, and only the middle vertex has two.
        if (mesh.edges_around_vertex(v).size() == 2) {
            middle = v;
        }
    }
    ASSERT_NE(middle, NO_ID);
    std::vector<index_t> ends;
    // Collects both ends of the line, reached from the middle through its two edges.
    for (const auto& edge_vertex : mesh.edges_around_vertex(middle)) {
        ends.push_back(mesh.edge_vertex(
            {edge_vertex.edge_id,
             static_cast<local_index_t>(1 - edge_vertex.vertex_id)}));
    }
    BRepBuilder builder{model.brep};
    // Moving one end onto the other makes the middle vertex's chord zero-length, so computing its
    // tangent divides by zero.
    builder.line_mesh_builder(line.id())->set_point(ends[0],
                                                    mesh.point(ends[1]));

    FrameFieldSmoother smoother{field};
    smoother.add_lines_constraint(1.);
    // The full message is checked: Point's division error followed by the smoother's context
    // naming the vertex and the line.
    test::expect_error_start(
        [&smoother] { smoother.smooth_frame_field(); },
        absl::StrCat("[Point::operator/] Cannot divide Point by something "
                     "close to zero (FrameFieldSmoother::smooth_frame_field: "
                     "the tangent of vertex ",
                     middle, " of ", line.component_id().string(),
                     " has length 0)"));
}

// The system: 18 coefficients per edge, 27 per alignment, and an aligned
// vertex's row is satisfied exactly by the frame (w, t, n) of its direction
// with auxiliary values (0, -1).
TEST(FrameFieldSmootherSystem, HasTheEdgeAndAlignmentRows) {
    auto sample = test::sample_field("unit_cube.msh");
    FrameFieldSmoother::Impl impl{*sample.field};
    impl.smooth_frame_field();
    const auto* solver = impl.solver();
    ASSERT_NE(solver, nullptr);
    const auto& solid = sample.field->solid();
    const auto nb_vertices = solid.nb_vertices();
    const auto nb_edges = solid.nb_edges();
    const auto nb_alignments = static_cast<index_t>(impl.alignments().size());
    ASSERT_GT(nb_alignments, 0u);
    // 9 variables per vertex, plus 2 auxiliary variables per alignment. For example, 8 vertices
    // and 6 alignments give 72 + 12 = 84.
    EXPECT_EQ(solver->nb_variables(), 9 * nb_vertices + 2 * nb_alignments);
    // Edge rows come first (9 per edge), then 9 rows per alignment.
    EXPECT_EQ(solver->nb_rows(), 9 * nb_edges + 9 * nb_alignments);
    const auto coefficients = solver->coefficients();
    // Each edge row holds two coefficients (-1 and +1), giving 18 per edge. Each alignment row
    // holds three, giving 27 per alignment.
    EXPECT_EQ(coefficients.size(), 18 * nb_edges + 27 * nb_alignments);

    // Rebuilds each row as a sparse map. += merges any repeated entries for the same variable.
    std::vector<std::map<index_t, double>> rows(solver->nb_rows());
    for (const auto& c : coefficients) {
        rows[c.row][c.variable] += c.value;
    }
    for (index_t e = 0; e < nb_edges; ++e) {
        const auto vertices = solid.edge_vertices(e);
        for (local_index_t k = 0; k < 9; ++k) {
            // Row 9e+k is the difference of harmonic coefficient k between the edge's second and
            // first vertex.
            const std::map<index_t, double> expected{{9 * vertices[0] + k, -1.},
                                                     {9 * vertices[1] + k, 1.}};
            EXPECT_EQ(rows[9 * e + k], expected);
        }
    }
    for (index_t i = 0; i < nb_alignments; ++i) {
        const auto& alignment = impl.alignments()[i];
        // Rotates the reference harmonic onto the alignment's direction to get the nine
        // coefficients the aligned vertex should take.
        const auto frame = internal::multiply(
            internal::direction_rotation(alignment.direction),
            internal::reference_harmonic());
        for (local_index_t k = 0; k < 9; ++k) {
            // Alignment i owns rows 9*(nb_edges+i) to 9*(nb_edges+i)+8, after all edge rows.
            const auto row = 9 * (nb_edges + i) + k;
            double value{0.};
            for (const auto& entry : rows[row]) {
                // A vertex variable must be coefficient k of the aligned vertex. It is evaluated
                // at the rotated frame's value.
                if (entry.first < 9 * nb_vertices) {
                    ASSERT_EQ(entry.first, 9 * alignment.vertex + k);
                    value += entry.second * frame[k];
                } else if (entry.first == 9 * nb_vertices + 2 * i + 1) {
                    // The second auxiliary variable is evaluated at -1, so its coefficient is
                    // subtracted.
                    value -= entry.second;
                } else {
                    // The first auxiliary variable is evaluated at 0, so only its index is
                    // checked.
                    ASSERT_EQ(entry.first, 9 * nb_vertices + 2 * i);
                }
            }
            // With those values, every alignment row must reproduce its right-hand side.
            EXPECT_NEAR(value, solver->rhs(row), 1e-12);
        }
    }
}

TEST(FrameFieldSmoother, LogsItsStepsAndSummarizesThem) {
    auto sample = test::sample_field("unit_cube.msh");
    FrameFieldSmoother smoother{*sample.field};
    // A fresh smoother reports an unsmoothed field before smooth_frame_field runs.
    EXPECT_FALSE(smoother.summary().field_is_smoothed);
    const LogCapture capture{Logger::Level::trace};
    smoother.smooth_frame_field();
    std::vector<std::string> steps;
    for (const auto& message : capture.messages()) {
        // rfind with position 0 is a starts-with test; messages without the smoother's prefix are
        // ignored.
        if (message.rfind("[FrameFieldSmoother]", 0) == 0) {
            steps.push_back(message);
        }
    }
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0], "[FrameFieldSmoother] Assembling matrix");
    EXPECT_EQ(steps[1], "[FrameFieldSmoother] Computing initial guess");
    EXPECT_EQ(steps[2], "[FrameFieldSmoother] Saving result");
    // The last step carries a duration, so only its prefix is compared.
    EXPECT_EQ(steps[3].rfind("[FrameFieldSmoother] Completed in ", 0), 0u);

    const auto& summary = smoother.summary();
    const auto& solid = sample.field->solid();
    EXPECT_TRUE(summary.field_is_smoothed);
    EXPECT_GT(summary.nb_alignments, 0u);
    // The summary must agree with the sizes checked on the solver in HasTheEdgeAndAlignmentRows.
    EXPECT_EQ(summary.nb_variables,
              9 * solid.nb_vertices() + 2 * summary.nb_alignments);
    EXPECT_EQ(summary.nb_rows,
              9 * solid.nb_edges() + 9 * summary.nb_alignments);
    EXPECT_GT(summary.nb_iterations, 0u);
    EXPECT_EQ(summary.nb_failed_projections, 0u);
    EXPECT_LE(summary.mean_projection_steps, summary.max_projection_steps);
    // The solve time is part of the total, so the total can never be smaller.
    EXPECT_GE(summary.total_seconds, summary.solve_seconds);
    EXPECT_NE(summary.brief_report().find(" alignments, "), std::string::npos)
        << summary.brief_report();
}

// A second smoothing starts from the constraints again: the alignments are
// not counted twice and the field is the same.
TEST(FrameFieldSmoother, SecondSmoothingGivesTheSameField) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    FrameFieldSmoother smoother{field};
    smoother.smooth_frame_field();
    // Copied by value, so the first summary survives the second smoothing.
    const auto first = smoother.summary();
    std::vector<Frame<3>> frames;
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        frames.push_back(field.frame(v));
    }
    smoother.smooth_frame_field();
    EXPECT_EQ(smoother.summary().nb_alignments, first.nb_alignments);
    EXPECT_EQ(smoother.summary().nb_rows, first.nb_rows);
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        for (local_index_t d = 0; d < 3; ++d) {
            // Directions must agree to 1e-12, so a second run may differ only by rounding.
            ASSERT_TRUE(field.frame(v).direction(d).inexact_equal(
                frames[v].direction(d), 1e-12))
                << v;
        }
    }
}

TEST(FrameFieldSmoother, WithoutAlignmentSetsTheCoordinateAxes) {
    auto sample = test::sample_field("two_boxes.msh");
    auto& field = *sample.field;
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        // Gives every vertex a different frame first, so equality with the axes afterwards shows
        // that each frame was overwritten.
        field.set_frame(v, test::turned_frame(0.1 * v, 2.));
    }
    FrameFieldSmoother smoother{field};
    // Line vertices get a single constraint of weight 0, corners are on
    // several lines: nothing is aligned.
    smoother.add_lines_constraint(0.);
    const LogCapture capture{Logger::Level::warn};
    smoother.smooth_frame_field();
    EXPECT_TRUE(capture.has_line_starting_with(
        Logger::Level::warn,
        "[FrameFieldSmoother::smooth_frame_field] No alignment constraint: "));
    EXPECT_EQ(smoother.summary().nb_alignments, 0u);
    EXPECT_TRUE(smoother.summary().field_is_smoothed);
    // A default-constructed frame holds the coordinate axes, and each vertex must match it
    // exactly.
    const Frame<3> axes;
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        for (local_index_t d = 0; d < 3; ++d) {
            ASSERT_EQ(field.frame(v).direction(d), axes.direction(d)) << v;
        }
    }
}

// Gradient constraints from a double attribute of the block meshes.
class FrameFieldSmootherGradientTest : public ::testing::Test {
protected:
    // Each test loads its own sample, so attributes written by one test never reach another.
    void SetUp() override { sample_ = test::sample_field("box_with_hole.msh"); }
    const BRep& brep() const { return *sample_.brep; }
    const SolidMesh<3>& block_mesh() const {
        // Only the first block's mesh is used by these tests.
        return brep().blocks().begin()->mesh();
    }
    /// Writes f(point) as the double vertex attribute "f".
    void set_field(const std::function<double(const Point<3>&)>& f) const {
        const auto& mesh = block_mesh();
        // Reuses the attribute when set_field is called again, with 0 as its default value.
        auto attribute =
            mesh.vertex_attribute_manager()
                .find_or_create_attribute<VariableAttribute, double>("f", 0.);
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            attribute->set_value(v, f(mesh.point(v)));
        }
    }

    test::SampleField sample_;
};

TEST_F(FrameFieldSmootherGradientTest, LinearFieldConstrainsInnerVertices) {
    // A linear field whose gradient is (1, 2, 3) at every point.
    set_field([](const Point<3>& p) {
        return p.value(0) + 2. * p.value(1) + 3. * p.value(2);
    });
    Impl impl{*sample_.field};
    impl.add_gradient_constraint("f", 0.4);
    const auto& mesh = block_mesh();
    const auto block = brep().blocks().begin()->component_id();
    // Constraint directions are compared with the unit vector, while the stored gradient is
    // compared with (1, 2, 3) itself.
    const auto expected = Vector<3>{{1., 2., 3.}}.normalize();

    index_t nb_inner{0};
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto u = brep().unique_vertex({block, v});
        const auto it = impl.constraints().find(u);
        // Border vertices get no gradient constraint; each inner vertex gets exactly one.
        if (mesh.is_vertex_on_border(v)) {
            EXPECT_TRUE(it == impl.constraints().end()) << v;
            continue;
        }
        ++nb_inner;
        ASSERT_TRUE(it != impl.constraints().end()) << v;
        ASSERT_EQ(it->second.size(), 1u);
        const auto& constraint = it->second[0];
        EXPECT_EQ(constraint.weight, 0.4);
        EXPECT_EQ(constraint.component_vertex, (ComponentMeshVertex{block, v}));
        // A linear field has a constant gradient, which smoothing keeps.
        EXPECT_LT(line_angle(constraint.direction.value(), expected), 1e-6);
        // line_angle ignores sign, so the dot product also checks that the gradient's orientation
        // is kept.
        EXPECT_GT(constraint.direction->dot(expected), 0.);
    }
    EXPECT_GT(nb_inner, 0u);
    // The constraint count equals the inner vertex count, so nothing else was added.
    EXPECT_EQ(impl.constraints().size(), nb_inner);

    // The smoothed gradient stays on the block mesh.
    const auto gradient =
        mesh.vertex_attribute_manager().find_attribute<Vector<3>>("f_gradient");
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        EXPECT_TRUE(
            gradient->value(v).inexact_equal(Vector<3>{{1., 2., 3.}}, 1e-6))
            << v;
    }

    // Inner vertices then align with the gradient.
    impl.compute_alignments();
    const auto by_vertex = alignments_by_vertex(impl);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        if (!mesh.is_vertex_on_border(v)) {
            const auto u = brep().unique_vertex({block, v});
            ASSERT_EQ(by_vertex.count(u), 1u);
            // Gradient alignments carry the constraint's weight of 0.4.
            EXPECT_EQ(by_vertex.at(u).weight, 0.4);
        }
    }
}

TEST_F(FrameFieldSmootherGradientTest, SmoothsTheGradientOnce) {
    // A quadratic field: the stored gradient is the base library's, blended
    // half and half with the inverse-distance mean of the neighbours.
    set_field([](const Point<3>& p) { return p.value(0) * p.value(0); });
    const auto& mesh = block_mesh();
    const auto& manager = mesh.vertex_attribute_manager();
    // Computes the raw gradient with the base library, which is snapshotted before
    // add_gradient_constraint overwrites the same attribute.
    compute_solid_scalar_function_gradient(mesh, "f");
    const auto raw = manager.find_attribute<Vector<3>>("f_gradient");
    std::vector<Vector<3>> before;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        before.push_back(raw->value(v));
    }
    Impl impl{*sample_.field};
    impl.add_gradient_constraint("f", 1.);
    const auto smoothed = manager.find_attribute<Vector<3>>("f_gradient");
    // Every seventh vertex is enough to sample the blend without recomputing it everywhere.
    for (index_t v = 0; v < mesh.nb_vertices(); v += 7) {
        Vector<3> sum;
        double weights{0.};
        for (const auto b : mesh.vertices_around_vertex(v)) {
            // Neighbours are weighted by inverse distance. For example, neighbours at 0.5 and 1
            // weigh 2 and 1, so their mean is (2*g1 + g2)/3.
            const auto d = Vector<3>{mesh.point(v), mesh.point(b)}.length();
            sum = sum + before[b] * (1. / d);
            weights += 1. / d;
        }
        // Half the vertex's own raw gradient plus half the weighted mean of its neighbours' raw
        // gradients.
        const auto expected = before[v] * 0.5 + sum * (0.5 / weights);
        EXPECT_TRUE(smoothed->value(v).inexact_equal(expected, 1e-12)) << v;
    }
}

// With no attribute "f", the call adds nothing. An int attribute of that name is skipped too, and
// no "f_gradient" is created.
TEST_F(FrameFieldSmootherGradientTest, SkipsBlocksWithoutADoubleAttribute) {
    Impl impl{*sample_.field};
    impl.add_gradient_constraint("f", 1.);
    EXPECT_TRUE(impl.constraints().empty());
    block_mesh()
        .vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, int>("f", 3);
    impl.add_gradient_constraint("f", 1.);
    EXPECT_TRUE(impl.constraints().empty());
    EXPECT_FALSE(
        block_mesh().vertex_attribute_manager().attribute_exists("f_gradient"));
}

// A flat attribute has no gradient to follow: its vertices get no
// constraint, and the call completes.
TEST_F(FrameFieldSmootherGradientTest, FlatRegionsGetNoConstraint) {
    // A constant field has zero gradient everywhere. No constraint is added, yet "f_gradient" is
    // still written.
    set_field([](const Point<3>&) { return 5.; });
    Impl impl{*sample_.field};
    impl.add_gradient_constraint("f", 1.);
    EXPECT_TRUE(impl.constraints().empty());
    EXPECT_TRUE(
        block_mesh().vertex_attribute_manager().attribute_exists("f_gradient"));

    // Flat for x < 0.5 only: constraints where the gradient is not zero.
    set_field([](const Point<3>& p) { return std::max(p.value(0) - 0.5, 0.); });
    impl.add_gradient_constraint("f", 1.);
    EXPECT_FALSE(impl.constraints().empty());
    const auto& mesh = block_mesh();
    const auto gradient =
        mesh.vertex_attribute_manager().find_attribute<Vector<3>>("f_gradient");
    const auto block = brep().blocks().begin()->component_id();
    index_t nb_flat_inner{0};
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto u = brep().unique_vertex({block, v});
        // The test treats a gradient of length at most 1e-30 as zero; flat vertices must have no
        // constraint.
        const bool is_flat = gradient->value(v).length() <= 1e-30;
        // The bool adds 0 or 1, counting flat vertices off the border. The check below needs at
        // least one, so the flat case is really exercised.
        nb_flat_inner += is_flat && !mesh.is_vertex_on_border(v);
        if (is_flat) {
            EXPECT_EQ(impl.constraints().count(u), 0u) << v;
        }
    }
    EXPECT_GT(nb_flat_inner, 0u);
}

/// Largest angle, in degrees, between a frame axis and the closest
/// coordinate axis, over the field.
double max_deviation_from_axes(const FrameField& field) {
    double result{0.};
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        for (const auto& axis : field.frame(v).directions()) {
            // A default frame holds the coordinate axes, so axis_angle gives the angle to the
            // closest one.
            result = std::max(result, axis_angle(Frame<3>{}, axis));
        }
    }
    return result;
}

TEST(FrameFieldSmootherField, CubeFieldFollowsTheCubeAxes) {
    for (const auto* name : {"unit_cube.msh", "two_boxes.msh"}) {
        auto sample = test::sample_field(name);
        FrameFieldSmoother smoother{*sample.field};
        smoother.smooth_frame_field();
        // Each model must also be smoothed without any failed projection.
        EXPECT_EQ(smoother.summary().nb_failed_projections, 0u);
        EXPECT_LT(max_deviation_from_axes(*sample.field), 0.5) << name;
    }
}

TEST(FrameFieldSmootherField, BoxWithHoleFollowsTheSurfaceNormals) {
    auto sample = test::sample_field("box_with_hole.msh");
    const auto& brep = *sample.brep;
    FrameFieldSmoother smoother{*sample.field};
    smoother.smooth_frame_field();
    double worst{0.};
    // Tracks the worst deviation from the normal over all surface-interior vertices; it must stay
    // under one degree.
    for (const auto u : surface_interior_vertices(brep)) {
        worst = std::max(
            worst, axis_angle(sample.field->frame(u), surface_normal(brep, u)));
    }
    EXPECT_LT(worst, 1.);
    // Line vertices follow the line.
    for (const auto u : line_interior_vertices(brep)) {
        EXPECT_LT(axis_angle(sample.field->frame(u), line_chord(brep, u)), 1.)
            << u;
    }
}

// The initial guess and the projection split into several chunks; the
// field does not depend on how many threads ran them.
TEST(FrameFieldSmootherField, SmoothsOnSeveralThreadsLikeOnOne) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    const auto n = field.nb_vertices();
    // The mesh must span more than four parallel grains, so that the work really splits into
    // several chunks.
    ASSERT_GT(n, 4 * parallel_for_grain(n));
    FrameFieldSmoother smoother{field};
    smoother.smooth_frame_field();
    std::vector<Frame<3>> frames;
    for (index_t v = 0; v < n; ++v) {
        frames.push_back(field.frame(v));
    }
    {
        // Limits the second smoothing to one thread until the end of the block. The frames must
        // then match the multithreaded ones exactly, not just within a tolerance.
        const ScopedThreadLimit limit{1};
        smoother.smooth_frame_field();
    }
    for (index_t v = 0; v < n; ++v) {
        for (local_index_t d = 0; d < 3; ++d) {
            ASSERT_EQ(field.frame(v).direction(d), frames[v].direction(d)) << v;
        }
    }
}

}  // namespace
}  // namespace quarn
