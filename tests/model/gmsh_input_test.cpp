// SPDX-License-Identifier: MIT
// Gmsh MSH 4.1 input: the sample models of data/models (counts, boundary
// and internal relationships, shared unique vertices, ASCII and binary
// alike, degenerate curves left out), embedded entities, linear hybrid
// elements, curves and points without elements in small files written here,
// and malformed files refused with their line or byte.
#include "quarn/model/io/gmsh_input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>
#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/mensuration.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/model/io/brep_output.hpp>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

// Joins QUARN_SAMPLE_MODELS_DIR and the file name with one slash, so each sample is looked up in
// that one directory whatever the test's working directory is.
std::string sample(const std::string& name) {
    return std::string{QUARN_SAMPLE_MODELS_DIR} + "/" + name;
}

/// A file of the running test's own, removed when the test ends.
class ScratchFile {
public:
    // Writes the content in binary mode so that no line ending or byte is changed, which the byte
    // offsets of the binary tests rely on; the stream is local, so the file is flushed and closed
    // before the constructor returns and any loader sees it complete.
    ScratchFile(const std::string& name, const std::string& content)
        : path_{test::scratch_file(name)} {
        std::ofstream file{path_, std::ios::binary};
        file << content;
    }
    // The result of std::remove is not checked, so a file already gone raises nothing when the
    // test ends.
    ~ScratchFile() { std::remove(path_.c_str()); }
    // Copying is deleted so that exactly one object owns the path and the file is removed once.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // The path handed to loaders and used in the expected messages, which quote the file name
    // exactly as given.
    const std::string& path() const { return path_; }

private:
    // Set once from test::scratch_file(name) and never changed.
    std::string path_;
};

// Reads every byte unchanged; a file that cannot be opened leaves the stream failed and the result
// empty, which callers guard against with a non-empty check.
std::string read_file(const std::string& filename) {
    std::ifstream file{filename, std::ios::binary};
    return {std::istreambuf_iterator<char>{file},
            std::istreambuf_iterator<char>{}};
}

// Gathers the names into a set, so comparisons ignore component order and duplicate names count
// once.
template <typename Range>
std::set<std::string> names_of(const Range& range) {
    std::set<std::string> names;
    for (const auto& component : range) {
        names.insert(component.name());
    }
    return names;
}

// Returns the first component with that name; when there is none it records a failure without
// stopping the test and falls back to range[0], so the range must not be empty.
template <typename Range>
const auto& named(const Range& range, const std::string& name) {
    for (const auto& component : range) {
        if (component.name() == name) {
            return component;
        }
    }
    ADD_FAILURE() << "no component named " << name;
    return range[0];
}

// Copies the points in vertex order, so two meshes compare equal only when their vertices come in
// the same order.
template <typename Mesh>
std::vector<Point<3>> points_of(const Mesh& mesh) {
    std::vector<Point<3>> points;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        points.push_back(mesh.point(v));
    }
    return points;
}

// Distance in the xy plane to the vertical axis through (x, y); z is ignored, so a point (1.4, 1,
// z) lies 0.4 from the axis through (1, 1).
double distance_to_axis(const Point<3>& point, double x, double y) {
    return std::hypot(point.value(0) - x, point.value(1) - y);
}

// ---------------------------------------------------------------------------
// Sample models: what every one of them must satisfy.

struct SampleCase {
    std::string name;
    std::string file;
    // Expected component counts, checked exactly.
    index_t nb_corners;
    index_t nb_lines;
    index_t nb_surfaces;
    index_t nb_blocks;
    // Expected sum of the signed volumes of all tetrahedra of all blocks.
    double volume;
    // Absolute tolerance on that sum.
    double volume_tolerance;
};
// Lets gtest print a parameter by its name rather than by its bytes.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }
class GmshSampleTest : public ::testing::TestWithParam<SampleCase> {};

