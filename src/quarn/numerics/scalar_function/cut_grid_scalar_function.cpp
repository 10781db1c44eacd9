// SPDX-License-Identifier: MIT
// Evaluation on a cut grid: every node is read through the duplicate that
// holds it, so values never mix the two sides of a cut.
#include "quarn/numerics/scalar_function/cut_grid_scalar_function.hpp"

#include <quarn/mesh/grid_shape_functions.hpp>

namespace quarn {

template <index_t dimension>
class CutGridScalarFunction<dimension>::Impl {
public:
    explicit Impl(const CutGrid<dimension>& grid) : grid_(grid) {}

    // Looks up the value node the grid assigns to the vertex and returns its stored value; a
    // vertex that maps to no value node gives nullopt instead of a value.
    std::optional<double> value(const VertexIndices& vertex) const {
        if (const auto node =
                grid_.value_node_from_grid_vertex_indices(vertex)) {
            return grid_.get_node_value(*node);
        }
        return std::nullopt;
    }

    // Interpolates inside one duplicate of a cell by summing, over every corner, the corner's node
    // value in that duplicate times the shape function at the point, so values from the other side
    // of a cut never enter the sum.
    std::optional<double> value(const Point<dimension>& point,
                                const CellIndices& cell,
                                index_t duplicate) const {
        // Both the cell and the requested duplicate must be active; otherwise no interpolation is
        // attempted.
        if (!grid_.is_cell_active(cell) ||
            !grid_.is_cell_duplicate_active(cell, duplicate)) {
            return std::nullopt;
        }
        // The point's grid coordinates are computed once and reused for every corner's shape
        // function.
        const auto local = grid_.grid_coordinate_system().coordinates(point);
        double sum{0.};
        for (local_index_t corner = 0; corner < grid_.nb_cell_vertices();
             ++corner) {
            const auto node =
                grid_.cell_duplicate_value_node(cell, corner, duplicate);
            // A corner that has no node in this duplicate makes the whole value unavailable,
            // rather than returning a partial sum that would be missing that corner's weight.
            if (!node) {
                return std::nullopt;
            }
            sum += grid_.get_node_value(*node) *
                   shape_function_value<dimension>(cell, corner, local);
        }
        return sum;
    }

    // Differentiates the same interpolation: each corner value is multiplied by the shape function
    // derivatives along every axis, and the results are summed per axis over all corners of the
    // duplicate.
    std::optional<Vector<dimension>> gradient_value(
        const Point<dimension>& point,
        const CellIndices& cell,
        index_t duplicate) const {
        if (!grid_.is_cell_active(cell)) {
            return std::nullopt;
        }
        const auto local = grid_.grid_coordinate_system().coordinates(point);
        // Per-axis accumulators, zero-initialised so the corner loop can add into them.
        std::array<double, dimension> gradient{};
        for (local_index_t corner = 0; corner < grid_.nb_cell_vertices();
             ++corner) {
            const auto node =
                grid_.cell_duplicate_value_node(cell, corner, duplicate);
            if (!node) {
                return std::nullopt;
            }
            const auto corner_value = grid_.get_node_value(*node);
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                gradient[axis] += gradient_shape_function_value<dimension>(
                                      cell, corner, local, axis) *
                                  corner_value;
            }
        }
        // Each component is divided by the cell length along its axis; for example, a sum of 0.5
        // on an axis whose cells are 0.25 long gives 2.
        Vector<dimension> result;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            result.set_value(
                axis, gradient[axis] / grid_.cell_length_in_direction(axis));
        }
        return result;
    }

    // Central difference at a computation vertex: (value one step up minus value one step down)
    // divided by twice the cell length. For example, neighbour values 3 and 1 with cells 0.5 long
    // give (3 - 1) / 1 = 2. Both neighbours are taken on the vertex's own side of any cut.
    std::optional<Vector<dimension>> gradient_value(
        const VertexIndices& vertex) const {
        if (!grid_.computation_node_from_grid_vertex_indices(vertex)) {
            return std::nullopt;
        }
        Vector<dimension> gradient;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            // Corner number with only bit axis set, used as the corner one step up along that axis
            // from corner 0; for example, 4 for axis 2 in 3D.
            const auto up_corner = static_cast<local_index_t>(1u << axis);
            const auto next = next_node(vertex, axis, up_corner);
            const auto previous = previous_node(vertex, axis, up_corner);
            // A derived grid's duplicate may lack the node: no gradient
            // rather than an error.
            if (!next || !previous) {
                return std::nullopt;
            }
            // The next and previous nodes are two cell lengths apart, hence the doubled length in
            // the denominator.
            const auto length = grid_.cell_length_in_direction(axis);
            gradient.set_value(axis, (grid_.get_node_value(*next) -
                                      grid_.get_node_value(*previous)) /
                                         (length + length));
        }
        return gradient;
    }

    // Smooth gradient for active uncut cells only: the central-difference gradients of all corner
    // vertices are blended with the shape function weights at the point.
    std::optional<Vector<dimension>> gradient_value(
        const Point<dimension>& point, const CellIndices& cell) const {
        if (!grid_.is_cell_active(cell) || grid_.is_cell_cut(cell)) {
            return std::nullopt;
        }
        const auto local = grid_.grid_coordinate_system().coordinates(point);
        Vector<dimension> gradient;
        for (local_index_t corner = 0; corner < grid_.nb_cell_vertices();
             ++corner) {
            const auto corner_gradient =
                gradient_value(grid_.cell_vertex_indices(cell, corner));
            if (!corner_gradient) {
                // If any corner vertex has no central-difference gradient, the partial blend is
                // dropped and the derivative of the cell's duplicate-0 interpolation is returned
                // instead.
                return gradient_value(point, cell, 0);
            }
            const auto weight =
                shape_function_value<dimension>(cell, corner, local);
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                gradient.set_value(axis,
                                   gradient.value(axis) +
                                       weight * corner_gradient->value(axis));
            }
        }
        return gradient;
    }

