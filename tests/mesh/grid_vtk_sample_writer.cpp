// SPDX-License-Identifier: MIT
// Writes the 2D and 3D sample grids that check_grid_vtk_with_meshio.py reads
// back with meshio. Usage: grid_vtk_sample_writer <output directory>
#include <cstdio>
#include <filesystem>
#include <string>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/mesh/io/grid_vtk_output.hpp>
#include <quarn/mesh/light_regular_grid.hpp>
#include <quarn/mesh/mesh_library.hpp>

namespace {

// Vertex attributes: "height" = x + 2 y + 3 z (world coordinates),
// "vertex_id" = index, "negative_id" = -index, "even" = index is even, an
// escaped name equal to "height", and a Point attribute that is not
// exported. Cell attributes: "cell_id" = index, "center_x" = barycenter x,
// "odd" = index is odd.
template <quarn::index_t dimension>
void fill_attributes(const quarn::Grid<dimension>& grid) {
    auto& vertices = grid.grid_vertex_attribute_manager();
    auto height =
        vertices.template find_or_create_attribute<quarn::VariableAttribute,
                                                   double>("height", 0.);
    auto escaped =
        vertices.template find_or_create_attribute<quarn::VariableAttribute,
                                                   double>("a<b & \"c\"", 0.);
    auto vertex_id =
        vertices.template find_or_create_attribute<quarn::VariableAttribute,
                                                   quarn::index_t>("vertex_id",
                                                                   0);
    auto negative_id =
        vertices
            .template find_or_create_attribute<quarn::VariableAttribute, int>(
                "negative_id", 0);
    auto even =
        vertices
            .template find_or_create_attribute<quarn::VariableAttribute, bool>(
                "even", false);
    vertices.template find_or_create_attribute<quarn::VariableAttribute,
                                               quarn::Point<dimension>>(
        "position", quarn::Point<dimension>{});
    for (quarn::index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
        const auto point = grid.grid_point(grid.vertex_indices(v));
        double value{0.};
        for (quarn::local_index_t axis = 0; axis < dimension; ++axis) {
            value += (axis + 1.) * point.value(axis);
        }
        height->set_value(v, value);
        escaped->set_value(v, value);
        vertex_id->set_value(v, v);
        negative_id->set_value(v, -static_cast<int>(v));
        even->set_value(v, v % 2 == 0);
    }
    auto& cells = grid.cell_attribute_manager();
    auto cell_id =
        cells.template find_or_create_attribute<quarn::VariableAttribute, int>(
            "cell_id", 0);
    auto center_x =
        cells.template find_or_create_attribute<quarn::VariableAttribute,
                                                double>("center_x", 0.);
    auto odd =
        cells.template find_or_create_attribute<quarn::VariableAttribute, bool>(
            "odd", false);
    for (quarn::index_t c = 0; c < grid.nb_cells(); ++c) {
        cell_id->set_value(c, static_cast<int>(c));
        center_x->set_value(
            c, grid.cell_barycenter(grid.cell_indices(c)).value(0));
        odd->set_value(c, c % 2 == 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    quarn::OpenQuarnMeshLibrary::initialize();
    const std::string directory{argv[1]};
    std::filesystem::create_directories(directory);
    // Origins off zero and lengths that differ per axis, so that a swapped
    // axis or a wrong stride shows in the coordinates.
    const quarn::LightRegularGrid2D grid2d{
        quarn::Point2D{{1., -2.}}, {3, 2}, {0.5, 2.}};
    fill_attributes(grid2d);
    quarn::save_grid_vtk(grid2d, directory + "/grid_vtk_output_2d.vtu");
    const quarn::LightRegularGrid3D grid3d{
        quarn::Point3D{{1., -2., 0.5}}, {2, 3, 4}, {0.5, 2., 1.5}};
    fill_attributes(grid3d);
    quarn::save_grid_vtk(grid3d, directory + "/grid_vtk_output_3d.vtu");
    return 0;
}