// Every sample must load with the expected counts, pass the conformity report, have positively
// oriented tetrahedra summing to the model's volume, and map its unique vertices one to one onto
// distinct block nodes.
TEST_P(GmshSampleTest, IsAConformalModelFillingItsVolume) {
    const auto& c = GetParam();
    const auto brep = load_brep_msh(sample(c.file));
    EXPECT_EQ(brep.nb_corners(), c.nb_corners);
    EXPECT_EQ(brep.nb_lines(), c.nb_lines);
    EXPECT_EQ(brep.nb_surfaces(), c.nb_surfaces);
    EXPECT_EQ(brep.nb_blocks(), c.nb_blocks);
    // Only the first issue is printed, enough to point at what broke.
    const auto report = brep_conformity_report(brep);
    EXPECT_TRUE(report.is_conformal())
        << (report.issues.empty() ? "" : report.issues.front());

    // Gmsh's tetrahedra are positively oriented and the reader keeps their
    // vertex order; together they fill the model.
    double volume{0};
    for (const auto& block : brep.blocks()) {
        // Sample blocks must come out as tetrahedral meshes, since the signed-volume check reads
        // exactly four vertices per polyhedron.
        EXPECT_EQ(block.mesh_type(), TetrahedralSolid3D::type_name_static());
        const auto& mesh = block.mesh();
        // More than 100 tetrahedra per block makes the volume and orientation checks cover a real
        // mesh, not a single element.
        EXPECT_GT(mesh.nb_polyhedra(), 100u);
        for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
            const Tetrahedron tetrahedron{
                mesh.point(mesh.polyhedron_vertex({t, 0})),
                mesh.point(mesh.polyhedron_vertex({t, 1})),
                mesh.point(mesh.polyhedron_vertex({t, 2})),
                mesh.point(mesh.polyhedron_vertex({t, 3}))};
            // A negative value here would mean the reader reordered the vertices of a tetrahedron
            // and turned it inside out.
            const auto signed_volume = tetrahedron_signed_volume(tetrahedron);
            EXPECT_GT(signed_volume, 0.) << block.name() << " " << t;
            volume += signed_volume;
        }
    }
    EXPECT_NEAR(volume, c.volume, c.volume_tolerance);

    // Every unique vertex stands for a node used by the blocks; the
    // corners, lines and surfaces only share block vertices.
    index_t nb_block_vertices{0};
    for (const auto& block : brep.blocks()) {
        nb_block_vertices += block.mesh().nb_vertices();
    }
    index_t nb_shared{0};
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        const auto nb_in_blocks =
            brep.component_mesh_vertices(u, Block3D::component_type_static())
                .size();
        // Asserted before the subtraction, so nb_in_blocks - 1 never wraps around on an unsigned
        // zero.
        ASSERT_GE(nb_in_blocks, 1u) << u;
        nb_shared += static_cast<index_t>(nb_in_blocks - 1);
    }
    EXPECT_EQ(brep.nb_unique_vertices() + nb_shared, nb_block_vertices);

    // Lines are bounded by one (closed) or two corners; surfaces by lines.
    for (const auto& line : brep.lines()) {
        const auto nb = brep.nb_boundaries(line.id());
        // Embedded lines are skipped here; the remaining lines must be closed on one corner or
        // open between two.
        if (brep.nb_embeddings(line.id()) == 0) {
            EXPECT_TRUE(nb == 1 || nb == 2) << line.name();
        }
    }
    for (const auto& surface : brep.surfaces()) {
        // At least three boundary lines, which all five samples of this suite satisfy.
        EXPECT_GE(brep.nb_boundaries(surface.id()), 3u) << surface.name();
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, GmshSampleTest, ::testing::Values(
    SampleCase{"unit_cube",        "unit_cube.msh",        8,  12, 6,  1, 1.,  1e-12},
    SampleCase{"unit_cube_binary", "unit_cube_binary.msh", 8,  12, 6,  1, 1.,  1e-12},
    // The hole's section is a polygon of about twelve sides inside the circle.
    SampleCase{"box_with_hole",    "box_with_hole.msh",    10, 15, 7,  1,
               4. - M_PI * 0.16, 0.03},
    SampleCase{"two_boxes",        "two_boxes.msh",        12, 20, 11, 2, 2.,  1e-12},
    SampleCase{"well_box",         "well_box.msh",         12, 15, 6,  1, 4.,  1e-12}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// ---------------------------------------------------------------------------
// Sample models, one by one.

TEST(GmshInputTest, UnitCubeHasTheCubesTopology) {
    // The cube's twelve edges each join two corners and border two faces; each corner ends three
    // edges.
    const auto brep = load_brep_msh(sample("unit_cube.msh"));
    for (const auto& line : brep.lines()) {
        EXPECT_EQ(brep.nb_boundaries(line.id()), 2u) << line.name();
        EXPECT_EQ(brep.nb_incidences(line.id()), 2u) << line.name();
    }
    for (const auto& corner : brep.corners()) {
        EXPECT_EQ(brep.nb_incidences(corner.id()), 3u) << corner.name();
        EXPECT_EQ(corner.mesh().nb_vertices(), 1u);
    }
    for (const auto& surface : brep.surfaces()) {
        EXPECT_EQ(brep.nb_boundaries(surface.id()), 4u) << surface.name();
        EXPECT_EQ(brep.nb_incidences(surface.id()), 1u) << surface.name();
        EXPECT_EQ(surface.mesh_type(),
                  TriangulatedSurface3D::type_name_static());
    }
    // The one block is bounded by the six faces and holds nothing inside.
    const auto& block = brep.blocks()[0];
    EXPECT_EQ(brep.nb_boundaries(block.id()), 6u);
    EXPECT_EQ(brep.nb_internals(block.id()), 0u);

    // Physical names where the .geo gives them, entity names elsewhere.
    EXPECT_EQ(block.name(), "cube");
    EXPECT_EQ(names_of(brep.surfaces()),
              (std::set<std::string>{"bottom", "top", "Surface 1", "Surface 2",
                                     "Surface 3", "Surface 4"}));
    // Components keep the file's entity order and take "Point n" or "Curve n" from the entity tag
    // when no physical name applies, so the twelfth line is Curve 12.
    EXPECT_EQ(brep.corners()[0].name(), "Point 1");
    EXPECT_EQ(brep.lines()[11].name(), "Curve 12");
    for (const auto* name : {"bottom", "top"}) {
        const auto& surface = named(brep.surfaces(), name);
        // Coordinates are compared exactly, so the reader must keep 0 and 1 as written.
        const double z = std::string{name} == "top" ? 1. : 0.;
        for (const auto& point : points_of(surface.mesh())) {
            EXPECT_EQ(point.value(2), z) << name;
        }
    }

    // A corner's vertex is one unique vertex with a vertex in the corner,
    // its three lines, its three surfaces and the block.
    for (const auto& corner : brep.corners()) {
        // Vertex 0 is the corner's only vertex.
        const auto u = brep.unique_vertex({corner.component_id(), 0});
        ASSERT_NE(u, NO_ID);
        // Eight mesh vertices: one in the corner, three in its lines, three in its surfaces and
        // one in the block.
        EXPECT_EQ(brep.component_mesh_vertices(u).size(), 8u);
        EXPECT_EQ(
            brep.component_mesh_vertices(u, Line3D::component_type_static())
                .size(),
            3u);
        EXPECT_EQ(
            brep.component_mesh_vertices(u, Surface3D::component_type_static())
                .size(),
            3u);
        EXPECT_TRUE(brep.vertex_identifier().has_component_mesh_vertices(
            u, block.id()));
        for (const auto& line : brep.incidences(corner)) {
            // Exactly one vertex per incident line means no line holds a duplicate of the corner.
            EXPECT_EQ(brep.component_mesh_vertices(u, line.id()).size(), 1u);
        }
        EXPECT_TRUE(brep.point(u).inexact_equal(corner.mesh().point(0)));
    }
}

// Components, polygons and polyhedra are compared by index, so the ASCII and binary readings must
// produce the same order; points are compared inexactly, connectivity exactly.
TEST(GmshInputTest, BinaryFileGivesTheModelOfTheAsciiFile) {
    const auto ascii = load_brep_msh(sample("unit_cube.msh"));
    const auto binary = load_brep_msh(sample("unit_cube_binary.msh"));
    ASSERT_EQ(ascii.nb_components(), binary.nb_components());
    EXPECT_EQ(ascii.nb_unique_vertices(), binary.nb_unique_vertices());
    for (index_t s = 0; s < ascii.nb_surfaces(); ++s) {
        const auto& a = ascii.surfaces()[s];
        const auto& b = binary.surfaces()[s];
        EXPECT_EQ(a.name(), b.name());
        ASSERT_EQ(a.mesh().nb_polygons(), b.mesh().nb_polygons());
        for (index_t p = 0; p < a.mesh().nb_polygons(); ++p) {
            EXPECT_EQ(a.mesh().polygon_vertices(p),
                      b.mesh().polygon_vertices(p));
        }
    }
    const auto& a = ascii.blocks()[0].mesh();
    const auto& b = binary.blocks()[0].mesh();
    ASSERT_EQ(a.nb_vertices(), b.nb_vertices());
    for (index_t v = 0; v < a.nb_vertices(); ++v) {
        EXPECT_TRUE(a.point(v).inexact_equal(b.point(v))) << v;
    }
    ASSERT_EQ(a.nb_polyhedra(), b.nb_polyhedra());
    for (index_t t = 0; t < a.nb_polyhedra(); ++t) {
        EXPECT_EQ(a.polyhedron_vertices(t), b.polyhedron_vertices(t));
    }
}

// The cylinder is found by geometry, not by name: the one surface whose points all lie 0.4 from
// the axis through x = 1, y = 1.
TEST(GmshInputTest, BoxWithHoleHasACylinderWithASeam) {
    const auto brep = load_brep_msh(sample("box_with_hole.msh"));
    const Surface3D* cylinder{nullptr};
    for (const auto& surface : brep.surfaces()) {
        const auto points = points_of(surface.mesh());
        if (std::all_of(points.begin(), points.end(), [](const auto& p) {
                return std::abs(distance_to_axis(p, 1., 1.) - 0.4) < 1e-9;
            })) {
            // A second surface passing the test would mean the geometric test is not selective
            // enough.
            EXPECT_EQ(cylinder, nullptr) << "two cylinders";
            cylinder = &surface;
        }
    }
    ASSERT_NE(cylinder, nullptr);
    // The hole's wall borders only the one block.
    EXPECT_EQ(brep.nb_incidences(cylinder->id()), 1u);

    // Two circles, each closed on one corner, and the seam between them,
    // which only the cylinder has on its boundary (on both sides).
    index_t nb_circles{0};
    index_t nb_seams{0};
    for (const auto& line : brep.boundaries(*cylinder)) {
        // A line with one boundary corner is a circle closed on that corner; it borders the
        // cylinder and a holed face, and its corner ends both the circle and the seam, hence two
        // incidences each.
        if (brep.nb_boundaries(line.id()) == 1) {
            ++nb_circles;
            EXPECT_EQ(brep.nb_incidences(line.id()), 2u) << line.name();
            const auto& corner = brep.boundaries(line)[0];
            EXPECT_EQ(brep.nb_incidences(corner.id()), 2u) << corner.name();
        } else {
            ++nb_seams;
            // The seam runs between the two circles' corners and borders only the cylinder, though
            // the cylinder lists it once.
            EXPECT_EQ(brep.nb_boundaries(line.id()), 2u);
            EXPECT_EQ(brep.nb_incidences(line.id()), 1u);
            for (const auto& point : points_of(line.mesh())) {
                // The seam lies on the vertical line at x = 1.4, y = 1, the point of the circle of
                // radius 0.4 at angle 0.
                EXPECT_NEAR(point.value(0), 1.4, 1e-9);
                EXPECT_NEAR(point.value(1), 1., 1e-9);
            }
            // At least three edges, so the seam is a meshed curve rather than a single segment.
            EXPECT_GE(line.mesh().nb_edges(), 3u);
        }
    }
    EXPECT_EQ(nb_circles, 2u);
    EXPECT_EQ(nb_seams, 1u);

    // The holed faces: four box edges and a circle.
    index_t nb_holed{0};
    for (const auto& surface : brep.surfaces()) {
        // Five boundary lines means four box edges plus one circle; every other non-cylinder face
        // has just its four edges.
        if (brep.nb_boundaries(surface.id()) == 5) {
            ++nb_holed;
        } else if (&surface != cylinder) {
            EXPECT_EQ(brep.nb_boundaries(surface.id()), 4u);
        }
    }
    EXPECT_EQ(nb_holed, 2u);
    // Six box faces plus the cylinder's wall.
    EXPECT_EQ(brep.nb_boundaries(brep.blocks()[0].id()), 7u);
}

TEST(GmshInputTest, TwoBoxesShareOneSurface) {
    const auto brep = load_brep_msh(sample("two_boxes.msh"));
    // Blocks take their physical names, here left and right.
    const auto& left = named(brep.blocks(), "left");
    const auto& right = named(brep.blocks(), "right");
    EXPECT_EQ(brep.nb_boundaries(left.id()), 6u);
    EXPECT_EQ(brep.nb_boundaries(right.id()), 6u);

    std::vector<const Surface3D*> shared;
    for (const auto& surface : brep.surfaces()) {
        // Eleven surfaces in all, six per box with the common face counted once; only that face
        // borders two blocks.
        if (brep.nb_incidences(surface.id()) == 2) {
            shared.push_back(&surface);
        } else {
            EXPECT_EQ(brep.nb_incidences(surface.id()), 1u);
        }
    }
    ASSERT_EQ(shared.size(), 1u);
    const auto& surface = *shared.front();
    EXPECT_TRUE(brep.is_boundary(surface.id(), left.id()));
    EXPECT_TRUE(brep.is_boundary(surface.id(), right.id()));
    const auto& identifier = brep.vertex_identifier();
    for (index_t v = 0; v < surface.mesh().nb_vertices(); ++v) {
        // The shared face lies in the plane x = 1, compared exactly.
        EXPECT_EQ(surface.mesh().point(v).value(0), 1.);
        // Each vertex of the face must map to a unique vertex that also has a vertex in both
        // blocks, which is what makes the two meshes conformal across the face.
        const auto u = brep.unique_vertex({surface.component_id(), v});
        EXPECT_TRUE(identifier.has_component_mesh_vertices(u, left.id()));
        EXPECT_TRUE(identifier.has_component_mesh_vertices(u, right.id()));
    }
    // The four lines around the shared face bound three surfaces each.
    for (const auto& line : brep.boundaries(surface)) {
        // Each such line borders the shared face and one face of each box.
        EXPECT_EQ(brep.nb_incidences(line.id()), 3u) << line.name();
    }
}

TEST(GmshInputTest, WellIsAnInternalLineOfTheBlock) {
    const auto brep = load_brep_msh(sample("well_box.msh"));
    const auto& block = brep.blocks()[0];
    EXPECT_EQ(block.name(), "reservoir");
    // The three well curves carry the one name "well", which they share.
    const auto wells = brep.internal_lines(block);
    ASSERT_EQ(wells.size(), 3u);
    EXPECT_EQ(brep.nb_internals(block.id()), 3u);
    for (const auto& line : wells) {
        EXPECT_EQ(line.name(), "well");
        // Wells border no surface; they lie inside the one block.
        EXPECT_EQ(brep.nb_incidences(line.id()), 0u);
        ASSERT_EQ(brep.embedding_blocks(line).size(), 1u);
        EXPECT_EQ(brep.embedding_blocks(line)[0].id(), block.id());
        EXPECT_EQ(brep.nb_boundaries(line.id()), 2u);
        // Each well vertex has exactly one copy in the block mesh, at the same place, so the wells
        // run along tetrahedron edges.
        for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
            const auto u = brep.unique_vertex({line.component_id(), v});
            ASSERT_NE(u, NO_ID);
            const auto in_block = brep.component_mesh_vertices(u, block.id());
            ASSERT_EQ(in_block.size(), 1u);
            EXPECT_TRUE(block.mesh()
                            .point(in_block[0])
                            .inexact_equal(line.mesh().point(v)));
        }
        // Inside: away from the box's faces.
        for (const auto& point : points_of(line.mesh())) {
            // Strictly inside in z, away from the top and bottom faces.
            EXPECT_GT(point.value(2), 0.1);
            EXPECT_LT(point.value(2), 0.9);
        }
    }
    // The well's ends bound one segment each, its bends two.
    std::multiset<index_t> nb_segments;
    for (const auto& corner : brep.corners()) {
        const auto incidences = brep.incidences(corner);
        // Only the first incident line is checked for the well name; corners of the box have no
        // well among their lines.
        if (incidences.size() > 0 && incidences[0].name() == "well") {
            nb_segments.insert(static_cast<index_t>(incidences.size()));
        }
        // The well's corners bound the well lines, so even inside the block they are not embedded
        // in it.
        EXPECT_EQ(brep.nb_embeddings(corner.id()), 0u) << corner.name();
    }
    // Three segments in a chain have four corners: the two ends bound one segment each, the two
    // bends two.
    EXPECT_EQ(nb_segments, (std::multiset<index_t>{1, 1, 2, 2}));
    for (const auto& surface : brep.surfaces()) {
        // Embedding is kept on the block only; no surface holds anything.
        EXPECT_EQ(brep.nb_internals(surface.id()), 0u);
    }
}

// ---------------------------------------------------------------------------
// OpenCASCADE's spheres and cones: the curves of zero length that Gmsh does
// not mesh, at a pole or an apex, are left out; their points stay corners.

struct DegenerateSampleCase {
    std::string name;
    std::string file;
    /// The curves left out, in file order, each named by one warning.
    std::vector<std::string> degenerate_curves;
    /// Where those curves are: a corner each.
    std::vector<Point<3>> degenerate_points;
    // Expected names of all corners and lines after the degenerate curves are left out.
    std::set<std::string> corners;
    std::set<std::string> lines;
    /// Per surface, its number of boundary lines and the area of the smooth
    /// surface.
    std::vector<std::tuple<std::string, index_t, double>> surfaces;
    /// The volume of the smooth model.
    double volume;
    /// Relative error of the mesh's areas and volume.
    double tolerance;
};
// Prints the parameter by name in gtest output.
void PrintTo(const DegenerateSampleCase& c, std::ostream* os) { *os << c.name; }
class GmshDegenerateCurveTest
    : public ::testing::TestWithParam<DegenerateSampleCase> {};

// The captured warnings must be exactly one per degenerate curve, in file order, with nothing
// else; the remaining model must be conformal and its meshes must stay inside the smooth shape
// within the relative tolerance.
TEST_P(GmshDegenerateCurveTest, IsLeftOutAndTheRestIsAConformalModel) {
    const auto& c = GetParam();
    const auto filename = sample(c.file);
    // Captures warnings during the load only, so they can be compared in full afterwards.
    const LogCapture capture{Logger::Level::warn};
    const auto brep = load_brep_msh(filename);

    std::vector<std::string> warnings;
    for (const auto& curve : c.degenerate_curves) {
        warnings.push_back("[load_brep_msh] Gmsh file " + filename +
                           ": Curve '" + curve +
                           "' is degenerate (no elements, its end points "
                           "coincide): left out of the model");
    }
    // Compared as a whole vector, so any extra warning fails the test as well as a missing one.
    EXPECT_EQ(capture.messages(), warnings);
    EXPECT_EQ(names_of(brep.corners()), c.corners);
    EXPECT_EQ(names_of(brep.lines()), c.lines);
    const auto report = brep_conformity_report(brep);
    EXPECT_TRUE(report.is_conformal())
        << (report.issues.empty() ? "" : report.issues.front());

    // The corner at a pole or an apex bounds the seam that ends there and
    // shares its vertex with the surfaces meeting there and the block.
    for (const auto& point : c.degenerate_points) {
        const Corner3D* found{nullptr};
        // Corners with one vertex within 1e-9 of the point; if several matched, the last would be
        // kept.
        for (const auto& corner : brep.corners()) {
            if (corner.mesh().nb_vertices() == 1 &&
                corner.mesh().point(0).inexact_equal(point, 1e-9)) {
                found = &corner;
            }
        }
        ASSERT_NE(found, nullptr) << point.value(2);
        // The pole or apex corner ends only the seam and is not embedded anywhere.
        EXPECT_EQ(brep.nb_incidences(found->id()), 1u);
        EXPECT_EQ(brep.nb_embeddings(found->id()), 0u);
        const auto u = brep.unique_vertex({found->component_id(), 0});
        const auto& seam = brep.incidences(*found)[0];
        EXPECT_EQ(brep.nb_boundaries(seam.id()), 2u) << seam.name();
        // One vertex in the seam, at least one in the surfaces meeting there, and exactly one in
        // the block: the pole is one shared node, not several copies.
        EXPECT_EQ(brep.component_mesh_vertices(u, seam.id()).size(), 1u);
        EXPECT_GE(
            brep.component_mesh_vertices(u, Surface3D::component_type_static())
                .size(),
            1u);
        EXPECT_EQ(
            brep.component_mesh_vertices(u, Block3D::component_type_static())
                .size(),
            1u);
    }

    // The meshes lie inside the convex smooth model, within the meshing
    // error of it.
    for (const auto& [name, nb_boundaries, area] : c.surfaces) {
        const auto& surface = named(brep.surfaces(), name);
        EXPECT_EQ(brep.nb_boundaries(surface.id()), nb_boundaries) << name;
        EXPECT_EQ(brep.nb_incidences(surface.id()), 1u) << name;
        double mesh_area{0};
        for (index_t p = 0; p < surface.mesh().nb_polygons(); ++p) {
            mesh_area += surface.mesh().polygon_area(p);
        }
        // Strictly less, as the triangles are inscribed in the convex surface.
        EXPECT_LT(mesh_area, area) << name;
        EXPECT_NEAR(mesh_area, area, c.tolerance * area) << name;
    }
    ASSERT_EQ(brep.nb_blocks(), 1u);
    const auto& block = brep.blocks()[0].mesh();
    double volume{0};
    for (index_t t = 0; t < block.nb_polyhedra(); ++t) {
        volume += block.polyhedron_volume(t);
    }
    // Strictly less for the same reason; for the cone of radius 0.5 and height 1 the smooth volume
    // is π·0.5²·1/3 = π/12 and its side area is π·0.5·√1.25.
    EXPECT_LT(volume, c.volume);
    EXPECT_NEAR(volume, c.volume, c.tolerance * c.volume);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, GmshDegenerateCurveTest, ::testing::Values(
    DegenerateSampleCase{"ball", "ball.msh", {"Curve 1", "Curve 3"},
        {Point<3>{{0., 0., 1.}}, Point<3>{{0., 0., -1.}}},
        {"Point 1", "Point 2"}, {"Curve 2"},
        {{"Surface 1", 1, 4 * M_PI}}, 4 * M_PI / 3, 0.05},
    DegenerateSampleCase{"cone", "cone.msh", {"Curve 1"},
        {Point<3>{{0., 0., 1.}}},
        {"Point 1", "Point 2"}, {"Curve 2", "Curve 3"},
        {{"Surface 1", 2, M_PI * 0.5 * std::sqrt(1.25)},
         {"Surface 2", 1, M_PI * 0.25}}, M_PI / 12, 0.05}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(GmshInputTest, PathsThatAreNotReadableFilesAreRefused) {
    // A folder named like a model used to reach the parser as an empty or
    // unreadable stream.
    const std::string folder = "gmsh_input_folder.msh";
    // The folder is created in the working directory and has a .msh name, so both loaders accept
    // the name and must then refuse the path because it is not a regular file.
    std::filesystem::create_directory(folder);
    test::expect_error_start([&] { load_brep_msh(folder); },
                             "[load_brep_msh] Cannot open file " + folder +
                                 ": it is not a regular file");
    // load_brep chooses the Gmsh reader from the name and its messages carry its own scope rather
    // than load_brep_msh's.
    test::expect_error_start([&] { load_brep(folder); },
                             "[load_brep] Cannot open file " + folder);
    // Removed before the next check, which needs a path that does not exist.
    std::filesystem::remove(folder);
    test::expect_error_start([] { load_brep_msh("missing_model.msh"); },
                             "[load_brep_msh] Cannot open file "
                             "missing_model.msh");
}

// A Gmsh model, reached through load_brep, saved in the native format and loaded again must keep
// its component ids, names, boundaries, embeddings and line points unchanged.
TEST(GmshInputTest, LoadBrepDispatchesAndNativeFilesRoundTrip) {
    const auto brep = load_brep(sample("well_box.msh"));
    // Created empty only to own the path and remove it at the end; save_brep writes its own
    // content there.
    const ScratchFile file{"well_box.qn_brep", ""};
    const auto& filename = file.path();
    save_brep(brep, filename);
    const auto copy = load_brep(filename);
    ASSERT_EQ(copy.nb_components(), brep.nb_components());
    EXPECT_EQ(copy.nb_unique_vertices(), brep.nb_unique_vertices());
    EXPECT_TRUE(brep_conformity_report(copy).is_conformal());
    for (index_t l = 0; l < brep.nb_lines(); ++l) {
        const auto& line = brep.lines()[l];
        const auto& other = copy.lines()[l];
        // Lines are compared by index and id, so the native format must keep both order and
        // identifiers.
        EXPECT_EQ(other.id(), line.id());
        EXPECT_EQ(other.name(), line.name());
        EXPECT_EQ(copy.nb_boundaries(other.id()),
                  brep.nb_boundaries(line.id()));
        EXPECT_EQ(copy.nb_embeddings(other.id()),
                  brep.nb_embeddings(line.id()));
        EXPECT_EQ(points_of(other.mesh()), points_of(line.mesh()));
    }
    // The three wells must stay internal to the block after the round trip.
    EXPECT_EQ(copy.internal_lines(copy.blocks()[0]).size(), 3u);
    EXPECT_EQ(copy.blocks()[0].mesh().nb_polyhedra(),
              brep.blocks()[0].mesh().nb_polyhedra());
}

// ---------------------------------------------------------------------------
// Small files written by the tests.

// One tetrahedron: a volume named "rock" bounded by one surface (a facet),
// bounded by one curve (an edge) between two points.
constexpr const char* TETRAHEDRON_MSH = R"($MeshFormat
4.1 0 8
$EndMeshFormat
$PhysicalNames
1
3 7 "rock"
$EndPhysicalNames
$Entities
2 1 1 1
1 0 0 0 0
2 1 0 0 0
1 0 0 0 1 0 0 0 2 1 -2
1 0 0 0 1 1 0 0 1 1
1 0 0 0 1 1 1 1 7 1 1
$EndEntities
$Nodes
4 4 1 4
0 1 0 1
1
0 0 0
0 2 0 1
2
1 0 0
2 1 0 1
3
0 1 0
3 1 0 1
4
0 0 1
$EndNodes
$Elements
5 5 1 5
0 1 15 1
1 1
0 2 15 1
2 2
1 1 1 1
3 1 2
2 1 2 1
4 1 2 3
3 1 4 1
5 1 2 3 4
$EndElements
)";

// The five components are two corners, one curve, one surface and one block; the block takes the
// physical name "rock" while the ungrouped surface takes its entity name.
TEST(GmshInputTest, SmallValidFileGivesItsModel) {
    const ScratchFile file{"tetrahedron.msh", TETRAHEDRON_MSH};
    const auto& filename = file.path();
    const auto brep = load_brep_msh(filename);
    ASSERT_EQ(brep.nb_components(), 5u);
    EXPECT_EQ(brep.blocks()[0].name(), "rock");
    EXPECT_EQ(brep.surfaces()[0].name(), "Surface 1");
    // Four nodes give four unique vertices, each shared by every component that uses it.
    EXPECT_EQ(brep.nb_unique_vertices(), 4u);
    EXPECT_EQ(brep.boundaries(brep.lines()[0]).size(), 2u);
    EXPECT_TRUE(
        brep.is_boundary(brep.surfaces()[0].id(), brep.blocks()[0].id()));
    const auto& edge_line = brep.lines()[0].mesh();
    // The curve's one element runs from node 1 to node 2, so its second vertex is node 2 at (1, 0,
    // 0).
    ASSERT_EQ(edge_line.nb_edges(), 1u);
    EXPECT_TRUE(edge_line.point(edge_line.edge_vertices(0)[1])
                    .inexact_equal(Point<3>{{1., 0., 0.}}));
}

// Two tetrahedra on either side of a triangle. The triangle's surface bounds
// no volume: it lies inside the volume. Curve 1 bounds it, so it is not
// inside anything; curve 2 (from node 3 to node 4) bounds nothing and lies
// inside the volume; point 3 lies inside the surface, point 4 inside the
// volume.
constexpr const char* EMBEDDED_MSH = R"($MeshFormat
4.1 0 8
$EndMeshFormat
$Entities
4 2 1 1
1 0 0 0 0
2 1 0 0 0
3 0 1 0 0
4 0 0 1 0
1 0 0 0 1 0 0 0 2 1 -2
2 0 0 0 0 1 1 0 0
1 0 0 0 1 1 0 0 1 1
1 0 0 -1 1 1 1 0 0
$EndEntities
$Nodes
5 5 1 5
0 1 0 1
1
0 0 0
0 2 0 1
2
1 0 0
0 3 0 1
3
0 1 0
0 4 0 1
4
0 0 1
3 1 0 1
5
0.2 0.2 -1
$EndNodes
$Elements
8 9 1 9
0 1 15 1
1 1
0 2 15 1
2 2
0 3 15 1
3 3
0 4 15 1
4 4
1 1 1 1
5 1 2
1 2 1 1
6 3 4
2 1 2 1
7 1 2 3
3 1 4 2
8 1 2 3 4
9 1 3 2 5
$EndElements
)";

// Every entity not on a boundary must be embedded in the lowest-dimensional entity containing it:
// Point 3 in the surface, Point 4, Curve 2 and the surface in the block, while Curve 1 and Point 1
// bound something and are embedded nowhere.
TEST(GmshInputTest, EmbeddedEntitiesLieInsideTheirLowestContainer) {
    const ScratchFile file{"embedded.msh", EMBEDDED_MSH};
    const auto& filename = file.path();
    const auto brep = load_brep_msh(filename);
    const auto& block = brep.blocks()[0];
    const auto& surface = brep.surfaces()[0];
    EXPECT_EQ(names_of(brep.internal_surfaces(block)),
              std::set<std::string>{"Surface 1"});
    EXPECT_EQ(names_of(brep.internal_lines(block)),
              std::set<std::string>{"Curve 2"});
    EXPECT_EQ(names_of(brep.internal_corners(block)),
              std::set<std::string>{"Point 4"});
    EXPECT_EQ(names_of(brep.internal_corners(surface)),
              std::set<std::string>{"Point 3"});
    EXPECT_EQ(brep.internal_lines(surface).size(), 0u);
    EXPECT_EQ(brep.nb_embeddings(brep.lines()[0].id()), 0u);
    EXPECT_EQ(brep.nb_embeddings(brep.corners()[0].id()), 0u);
    // The surface is internal to the block, so the block has no boundary at all.
    EXPECT_EQ(brep.nb_boundaries(block.id()), 0u);
    EXPECT_TRUE(brep_conformity_report(brep).is_conformal());
}

// A unit hexahedron whose bottom and front faces are quadrangle surfaces.
constexpr const char* HEXAHEDRON_MSH = R"($MeshFormat
4.1 0 8
$EndMeshFormat
$Entities
0 0 2 1
1 0 0 0 1 1 0 0 0
2 0 0 0 1 0 1 0 0
1 0 0 0 1 1 1 0 2 1 2
$EndEntities
$Nodes
1 8 1 8
3 1 0 8
1
2
3
4
5
6
7
8
0 0 0
1 0 0
1 1 0
0 1 0
0 0 1
1 0 1
1 1 1
0 1 1
$EndNodes
$Elements
3 3 1 3
2 1 3 1
1 1 4 3 2
2 2 3 1
2 1 2 6 5
3 1 5 1
3 1 2 3 4 5 6 7 8
$EndElements
)";

