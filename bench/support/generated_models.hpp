// SPDX-License-Identifier: MIT
// Sample models meshed by gmsh at run time (scripts/make-sample-models.sh),
// for the benchmarks that need models larger than the committed ones.
#pragma once

#include <string>

namespace bench {

/// Whether gmsh is on the PATH.
bool gmsh_is_available();

/// Whether the large cases were asked for: QUARN_BENCH_LARGE set, or
/// QUARN_LARGE_BENCHMARKS=1.
bool large_benchmarks_requested();

/// The box with a cylindrical hole meshed with that gmsh mesh size, made on
/// first use into a temporary folder of the process (removed at exit) and
/// remembered under the label; empty, with gmsh's log on the error stream,
/// if it could not be made.
std::string generated_box_with_hole(const std::string& label,
                                    const std::string& mesh_size);

/// The same for any model of data/models/ ("ball", ...), remembered under
/// the model's name and the label.
std::string generated_model(const std::string& name,
                            const std::string& label,
                            const std::string& mesh_size);

}  // namespace bench
