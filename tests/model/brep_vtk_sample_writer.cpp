// SPDX-License-Identifier: MIT
// Writes the two-cube model, with a named block and a vertex attribute, as a
// VTK multiblock into the directory given on the command line;
// check_brep_vtk_with_meshio.py reads the pieces back with meshio.
#include <iostream>
#include <string>

#include <quarn/model/io/brep_output.hpp>

#include "model/helpers.hpp"

int main(int argc, char** argv) {
    using namespace quarn;
    if (argc != 2) {
        std::cerr << "usage: brep_vtk_sample_writer <output directory>\n";
        return 2;
    }
    auto model = test::box_model(2);
    BRepBuilder builder{model.brep};
    builder.set_block_name(model.blocks[1], "east");
    const auto& mesh = model.brep.block(model.blocks[1]).mesh();
    auto height =
        mesh.vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("height", 0.);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        height->set_value(v, mesh.point(v).value(2));
    }
    save_brep(model.brep, std::string{argv[1]} + "/model.vtm");
    return 0;
}