// In Gmsh's element types, type 3 is the 4-node quadrangle and type 5 the 8-node hexahedron; any
// of them must switch a mesh to the polygonal or hybrid kind instead of the triangulated or
// tetrahedral one.
TEST(GmshInputTest, QuadranglesAndHexahedraGivePolygonalAndHybridMeshes) {
    const ScratchFile file{"hexahedron.msh", HEXAHEDRON_MSH};
    const auto& filename = file.path();
    const auto brep = load_brep_msh(filename);
    const auto& block = brep.blocks()[0];
    EXPECT_EQ(block.mesh_type(), HybridSolid3D::type_name_static());
    ASSERT_EQ(block.mesh().nb_polyhedra(), 1u);
    // The file has no points or curves, so only surfaces and the block are checked.
    EXPECT_EQ(block.mesh().polyhedron_type(0), PolyhedronType::hexahedron);
    for (const auto& surface : brep.surfaces()) {
        EXPECT_EQ(surface.mesh_type(), PolygonalSurface3D::type_name_static());
        ASSERT_EQ(surface.mesh().nb_polygons(), 1u);
        EXPECT_EQ(surface.mesh().nb_polygon_vertices(0), 4u);
    }
    // Both quadrangles are facets of the hexahedron.
    EXPECT_TRUE(brep_conformity_report(brep).is_conformal());
}

