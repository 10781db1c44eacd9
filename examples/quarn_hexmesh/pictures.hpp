// SPDX-License-Identifier: MIT
// The mesher's pictures: the histogram of the hexahedra's scaled Jacobians
// and a horizontal section through the hexahedra coloured by them.
#pragma once

#include <string>
#include <vector>

#include <quarn/model/brep.hpp>

namespace quarn {
namespace examples {

/// Bars of width 0.1 from min(0, the lowest value rounded down) to 1, each
/// coloured like its middle value and labelled with its count. Throws
/// std::runtime_error if the file cannot be written.
void save_scaled_jacobian_histogram(const std::vector<double>& jacobians,
                                    const std::string& name,
                                    const std::string& filename);

/// The hexahedra of the model (polyhedra with eight vertices, blocks in
/// model order: the order of `jacobians`) cut by the plane z = height, each
/// section filled with the colour of its scaled Jacobian and outlined, and
/// the input's surfaces cut by the same plane, in the window of the input's
/// bounding box. Throws std::runtime_error if the file cannot be written.
void save_hexahedra_section(const BRep& hexahedral,
                            const std::vector<double>& jacobians,
                            const BRep& input,
                            double height,
                            const std::string& name,
                            const std::string& filename);

}  // namespace examples
}  // namespace quarn
