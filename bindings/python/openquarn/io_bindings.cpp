// SPDX-License-Identifier: MIT
// Files of the base library: native formats, VTK, and point sets from CSV;
// each save and load picks the format from the file's extension.
#include <pybind11/stl.h>

#include <quarn/mesh/io/grid_vtk_output.hpp>
#include <quarn/mesh/io/mesh_input.hpp>
#include <quarn/mesh/io/mesh_output.hpp>

#include "openquarn_bindings.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

// The library takes file names as absl::string_view, which Python strings
// do not convert to: these wrappers take a std::string.
template <typename Result>
auto loader(Result (*load)(absl::string_view)) {
    // Captures the library function pointer. The std::string taken from Python converts implicitly
    // to absl::string_view when load is called.
    return [load](const std::string& filename) { return load(filename); };
}

// Like loader, but for functions that write an object to a file.
template <typename Object>
auto saver(void (*save)(const Object&, absl::string_view)) {
    // The object is taken by const reference, so pybind11 passes the C++ object held by the Python
    // argument.
    return [save](const Object& object, const std::string& filename) {
        save(object, filename);
    };
}

}  // namespace

// Registers the loaders and savers as module functions. Each loader is bound to one concrete type,
// so the name chosen by the script fixes the returned type.
void bind_files(py::module_& module) {
    // Loaders: one per type and dimension, since the file alone does not
    // say which Python type the caller wants.
    module.def("load_point_set2d", loader(&load_point_set<2>),
               py::arg("filename"),
               "A 2D point set from a native, CSV or VTK PolyData file.");
    // Binds the 3D point set loader; the format is chosen from the file's extension.
    module.def("load_point_set3d", loader(&load_point_set<3>),
               py::arg("filename"),
               "A 3D point set from a native, CSV or VTK PolyData file.");
    // Binds only the 3D edged curve loader.
    module.def("load_edged_curve3d", loader(&load_edged_curve<3>),
               py::arg("filename"),
               "A 3D edged curve from its native file (qn_edc3d).");
    module.def("load_triangulated_surface2d",
               loader(&load_triangulated_surface<2>), py::arg("filename"),
               "A 2D triangulated surface from its native file (qn_tsf2d).");
    module.def("load_triangulated_surface3d",
               loader(&load_triangulated_surface<3>), py::arg("filename"),
               "A 3D triangulated surface from its native file (qn_tsf3d).");
    module.def("load_polygonal_surface3d", loader(&load_polygonal_surface<3>),
               py::arg("filename"),
               "A 3D polygonal surface from its native file (qn_psf3d).");
    module.def("load_tetrahedral_solid3d", loader(&load_tetrahedral_solid<3>),
               py::arg("filename"),
               "A tetrahedral solid from its native file (qn_tso3d).");
    module.def("load_hybrid_solid3d", loader(&load_hybrid_solid<3>),
               py::arg("filename"),
               "A hybrid solid from its native file (qn_hso3d).");
    // Binds the loaders for native grid files, one per dimension.
    module.def("load_light_regular_grid2d", loader(&load_light_regular_grid<2>),
               py::arg("filename"),
               "A 2D grid and its attributes from its native file "
               "(qn_lrgd2d).");
    module.def("load_light_regular_grid3d", loader(&load_light_regular_grid<3>),
               py::arg("filename"),
               "A 3D grid and its attributes from its native file "
               "(qn_lrgd3d).");

    // Savers: overloaded on the object's type.
    module.def("save_point_set", saver(&save_point_set<2>), py::arg("mesh"),
               py::arg("filename"),
               "Writes a 2D point set to its native file (qn_pts2d) or to VTK "
               "(.vtp, .vtu), after the extension.");
    // Same Python name as the 2D overload above. pybind11 tries overloads in registration order,
    // so a 3D point set fails the 2D conversion and lands here. An object matching neither
    // overload raises TypeError.
    module.def("save_point_set", saver(&save_point_set<3>), py::arg("mesh"),
               py::arg("filename"),
               "Writes a 3D point set to its native file (qn_pts3d) or to VTK "
               "(.vtp, .vtu), after the extension.");
    // Binds only the 3D edged curve saver.
    module.def("save_edged_curve", saver(&save_edged_curve<3>), py::arg("mesh"),
               py::arg("filename"),
               "Writes a 3D edged curve to its native file (qn_edc3d) or to "
               "VTK (.vtp, .vtu).");
    // save_triangulated_surface is overloaded on dimension the same way as save_point_set.
    module.def("save_triangulated_surface",
               saver(&save_triangulated_surface<2>), py::arg("mesh"),
               py::arg("filename"),
               "Writes a 2D triangulated surface to its native file "
               "(qn_tsf2d) or to VTK (.vtp, .vtu).");
    module.def("save_triangulated_surface",
               saver(&save_triangulated_surface<3>), py::arg("mesh"),
               py::arg("filename"),
               "Writes a 3D triangulated surface to its native file "
               "(qn_tsf3d) or to VTK (.vtp, .vtu).");
    module.def("save_polygonal_surface", saver(&save_polygonal_surface<3>),
               py::arg("mesh"), py::arg("filename"),
               "Writes a 3D polygonal surface to its native file (qn_psf3d) "
               "or to VTK (.vtp, .vtu).");
    module.def("save_tetrahedral_solid", saver(&save_tetrahedral_solid<3>),
               py::arg("mesh"), py::arg("filename"),
               "Writes a tetrahedral solid to its native file (qn_tso3d) or "
               "to VTK (.vtu).");
    module.def("save_hybrid_solid", saver(&save_hybrid_solid<3>),
               py::arg("mesh"), py::arg("filename"),
               "Writes a hybrid solid to its native file (qn_hso3d) or to "
               "VTK (.vtu).");
    // save_light_regular_grid is overloaded on the grid's dimension.
    module.def("save_light_regular_grid", saver(&save_light_regular_grid<2>),
               py::arg("grid"), py::arg("filename"),
               "Native file (qn_lrgd2d) of the grid and its attributes.");
    module.def("save_light_regular_grid", saver(&save_light_regular_grid<3>),
               py::arg("grid"), py::arg("filename"),
               "Native file (qn_lrgd3d) of the grid and its attributes.");
    // Written as a lambda with the dimension given explicitly. The std::string filename converts
    // to the library's string_view, as in saver.
    module.def(
        "save_grid_vtk",
        [](const LightRegularGrid<2>& grid, const std::string& filename) {
            save_grid_vtk<2>(grid, filename);
        },
        py::arg("grid"), py::arg("filename"),
        "The grid and its numeric attributes as a VTK .vtu file.");
    // Same Python name as the 2D overload; a 3D grid fails the 2D conversion and is dispatched
    // here.
    module.def(
        "save_grid_vtk",
        [](const LightRegularGrid<3>& grid, const std::string& filename) {
            save_grid_vtk<3>(grid, filename);
        },
        py::arg("grid"), py::arg("filename"),
        "The grid and its numeric attributes as a VTK .vtu file.");
}

}  // namespace python
}  // namespace quarn