// A new node 5 at (0.5, 0.5, -1) is added on the surface and the triangle 1 2 3 becomes 1 2 5,
// which is no facet of the tetrahedron 1 2 3 4; the loader must refuse the model and name the
// surface.
TEST(GmshInputTest, NonConformalMeshIsRefused) {
    // The surface's triangle is not a facet of the tetrahedron.
    std::string content{TETRAHEDRON_MSH};
    // Each replace touches the first occurrence of an 8-character text, replaced by text of the
    // same length.
    content.replace(content.find("4 1 2 3\n"), 8, "4 1 2 5\n");
    // The nodes header goes from four nodes and tags 1 to 4 to five nodes and tags 1 to 5, and
    // five node blocks.
    content.replace(content.find("4 4 1 4\n"), 8, "5 5 1 5\n");
    // Adds a node block on surface 1 holding node 5.
    content.replace(content.find("$EndNodes"), 9,
                    "2 1 0 1\n5\n0.5 0.5 -1\n$EndNodes");
    const ScratchFile file{"non_conformal.msh", content};
    const auto& filename = file.path();
    test::expect_error_start([&] { load_brep_msh(filename); },
                             "[load_brep_msh] The model of Gmsh file " +
                                 filename + " is not conformal: Surface");
}

/// TETRAHEDRON_MSH with each (original, replacement) made once.
using Edits = std::vector<std::pair<std::string, std::string>>;
// Edits apply in order, each to the first occurrence in the text as already edited, so a later
// edit sees the result of earlier ones; a missing original fails the test, but the remaining edits
// still apply.
std::string edited_tetrahedron(const Edits& edits) {
    std::string content{TETRAHEDRON_MSH};
    for (const auto& [original, replacement] : edits) {
        const auto at = content.find(original);
        EXPECT_NE(at, std::string::npos) << original;
        if (at != std::string::npos) {
            content.replace(at, original.size(), replacement);
        }
    }
    return content;
}

