// SPDX-License-Identifier: MIT
// The field computed on a cut grid, evaluated at grid vertices and at points
// of a cell or of one duplicate of a cell, with its gradient.
#pragma once

#include <memory>
#include <optional>

#include <quarn/geometry/vector.hpp>
#include <quarn/numerics/scalar_function/cut_grid.hpp>

namespace quarn {

/// Reads the grid's node values and ghost values (the grid must outlive the
/// evaluator and have node values). Every result is empty where the grid
/// cannot supply the nodes the evaluation needs. Gradients are in world
/// units. Const operations only: several threads may evaluate at once while
/// nothing changes the grid.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API CutGridScalarFunction {
public:
    using CellIndices = typename CutGrid<dimension>::CellIndices;
    using VertexIndices = typename CutGrid<dimension>::VertexIndices;

    explicit CutGridScalarFunction(const CutGrid<dimension>& grid);
    CutGridScalarFunction(CutGridScalarFunction&& other) noexcept;
    ~CutGridScalarFunction();
    CutGridScalarFunction(const CutGridScalarFunction&) = delete;
    CutGridScalarFunction& operator=(const CutGridScalarFunction&) = delete;

    /// The value of the vertex's grid value node; empty if it has none.
    std::optional<double> value(const VertexIndices& vertex) const;
    /// Multilinear interpolation of the duplicate's corner nodes; empty for
    /// an inactive cell or duplicate, or a missing corner node.
    std::optional<double> value(const Point<dimension>& point,
                                const CellIndices& cell,
                                index_t duplicate) const;
    /// Central differences at a computation node, each neighbour read on the
    /// vertex's side of any cut; empty elsewhere or where a neighbour node is
    /// missing.
    std::optional<Vector<dimension>> gradient_value(
        const VertexIndices& vertex) const;
    /// Multilinear interpolation of the corners' vertex gradients, or the
    /// gradient in duplicate 0 where a corner has none; empty for an inactive
    /// or cut cell.
    std::optional<Vector<dimension>> gradient_value(
        const Point<dimension>& point, const CellIndices& cell) const;
    /// Gradient of the interpolation in the duplicate; empty for an inactive
    /// cell or a missing corner node.
    std::optional<Vector<dimension>> gradient_value(
        const Point<dimension>& point,
        const CellIndices& cell,
        index_t duplicate) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using CutGridScalarFunction2D = CutGridScalarFunction<2>;
using CutGridScalarFunction3D = CutGridScalarFunction<3>;

}  // namespace quarn
