// Point sets and their builder.
#include "quarn/mesh/point_set.hpp"

#include <quarn/mesh/builder/point_set_builder.hpp>

#include "mesh_points.hpp"

namespace quarn {

template <index_t dimension>
class PointSet<dimension>::Impl {
public:
    std::shared_ptr<VariableAttribute<Point<dimension>>> points;
};

template <index_t dimension>
PointSet<dimension>::PointSet() : impl_{std::make_unique<Impl>()} {
    impl_->points =
        detail::points_attribute<dimension>(this->vertex_attribute_manager());
}
template <index_t dimension>
PointSet<dimension>::~PointSet() = default;

template <index_t dimension>
std::unique_ptr<PointSet<dimension>> PointSet<dimension>::create() {
    return std::unique_ptr<PointSet>{new PointSet};
}

template <index_t dimension>
std::string PointSet<dimension>::type_name_static() {
    return absl::StrCat("PointSet", dimension, "D");
}

template <index_t dimension>
std::string PointSet<dimension>::type_name() const {
    return type_name_static();
}

template <index_t dimension>
std::string PointSet<dimension>::native_extension() const {
    return absl::StrCat("qn_pts", dimension, "d");
}

template <index_t dimension>
const Point<dimension>& PointSet<dimension>::point(index_t v) const {
    return impl_->points->value(v);
}

template <index_t dimension>
BoundingBox<dimension> PointSet<dimension>::bounding_box() const {
    return detail::points_bounding_box(*impl_->points);
}

template <index_t dimension>
PointSetBuilder<dimension>::PointSetBuilder(PointSet<dimension>& mesh)
    : VertexSetBuilder{mesh}, point_set_(mesh) {}
template <index_t dimension>
PointSetBuilder<dimension>::~PointSetBuilder() = default;

template <index_t dimension>
std::unique_ptr<PointSetBuilder<dimension>> PointSetBuilder<dimension>::create(
    PointSet<dimension>& mesh) {
    return std::unique_ptr<PointSetBuilder>{new PointSetBuilder{mesh}};
}

template <index_t dimension>
index_t PointSetBuilder<dimension>::create_point(
    const Point<dimension>& point) {
    const auto v = create_vertex();
    point_set_.impl_->points->set_value(v, point);
    return v;
}

template <index_t dimension>
void PointSetBuilder<dimension>::set_point(index_t v,
                                           const Point<dimension>& point) {
    detail::check_index("[PointSetBuilder::set_point]", "Vertex", v,
                        point_set_.nb_vertices());
    point_set_.impl_->points->set_value(v, point);
}

template class QUARN_MESH_API PointSet<2>;
template class QUARN_MESH_API PointSet<3>;
template class QUARN_MESH_API PointSetBuilder<2>;
template class QUARN_MESH_API PointSetBuilder<3>;

}  // namespace quarn