// Concatenates in order, so the base edits come before the case's own.
Edits operator+(Edits edits, const Edits& more) {
    edits.insert(edits.end(), more.begin(), more.end());
    return edits;
}

// Curve 1 of TETRAHEDRON_MSH without its element, and its entity line.
const Edits WITHOUT_CURVE_ELEMENT{{"5 5 1 5\n", "4 4 1 5\n"},
                                  {"1 1 1 1\n3 1 2\n", ""}};
// The entity line of curve 1: its bounding box from (0, 0, 0) to (1, 0, 0), no physical group, and
// bounding points 1 and -2.
const std::string CURVE_LINE{"1 0 0 0 1 0 0 0 2 1 -2\n"};

struct CurveWithoutElementsCase {
    std::string name;
    Edits edits;
    /// Whether the curve is left out; otherwise the model is refused.
    bool is_degenerate;
};
void PrintTo(const CurveWithoutElementsCase& c, std::ostream* os) {
    *os << c.name;
}
class GmshCurveWithoutElementsTest
    : public ::testing::TestWithParam<CurveWithoutElementsCase> {};

// With curve 1's element removed, the curve is left out only when both its box is tiny and its end
// points coincide: open_curve, closed_curve and small_box_between_distant_points miss one
// condition each and are refused, while the two small-box cases with coinciding ends are kept out
// with one warning.
TEST_P(GmshCurveWithoutElementsTest, IsLeftOutOnlyWhenDegenerate) {
    const auto& c = GetParam();
    const ScratchFile file{"curve.msh",
                           edited_tetrahedron(WITHOUT_CURVE_ELEMENT + c.edits)};
    const auto& filename = file.path();
    const LogCapture capture{Logger::Level::warn};
    // Only the start of the warning is fixed; what follows in the message is not checked here.
    const auto degenerate_warning = "[load_brep_msh] Gmsh file " + filename +
                                    ": Curve 'Curve 1' is degenerate";
    // Non-degenerate curves leave Point 1 unmeshed by any line, so the model is refused on that
    // corner, and no degenerate warning may have been logged.
    if (!c.is_degenerate) {
        test::expect_error_start([&] { load_brep_msh(filename); },
                                 "[load_brep_msh] The model of Gmsh file " +
                                     filename +
                                     " is not conformal: Corner 'Point 1'");
        EXPECT_FALSE(capture.has_line_starting_with(Logger::Level::warn,
                                                    degenerate_warning));
        return;
    }
    const auto brep = load_brep_msh(filename);
    const auto messages = capture.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const std::string& message) {
                                // rfind from position 0 matches only at the start, so this counts
                                // warnings starting with the prefix; exactly one is allowed.
                                return message.rfind(degenerate_warning, 0) ==
                                       0;
                            }),
              1);
    EXPECT_EQ(brep.nb_lines(), 0u);
    ASSERT_EQ(brep.nb_surfaces(), 1u);
    const auto& surface = brep.surfaces()[0];
    // With its only curve gone, the surface has no boundary lines.
    EXPECT_EQ(brep.nb_boundaries(surface.id()), 0u);
    // The points it joined bound nothing now: they lie in the surface.
    EXPECT_EQ(names_of(brep.internal_corners(surface)),
              (std::set<std::string>{"Point 1", "Point 2"}));
    // The block's tetrahedron is untouched by dropping the curve.
    EXPECT_EQ(brep.blocks()[0].mesh().nb_polyhedra(), 1u);
    EXPECT_TRUE(brep_conformity_report(brep).is_conformal());
}

