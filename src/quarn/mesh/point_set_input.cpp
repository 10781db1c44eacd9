// Temporary: point-set files are not readable yet on this branch.
#include <quarn/mesh/point_set_input.hpp>

namespace quarn {

template <index_t dimension>
std::unique_ptr<PointSet<dimension>> load_point_set(
    absl::string_view filename) {
    throw OpenQuarnException{"[load_point_set] Cannot load ", filename};
}

template QUARN_MESH_API std::unique_ptr<PointSet<2>> load_point_set(
    absl::string_view);
template QUARN_MESH_API std::unique_ptr<PointSet<3>> load_point_set(
    absl::string_view);

}  // namespace quarn
