// SPDX-License-Identifier: MIT
// The extra-unknowns blocks as Eigen sparse matrices: B from triplets, G
// factorized once by a sparse LDL^T.
#include "quarn/numerics/scalar_function/multilevel/extra_unknowns.hpp"

#include <vector>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <quarn/basic/openquarn_exception.hpp>

#include "quarn/numerics/scalar_function/multilevel/grid_loops.hpp"

namespace quarn {
namespace internal {

class ExtraUnknowns::Impl {
public:
    explicit Impl(std::size_t nb_box) : nb_box_{nb_box} {}

    void add(index_t count) { nb_extras_ += count; }
    index_t nb() const { return nb_extras_; }

    // For each extra slot p in the row, pairs it with every entry q of the same row, so a row with
    // extras is added as its outer product. A box q adds q.value * p.value to B(q, p - nb_box); an
    // extra q adds the same product to G. Because p and q both run over the extras, G gets both
    // (p, q) and (q, p) and stays symmetric. Repeated (row, column) pairs stay as separate
    // triplets until setFromTriplets sums them. Example: box slot 3 with value 2 and slot nb_box +
    // 1 with value 5 give B(3, 1) += 10 and G(1, 1) += 25.
    void add_row_products(absl::Span<const RowEntry> row) {
        for (const auto& p : row) {
            if (p.slot < nb_box_) {
                continue;
            }
            const auto extra = static_cast<Eigen::Index>(p.slot - nb_box_);
            for (const auto& q : row) {
                if (q.slot < nb_box_) {
                    coupling_triplets_.emplace_back(
                        static_cast<Eigen::Index>(q.slot), extra,
                        q.value * p.value);
                } else {
                    extra_triplets_.emplace_back(
                        extra, static_cast<Eigen::Index>(q.slot - nb_box_),
                        p.value * q.value);
                }
            }
        }
    }

    // Must run once, after every add_row_products call, because it consumes and frees both triplet
    // lists.
    void set_up(absl::Span<const double> box_inverse_diagonal) {
        if (nb_extras_ == 0) {
            return;
        }
        const auto n = static_cast<Eigen::Index>(nb_extras_);
        std::vector<Eigen::Triplet<double>> kept;
        kept.reserve(coupling_triplets_.size());
        // Only box rows whose inverse diagonal is strictly positive keep their B entries. The
        // inverse diagonal must have nb_box entries, since t.row() ranges over the box slots.
        for (const auto& t : coupling_triplets_) {
            if (box_inverse_diagonal[static_cast<std::size_t>(t.row())] > 0.) {
                kept.push_back(t);
            }
        }
        // Swapping with an empty vector releases the capacity, which clear() would keep.
        std::vector<Eigen::Triplet<double>>{}.swap(coupling_triplets_);
        coupling_.resize(static_cast<Eigen::Index>(nb_box_), n);
        coupling_.setFromTriplets(kept.begin(), kept.end());
        // Diagonal triplets are summed by hand because duplicates are merged only later, in
        // setFromTriplets.
        std::vector<double> diagonal(nb_extras_, 0.);
        for (const auto& t : extra_triplets_) {
            if (t.row() == t.col()) {
                diagonal[static_cast<std::size_t>(t.row())] += t.value();
            }
        }
        is_held_.assign(nb_extras_, 0);
        for (index_t e = 0; e < nb_extras_; ++e) {
            // An extra that no row reaches has diagonal 0. It gets a 1 on the diagonal and is
            // marked held, so its pivot is not zero. Its B column is empty, so it stays decoupled.
            if (!(diagonal[e] > 0.)) {
                is_held_[e] = 1;
                extra_triplets_.emplace_back(e, e, 1.);
            }
        }
        block_.resize(n, n);
        block_.setFromTriplets(extra_triplets_.begin(), extra_triplets_.end());
        std::vector<Eigen::Triplet<double>>{}.swap(extra_triplets_);
        // The LDL^T factorization of G is kept in solver_. Both add_products and precondition rely
        // on block_ and solver_ built here.
        solver_.compute(block_);
        if (solver_.info() != Eigen::Success) {
            throw OpenQuarnException{
                "[MultilevelNormalSolver::solve] The equations of the ", n,
                " extra unknowns are singular."};
        }
        // The work vectors are sized here so that precondition reuses them on every call.
        box_work_.assign(nb_box_, 0.);
        extra_work_.resize(n);
    }

    bool is_held(index_t extra) const { return is_held_[extra] != 0; }

