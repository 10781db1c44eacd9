// SPDX-License-Identifier: MIT
// The unknowns beyond the box of grid vertices (ghost nodes of a cut grid):
// their coupling to the box vertices and their own block, solved exactly
// inside the preconditioner.
#pragma once

#include <cstddef>
#include <memory>

#include <absl/functional/function_ref.h>
#include <absl/types/span.h>

#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

#include "quarn/numerics/scalar_function/multilevel/stencil.hpp"

namespace quarn {
namespace internal {

/// In the vectors of the normal equations, the extra unknowns follow the
/// nb_box box slots: extra e is index nb_box + e. With B the coupling block
/// (box x extra) and G the extras' own block, the normal matrix is
/// [N B; B^T G].
class QUARN_NUMERICS_SCALAR_FUNCTION_API ExtraUnknowns {
public:
    explicit ExtraUnknowns(std::size_t nb_box);
    ~ExtraUnknowns();
    ExtraUnknowns(const ExtraUnknowns&) = delete;
    ExtraUnknowns& operator=(const ExtraUnknowns&) = delete;

    void add(index_t count);
    index_t nb() const;

    /// Adds the products of the row's entries with its extra unknowns
    /// (slots from nb_box on, all below nb_box + nb()) to B and G; the
    /// products between box slots are left to the caller.
    void add_row_products(absl::Span<const RowEntry> row);

    /// Builds B without the rows of box slots whose inverse diagonal is not
    /// positive (they carry no unknown) and factorizes G; an extra unknown
    /// that no row touches is held at its value. Throws OpenQuarnException
    /// "[MultilevelNormalSolver::solve] The equations of the ... extra
    /// unknowns are singular." if G is. Does nothing without extras.
    void set_up(absl::Span<const double> box_inverse_diagonal);

    /// Whether the extra unknown is held at its value (after set_up).
    bool is_held(index_t extra) const;

    /// Given y_box = N x_box: y_box += B x_extra, y_extra = B^T x_box +
    /// G x_extra.
    void add_products(const double* x, double* y) const;

    /// z = M r, with box_cycle(b, x) the cycle on the box block: G solved
    /// exactly, one cycle on the box against the rest, G again (symmetric
    /// block Gauss-Seidel, as the order extra, box, extra reads the same
    /// both ways). Returns r^T z. Needs set_up.
    double precondition(
        const double* r,
        double* z,
        absl::FunctionRef<void(const double*, double*)> box_cycle);

    /// Bytes of the blocks and the work vectors.
    std::size_t nb_bytes() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace internal
}  // namespace quarn