// The curve's box as OpenCASCADE writes it for a degenerate edge at point 1:
// the point, widened by its tolerance.
// clang-format off
INSTANTIATE_TEST_SUITE_P(, GmshCurveWithoutElementsTest, ::testing::Values(
    CurveWithoutElementsCase{"open_curve", {}, false},
    CurveWithoutElementsCase{"closed_curve",
        {{CURVE_LINE, "1 0 0 0 1 0 0 0 2 1 -1\n"}}, false},
    CurveWithoutElementsCase{"small_box_between_distant_points",
        {{CURVE_LINE, "1 -1e-07 -1e-07 -1e-07 1e-07 1e-07 1e-07 0 2 1 -2\n"}}, false},
    CurveWithoutElementsCase{"small_box_at_one_point",
        {{CURVE_LINE, "1 -1e-07 -1e-07 -1e-07 1e-07 1e-07 1e-07 0 2 1 -1\n"}}, true},
    CurveWithoutElementsCase{"small_box_between_coinciding_points",
        {{"2 1 1 1\n", "3 1 1 1\n"},
         {"2 1 0 0 0\n", "2 1 0 0 0\n3 1e-09 0 0 0\n"},
         {CURVE_LINE, "1 -1e-07 -1e-07 -1e-07 1e-07 1e-07 1e-07 0 2 1 -3\n"}}, true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// Point 1 of TETRAHEDRON_MSH without its element.
const Edits WITHOUT_POINT_ELEMENT{{"5 5 1 5\n", "4 4 1 5\n"},
                                  {"0 1 15 1\n1 1\n", ""}};

struct SaveAllAdviceCase {
    std::string name;
    Edits edits;
    // Whether the warning ends with the advice to save with -save_all.
    bool is_advised;
};
void PrintTo(const SaveAllAdviceCase& c, std::ostream* os) { *os << c.name; }
class GmshSaveAllAdviceTest
    : public ::testing::TestWithParam<SaveAllAdviceCase> {};

// With point 1's element removed, its corner has no vertex and one warning names it; the -save_all
// advice is added only when the file has physical groups and the empty entity belongs to none, so
// file_without_groups (groups and the volume's tag removed) and entity_in_a_group (point 1 given
// tag 3) get the warning alone.
TEST_P(GmshSaveAllAdviceTest, ComesOnlyWhenItWouldHelp) {
    const auto& c = GetParam();
    const ScratchFile file{"empty_point.msh",
                           edited_tetrahedron(WITHOUT_POINT_ELEMENT + c.edits)};
    const auto& filename = file.path();
    const LogCapture capture{Logger::Level::warn};
    const auto brep = load_brep_msh(filename);
    // The entity is kept as a corner with an empty mesh, not left out.
    EXPECT_EQ(brep.corners()[0].mesh().nb_vertices(), 0u);
    const std::string advice{
        "; the file has physical groups, and Gmsh saves only their elements "
        "unless the mesh is saved with -save_all"};
    // Exact comparison: the entity count is the five of TETRAHEDRON_MSH, and no other warning may
    // appear.
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{
                  "[load_brep_msh] Gmsh file " + filename +
                  ": 1 of its 5 entities have no elements (Point 1)" +
                  (c.is_advised ? advice : "")});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, GmshSaveAllAdviceTest, ::testing::Values(
    // The volume is in a physical group, the point in none.
    SaveAllAdviceCase{"entity_outside_the_groups", {}, true},
    SaveAllAdviceCase{"file_without_groups",
        {{"$PhysicalNames\n1\n3 7 \"rock\"\n$EndPhysicalNames\n", ""},
         {"1 0 0 0 1 1 1 1 7 1 1\n", "1 0 0 0 1 1 1 0 1 1\n"}}, false},
    SaveAllAdviceCase{"entity_in_a_group",
        {{"2 1 1 1\n1 0 0 0 0\n", "2 1 1 1\n1 0 0 0 1 3\n"}}, false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

struct MalformedCase {
    std::string name;
    /// Text of TETRAHEDRON_MSH and what replaces it.
    std::string original;
    // Replaces the first occurrence of original; an empty replacement cuts the text out.
    std::string replacement;
    /// The message after "[load_brep_msh] Invalid Gmsh file <file>, ".
    std::string message;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
class GmshMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

// Each case edits one text of TETRAHEDRON_MSH and the error must name the line where the reader
// stops; the "too_many" cases stop their expected text at "more than the", leaving out the figures
// that follow.
TEST_P(GmshMalformedTest, IsRefusedWithItsLine) {
    const auto& c = GetParam();
    std::string content{TETRAHEDRON_MSH};
    const auto at = content.find(c.original);
    // Asserted so that a case whose original text is absent fails instead of loading the unchanged
    // valid file.
    ASSERT_NE(at, std::string::npos) << c.original;
    content.replace(at, c.original.size(), c.replacement);
    const ScratchFile file{"malformed.msh", content};
    const auto& filename = file.path();
    test::expect_error_start(
        [&] { load_brep_msh(filename); },
        "[load_brep_msh] Invalid Gmsh file " + filename + ", " + c.message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, GmshMalformedTest, ::testing::Values(
    MalformedCase{"not_gmsh", "$MeshFormat\n4.1 0 8\n", "solid\n",
        "line 1: the file does not start with $MeshFormat"},
    MalformedCase{"version_2_2", "4.1 0 8", "2.2 0 8",
        "line 2: MSH version 2.2 is not supported: this reader takes version 4.1"},
    MalformedCase{"version_4_0", "4.1 0 8", "4 0 8",
        "line 2: MSH version 4 is not supported"},
    MalformedCase{"binary_with_4_byte_sizes", "4.1 0 8", "4.1 1 4",
        "line 2: binary files with 4-byte sizes are not supported"},
    MalformedCase{"partitioned", "$PhysicalNames",
        "$PartitionedEntities\n0\n$EndPartitionedEntities\n$PhysicalNames",
        "line 4: partitioned meshes are not supported"},
    MalformedCase{"truncated_in_nodes",
        "0 0 1\n$EndNodes\n$Elements\n5 5 1 5\n0 1 15 1\n1 1\n0 2 15 1\n2 2\n"
        "1 1 1 1\n3 1 2\n2 1 2 1\n4 1 2 3\n3 1 4 1\n5 1 2 3 4\n$EndElements\n", "",
        "line 29: unexpected end of file: expected a node coordinate in the $Nodes section"},
    MalformedCase{"truncated_in_elements", "5 1 2 3 4\n$EndElements\n", "",
        "line 41: 1 elements announced, more than the 1 bytes left in the file can hold"},
    MalformedCase{"truncated_after_nodes",
        "$Elements\n5 5 1 5\n0 1 15 1\n1 1\n0 2 15 1\n2 2\n1 1 1 1\n3 1 2\n"
        "2 1 2 1\n4 1 2 3\n3 1 4 1\n5 1 2 3 4\n$EndElements\n", "",
        "line 31: the file has no $Elements section"},
    MalformedCase{"truncated_in_a_line", "$EndEntities", "$EndEnt",
        "line 15: expected $EndEntities, found '$EndEnt'"},
    MalformedCase{"missing_node", "5 1 2 3 4", "5 1 2 3 9",
        "line 42: element 5 uses node 9, which the $Nodes section does not define"},
    MalformedCase{"repeated_node", "5 1 2 3 4", "5 1 2 3 3",
        "line 42: element 5 uses node 3 twice"},
    MalformedCase{"second_order_tetrahedron", "3 1 4 1", "3 1 11 1",
        "line 41: element type 11 (10-node second-order tetrahedron) is not supported"},
    MalformedCase{"unknown_element_type", "3 1 4 1", "3 1 99 1",
        "line 41: element type 99 is not supported"},
    MalformedCase{"triangle_on_a_curve", "2 1 2 1", "1 1 2 1",
        "line 39: elements of type 2 (3-node triangle) cannot lie on curve 1"},
    MalformedCase{"block_on_unknown_entity", "3 1 4 1", "3 2 4 1",
        "line 41: the block is classified on volume 2, which the $Entities section does not define"},
    MalformedCase{"unknown_bounding_point", "2 1 -2", "2 1 -3",
        "line 12: curve 1 is bounded by point -3, which the $Entities section does not define"},
    MalformedCase{"too_many_entities", "2 1 1 1", "2 1 1 999999999999",
        "line 9: 999999999999 volumes announced, more than the"},
    MalformedCase{"too_many_names", "$PhysicalNames\n1\n", "$PhysicalNames\n99999\n",
        "line 5: 99999 physical names announced, more than the"},
    MalformedCase{"too_many_nodes", "4 4 1 4", "4 4000000000 1 4000000000",
        "line 17: 4000000000 nodes announced, more than the"},
    MalformedCase{"too_many_elements", "5 5 1 5", "5 5000000000 1 5",
        "line 32: 5000000000 elements announced, more than the"},
    MalformedCase{"fewer_nodes_than_announced", "4 4 1 4", "4 5 1 5",
        "line 29: the node blocks hold 4 nodes, the $Nodes header announced 5"},
    MalformedCase{"more_elements_than_announced", "5 1 2 3 4\n", "5 1 2 3 4 6\n",
        "line 42: expected $EndElements, found '6'"},
    MalformedCase{"node_tag_twice", "3 1 0 1\n4\n", "3 1 0 1\n3\n",
        "line 28: node tag 3 is given twice"},
    MalformedCase{"node_tag_out_of_range", "3 1 0 1\n4\n", "3 1 0 1\n7\n",
        "line 28: node tag 7 is outside the range [1, 4] of the $Nodes header"},
    MalformedCase{"not_a_number", "0 0 1\n$EndNodes", "0 0 x\n$EndNodes",
        "line 29: expected a node coordinate, found 'x'"},
    MalformedCase{"infinite_coordinate", "0 0 1\n$EndNodes", "0 0 inf\n$EndNodes",
        "line 29: expected a node coordinate, found a value that is not finite"},
    MalformedCase{"elements_before_nodes", "$Nodes", "$Elements\n0 0 0 0\n$EndElements\n$Nodes",
        "line 16: the $Elements section comes before the $Nodes section"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(GmshInputTest, BinaryDamageIsReportedWithItsByte) {
    // The binary sample, read byte for byte.
    const auto content = read_file(sample("unit_cube_binary.msh"));
    // Guards against a missing sample, which would read as empty and make every following check
    // meaningless.
    ASSERT_FALSE(content.empty());

    // Cut in half, the binary file must be refused with a byte offset rather than a line number.
    const ScratchFile truncated_file{"truncated.msh",
                                     content.substr(0, content.size() / 2)};
    const auto& truncated = truncated_file.path();
    test::expect_error_start(
        [&] { load_brep_msh(truncated); },
        "[load_brep_msh] Invalid Gmsh file " + truncated + ", byte ");

    // The node count, right after the node block count.
    auto huge = content;
    // Seven characters skip "$Nodes\n", reaching the first size of the section.
    const auto nodes = huge.find("$Nodes\n") + 7;
    // Skips the 8-byte block count and overwrites the 8-byte node count with 0x7f bytes; since all
    // eight bytes are equal, byte order does not matter and the count reads 0x7F7F7F7F7F7F7F7F =
    // 9187201950435737471.
    huge.replace(nodes + 8, 8, std::string(8, '\x7f'));
    const ScratchFile damaged_file{"huge.msh", huge};
    const auto& damaged = damaged_file.path();
    // The reported byte is the zero-based offset where the node count starts.
    test::expect_error_start([&] { load_brep_msh(damaged); },
                             "[load_brep_msh] Invalid Gmsh file " + damaged +
                                 ", byte " + std::to_string(nodes + 8) +
                                 ": 9187201950435737471 nodes announced");
}

// Whatever the place where a file is cut, loading either gives the model
// (only the final end of line is missing) or refuses the file cleanly.
TEST(GmshInputTest, EveryTruncationIsRefusedCleanly) {
    // Loads every prefix of the content from size 0 upward in the given step; success is allowed
    // only when at most the last byte is missing, and a refusal must be an OpenQuarnException
    // starting with the invalid-file prefix, so other exceptions escape and fail the test.
    const auto check = [](const std::string& content, size_t step) {
        for (size_t size = 0; size < content.size(); size += step) {
            // Size 0 writes an empty file, which must be refused as an invalid Gmsh file, not as
            // one that cannot be opened.
            const ScratchFile file{"cut.msh", content.substr(0, size)};
            try {
                load_brep_msh(file.path());
                EXPECT_GE(size + 1, content.size()) << size;
            } catch (const OpenQuarnException& error) {
                EXPECT_EQ(
                    std::string{error.what()}.rfind(
                        "[load_brep_msh] Invalid Gmsh file " + file.path(), 0),
                    0u)
                    << error.what();
            }
        }
    };
    // Every cut of the small text file is tried.
    check(TETRAHEDRON_MSH, 1);
    // Only every 61st cut of the binary sample, to keep the number of loads down.
    check(read_file(sample("unit_cube_binary.msh")), 61);
}

// Errors keep the scope of the function called: load_brep_msh for a missing file, load_brep for a
// bad file it dispatches to the Gmsh reader, with the same line detail.
TEST(GmshInputTest, MissingFileAndDispatchNameTheirScope) {
    test::expect_error_start(
        [] { load_brep_msh("no_such_model.msh"); },
        "[load_brep_msh] Cannot open file no_such_model.msh");
    std::string content{TETRAHEDRON_MSH};
    // Swaps the version in the format line, the same edit as in version_2_2, to check that the
    // message survives dispatch.
    content.replace(content.find("4.1 0 8"), 7, "2.2 0 8");
    const ScratchFile file{"version.msh", content};
    const auto& filename = file.path();
    test::expect_error_start([&] { load_brep(filename); },
                             "[load_brep] Invalid Gmsh file " + filename +
                                 ", line 2: MSH version 2.2 is not supported");
}

}  // namespace
}  // namespace quarn