private:
    // The node one step up along the axis, on the vertex's side of a cut of
    // the cell whose low corner is the vertex.
    std::optional<index_t> next_node(const VertexIndices& vertex,
                                     local_index_t axis,
                                     local_index_t up_corner) const {
        // When the cell whose low corner is the vertex is cut, the up corner is read in the
        // duplicate that holds corner 0, which is the vertex itself; that node may be a ghost
        // instead of the up vertex's own node.
        if (grid_.is_cell_cut(vertex)) {
            const auto duplicate = grid_.cell_vertex_duplicate(vertex, 0);
            return grid_.cell_duplicate_value_node(vertex, up_corner,
                                                   duplicate);
        }
        // Without a cut, the plain neighbour vertex is used; there is none past the grid's upper
        // border, which gives nullopt.
        const auto next = grid_.next_vertex(vertex, axis);
        if (!next) {
            return std::nullopt;
        }
        return grid_.value_node_from_grid_vertex_indices(*next);
    }

    // The node one step down along the axis, on the vertex's side of a cut
    // of the cell between the two.
    std::optional<index_t> previous_node(const VertexIndices& vertex,
                                         local_index_t axis,
                                         local_index_t up_corner) const {
        const auto previous = grid_.previous_vertex(vertex, axis);
        if (!previous) {
            return std::nullopt;
        }
        // Here the vertex is the previous cell's up corner, so the duplicate that holds up_corner
        // is the vertex's side, and corner 0 is read on that side.
        if (grid_.is_cell_cut(*previous)) {
            const auto duplicate =
                grid_.cell_vertex_duplicate(*previous, up_corner);
            return grid_.cell_duplicate_value_node(*previous, 0, duplicate);
        }
        return grid_.value_node_from_grid_vertex_indices(*previous);
    }

    // Not owned: the grid must outlive this function and every evaluation reads its current node
    // values.
    const CutGrid<dimension>& grid_;
};

template <index_t dimension>
CutGridScalarFunction<dimension>::CutGridScalarFunction(
    const CutGrid<dimension>& grid)
    : impl_{std::make_unique<Impl>(grid)} {}

// The moved-from object holds no Impl afterwards.
template <index_t dimension>
CutGridScalarFunction<dimension>::CutGridScalarFunction(
    CutGridScalarFunction&& other) noexcept = default;

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
CutGridScalarFunction<dimension>::~CutGridScalarFunction() = default;

template <index_t dimension>
std::optional<double> CutGridScalarFunction<dimension>::value(
    const VertexIndices& vertex) const {
    return impl_->value(vertex);
}

template <index_t dimension>
std::optional<double> CutGridScalarFunction<dimension>::value(
    const Point<dimension>& point,
    const CellIndices& cell,
    index_t duplicate) const {
    return impl_->value(point, cell, duplicate);
}

template <index_t dimension>
std::optional<Vector<dimension>>
CutGridScalarFunction<dimension>::gradient_value(
    const VertexIndices& vertex) const {
    return impl_->gradient_value(vertex);
}

template <index_t dimension>
std::optional<Vector<dimension>>
CutGridScalarFunction<dimension>::gradient_value(
    const Point<dimension>& point, const CellIndices& cell) const {
    return impl_->gradient_value(point, cell);
}

template <index_t dimension>
std::optional<Vector<dimension>>
CutGridScalarFunction<dimension>::gradient_value(const Point<dimension>& point,
                                                 const CellIndices& cell,
                                                 index_t duplicate) const {
    return impl_->gradient_value(point, cell, duplicate);
}

// Only dimensions 2 and 3 are instantiated; other dimensions have no definitions to link against.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API CutGridScalarFunction<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API CutGridScalarFunction<3>;

}  // namespace quarn