    // Vectors are laid out as nb_box box entries followed by nb_extras_ extras. The box part of y
    // is accumulated into, but the extra part is overwritten, so y_extra needs no initial value.
    void add_products(const double* x, double* y) const {
        if (nb_extras_ == 0) {
            return;
        }
        const auto nb = static_cast<Eigen::Index>(nb_box_);
        const auto n = static_cast<Eigen::Index>(nb_extras_);
        const Eigen::Map<const Eigen::VectorXd> x_box{x, nb};
        const Eigen::Map<const Eigen::VectorXd> x_extra{x + nb, n};
        Eigen::Map<Eigen::VectorXd> y_box{y, nb};
        Eigen::Map<Eigen::VectorXd> y_extra{y + nb, n};
        y_box += coupling_ * x_extra;
        y_extra = coupling_.transpose() * x_box;
        y_extra += block_ * x_extra;
    }

    // Applies G^-1, then the box cycle, then G^-1 again. The first z_extra only feeds the box
    // right-hand side r_box - B z_extra and is replaced by the second solve.
    double precondition(
        const double* r,
        double* z,
        absl::FunctionRef<void(const double*, double*)> box_cycle) {
        const auto nb = static_cast<Eigen::Index>(nb_box_);
        const auto n = static_cast<Eigen::Index>(nb_extras_);
        const Eigen::Map<const Eigen::VectorXd> r_box{r, nb};
        const Eigen::Map<const Eigen::VectorXd> r_extra{r + nb, n};
        Eigen::Map<Eigen::VectorXd> z_box{z, nb};
        Eigen::Map<Eigen::VectorXd> z_extra{z + nb, n};
        z_extra = solver_.solve(r_extra);
        Eigen::Map<Eigen::VectorXd> work{box_work_.data(), nb};
        work = r_box - coupling_ * z_extra;
        // box_cycle reads box_work_ and writes z from its start, which is the box part; the second
        // solve below reads that box part.
        box_cycle(box_work_.data(), z);
        extra_work_ = r_extra - coupling_.transpose() * z_box;
        z_extra = solver_.solve(extra_work_);
        return fixed_order_sum(nb_box_ + nb_extras_,
                               [&](std::size_t i) { return r[i] * z[i]; });
    }

    // Counts doubles only: the nonzero values of both blocks and the work vectors. It does not
    // count index arrays, the factorization or is_held_.
    std::size_t nb_bytes() const {
        return sizeof(double) *
               (static_cast<std::size_t>(coupling_.nonZeros()) +
                static_cast<std::size_t>(block_.nonZeros()) +
                box_work_.capacity() +
                static_cast<std::size_t>(extra_work_.size()));
    }

private:
    // Number of box slots; extra e sits at index nb_box_ + e in every vector.
    std::size_t nb_box_;
    index_t nb_extras_{0};
    std::vector<Eigen::Triplet<double>> coupling_triplets_;
    std::vector<Eigen::Triplet<double>> extra_triplets_;
    Eigen::SparseMatrix<double> coupling_;
    Eigen::SparseMatrix<double> block_;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver_;
    // One flag per extra, set by set_up when its diagonal was not positive.
    std::vector<char> is_held_;
    std::vector<double> box_work_;
    Eigen::VectorXd extra_work_;
};

ExtraUnknowns::ExtraUnknowns(std::size_t nb_box)
    : impl_{std::make_unique<Impl>(nb_box)} {}

// Not defaulted inline because Impl is incomplete in the header.
ExtraUnknowns::~ExtraUnknowns() = default;

void ExtraUnknowns::add(index_t count) { impl_->add(count); }

index_t ExtraUnknowns::nb() const { return impl_->nb(); }

void ExtraUnknowns::add_row_products(absl::Span<const RowEntry> row) {
    impl_->add_row_products(row);
}

void ExtraUnknowns::set_up(absl::Span<const double> box_inverse_diagonal) {
    impl_->set_up(box_inverse_diagonal);
}

bool ExtraUnknowns::is_held(index_t extra) const {
    return impl_->is_held(extra);
}

void ExtraUnknowns::add_products(const double* x, double* y) const {
    impl_->add_products(x, y);
}

double ExtraUnknowns::precondition(
    const double* r,
    double* z,
    absl::FunctionRef<void(const double*, double*)> box_cycle) {
    return impl_->precondition(r, z, box_cycle);
}

std::size_t ExtraUnknowns::nb_bytes() const { return impl_->nb_bytes(); }

}  // namespace internal
}  // namespace quarn
