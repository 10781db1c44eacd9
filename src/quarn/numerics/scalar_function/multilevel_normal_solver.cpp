// SPDX-License-Identifier: MIT
// Geometric multigrid for the normal equations of grid least-squares
// problems. Each level stores, per vertex, the upper half of its 5^D stencil
// (the operator is symmetric) on a box padded by two vertices per side, so
// that stencil reads never leave the arrays and padded entries stay zero.
// Coarse levels halve the cells along every axis that has six or more;
// prolongation is multilinear, restriction its transpose, coarse operators
// P^T N P; the smoother is Chebyshev-accelerated Jacobi; the coarsest level
// is solved by a dense LDL^T. When the finest rows are second differences
// given by masks plus a few other rows, the finest stencil is released once
// the coarse levels are built and its products are computed from the masks.
// Extra unknowns beyond the box (a small set coupled to the vertices near
// them) are solved exactly inside the preconditioner, before and after the
// cycle on the vertices (symmetric block Gauss-Seidel).
// Loops write each slot from one task only (gather form, or two rounds of
// slabs for the symmetric products), and sums are taken over fixed chunks
// in a fixed order, so that results do not depend on the number of threads.
#include "quarn/numerics/scalar_function/multilevel_normal_solver.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#if defined(__SANITIZE_THREAD__)
#include <thread>
#else
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

#include <absl/strings/str_cat.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>

namespace quarn {
namespace internal {
namespace {

constexpr index_t PADDING{2};
constexpr index_t MIN_CELLS_TO_COARSEN{6};
// Chebyshev steps before and after the coarse correction, and the range of
// eigenvalues they damp (see below). Measured on the benchmarks: in 3D one
// step (damped Jacobi) over [upper / 3, upper] costs least in all; in 2D,
// where a product with the operator is cheap beside the vector updates,
// two steps over [upper / 10, upper] save a fifth of the iterations.
template <index_t dimension>
constexpr index_t smoothing_degree() {
    return dimension == 2 ? 2 : 1;
}
template <index_t dimension>
constexpr double smoothing_range() {
    return dimension == 2 ? 10. : 3.;
}
// Coarse cycles per level: a W-cycle in 3D, where the coarse levels cost
// little beside the finest (an eighth each) and it halves the iterations;
// a V-cycle in 2D, where a quarter each is too much for what it saves.
template <index_t dimension>
constexpr index_t cycles_per_level() {
    return dimension == 2 ? 1 : 2;
}
constexpr index_t POWER_ITERATIONS{6};
// Chebyshev smoothing targets the eigenvalues of D^-1 N in
// [upper / smoothing_range(), upper], upper being the power-iteration
// estimate times UPPER_MARGIN.
constexpr double UPPER_MARGIN{1.1};
// Slots per task of the loops over a level; levels of fewer slots than
// SERIAL_SLOTS run on the calling thread, where forking costs more than it
// saves.
constexpr std::size_t SLOTS_PER_TASK{8192};
constexpr std::size_t SERIAL_SLOTS{65536};
constexpr std::size_t SUM_CHUNK{1u << 14};

template <index_t dimension>
constexpr index_t stencil_size() {
    return dimension == 2 ? 25 : 125;
}
template <index_t dimension>
constexpr index_t half_stencil_size() {
    return (stencil_size<dimension>() + 1) / 2;
}
template <index_t dimension>
constexpr index_t stencil_center() {
    return half_stencil_size<dimension>() - 1;
}

template <index_t dimension>
using Offset = std::array<int, dimension>;

template <index_t dimension>
index_t stencil_index(const Offset<dimension>& offset) {
    index_t index{0};
    index_t factor{1};
    for (index_t axis = 0; axis < dimension; ++axis) {
        index_t shifted = static_cast<index_t>(offset[axis] + 2);
        index += shifted * factor;
        factor *= 5;
    }
    return index;
}

/// Advances digits to the next combination, digit a running over
/// 0..count(a) - 1 and the first digit fastest; false, with every digit back
/// at 0, once all combinations have been visited.
template <std::size_t size, typename Count>
bool next_combination(std::array<index_t, size>& digits, const Count& count) {
    for (std::size_t a = 0; a < size; ++a) {
        if (++digits[a] < count(static_cast<index_t>(a))) {
            return true;
        }
        digits[a] = 0;
    }
    return false;
}

/// The coarse indices, one or two, that fine index j along an axis is
/// interpolated from, with their multilinear weights: the same index on an
/// axis that is not coarsened (factor 1), else j / 2 for an even j and the
/// two neighbours at half weight for an odd one.
template <typename Index>
struct AxisParents {
    std::array<std::pair<Index, double>, 2> parents;
    index_t nb{0};
};

template <typename Index>
AxisParents<Index> axis_parents(Index j, index_t factor) {
    if (factor == 1) {
        return {{{{j, 1.}, {}}}, 1};
    }
    if (j % 2 == 0) {
        return {{{{j / 2, 1.}, {}}}, 1};
    }
    return {{{{(j - 1) / 2, 0.5}, {(j + 1) / 2, 0.5}}}, 2};
}

/// The fine indices, up to three, that restrict to coarse index i along an
/// axis of nb_fine fine vertices: their position relative to the centre
/// (-1, 0, 1), index and weight; only i itself on an axis that is not
/// coarsened.
struct AxisChild {
    int position;
    index_t index;
    double weight;
};

struct AxisChildren {
    std::array<AxisChild, 3> children;
    index_t nb{0};
};

inline AxisChildren axis_children(index_t i, index_t factor, index_t nb_fine) {
    AxisChildren result;
    if (factor == 1) {
        result.children[result.nb++] = {0, i, 1.};
        return result;
    }
    const auto center = 2 * i;
    if (center >= 1) {
        result.children[result.nb++] = {-1, center - 1, 0.5};
    }
    if (center < nb_fine) {
        result.children[result.nb++] = {0, center, 1.};
    }
    if (center + 1 < nb_fine) {
        result.children[result.nb++] = {1, center + 1, 0.5};
    }
    return result;
}

template <index_t dimension>
Offset<dimension> stencil_offset(index_t index) {
    Offset<dimension> offset;
    for (index_t axis = 0; axis < dimension; ++axis) {
        offset[axis] = static_cast<int>(index % 5) - 2;
        index /= 5;
    }
    return offset;
}

/// Runs body(begin, end) over chunks of [0, size), possibly at once.
template <typename Body>
void parallel_chunks(std::size_t size, std::size_t grain, const Body& body) {
    if (size == 0) {
        return;
    }
    if (size <= grain) {
        body(0, size);
        return;
    }
#if defined(__SANITIZE_THREAD__)
    // oneTBB is not instrumented: plain threads let ThreadSanitizer see
    // the loop bodies' accesses.
    const std::size_t nb_parts =
        std::min<std::size_t>(4, (size + grain - 1) / grain);
    std::vector<std::thread> threads;
    for (std::size_t part = 1; part < nb_parts; ++part) {
        threads.emplace_back([&, part] {
            body(size * part / nb_parts, size * (part + 1) / nb_parts);
        });
    }
    body(0, size / nb_parts);
    for (auto& thread : threads) {
        thread.join();
    }
#else
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size, grain),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          body(range.begin(), range.end());
                      });
#endif
}

/// Sum of term(i) over [0, size), chunk by chunk in a fixed order.
template <typename Term>
double parallel_sum(std::size_t size, const Term& term) {
    const std::size_t nb_chunks = (size + SUM_CHUNK - 1) / SUM_CHUNK;
    std::vector<double> partial(nb_chunks, 0.);
    const std::size_t grain = size < SERIAL_SLOTS ? nb_chunks : 1;
    parallel_chunks(nb_chunks, grain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t chunk = begin; chunk < end; ++chunk) {
            double sum{0.};
            const auto last = std::min(size, (chunk + 1) * SUM_CHUNK);
            for (std::size_t i = chunk * SUM_CHUNK; i < last; ++i) {
                sum += term(i);
            }
            partial[chunk] = sum;
        }
    });
    double total{0.};
    for (const auto value : partial) {
        total += value;
    }
    return total;
}

template <typename Operation>
void parallel_each(std::size_t size, const Operation& operation) {
    const std::size_t grain = size < SERIAL_SLOTS ? size : SUM_CHUNK;
    parallel_chunks(size, grain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            operation(i);
        }
    });
}

}  // namespace

template <index_t dimension>
class MultilevelNormalSolver<dimension>::Impl {
    static constexpr index_t STENCIL = stencil_size<dimension>();
    static constexpr index_t HALF = half_stencil_size<dimension>();
    static constexpr index_t CENTER = stencil_center<dimension>();

    struct Level {
        Indices nb;
        std::array<std::ptrdiff_t, dimension> stride;
        std::size_t nb_slots{0};
        std::size_t nb_lines{0};
        std::size_t line_grain{1};
        /// Coarsening factor along each axis towards the next level.
        Indices factor;
        std::array<std::ptrdiff_t, STENCIL> offsets;
        std::vector<double> stencil;
        std::vector<double> inverse_diagonal;
        // Vertices whose stencil row is constant_row: the second differences
        // around them are all written and no other row touches them (empty
        // when the level has none).
        std::vector<char> is_constant;
        std::array<double, HALF> constant_row{};
        // Work vectors; w1 and w2 serve the second coarse cycle.
        std::vector<double> x, b, r, d, q, w1, w2;
        double lower{0.};
        double upper{0.};

        explicit Level(const Indices& nb_vertices) : nb(nb_vertices) {
            std::ptrdiff_t size{1};
            nb_lines = 1;
            for (index_t axis = 0; axis < dimension; ++axis) {
                stride[axis] = size;
                size *= static_cast<std::ptrdiff_t>(nb[axis] + 2 * PADDING);
                if (axis > 0) {
                    nb_lines *= nb[axis];
                }
            }
            nb_slots = static_cast<std::size_t>(size);
            line_grain = nb_slots < SERIAL_SLOTS
                             ? nb_lines
                             : std::max<std::size_t>(1, SLOTS_PER_TASK / nb[0]);
            for (index_t k = 0; k < STENCIL; ++k) {
                const auto offset = stencil_offset<dimension>(k);
                std::ptrdiff_t linear{0};
                for (index_t axis = 0; axis < dimension; ++axis) {
                    linear += offset[axis] * stride[axis];
                }
                offsets[k] = linear;
            }
            stencil.assign(nb_slots * HALF, 0.);
            inverse_diagonal.assign(nb_slots, 0.);
            factor.fill(1);
        }

        Slot slot(const Indices& vertex) const {
            std::ptrdiff_t slot{0};
            for (index_t axis = 0; axis < dimension; ++axis) {
                slot += (vertex[axis] + PADDING) * stride[axis];
            }
            return static_cast<Slot>(slot);
        }

        /// Vertex indices of the first vertex of a line along axis 0.
        Indices line_vertex(std::size_t line) const {
            Indices vertex;
            vertex[0] = 0;
            for (index_t axis = 1; axis < dimension; ++axis) {
                vertex[axis] = static_cast<index_t>(line % nb[axis]);
                line /= nb[axis];
            }
            return vertex;
        }

        /// Stored entry h of the slot: N(slot, slot + offsets[CENTER + h]).
        /// Entries are stored h-major, so that a line of slots reads each
        /// entry as one contiguous run.
        double& at(Slot slot, index_t h) {
            return stencil[h * nb_slots + slot];
        }
        double at(Slot slot, index_t h) const {
            return stencil[h * nb_slots + slot];
        }

        /// N(slot, slot + offsets[k]), read from the half that is stored.
        double entry(Slot slot, index_t k) const {
            if (k >= CENTER) {
                return at(slot, k - CENTER);
            }
            return at(static_cast<Slot>(static_cast<std::ptrdiff_t>(slot) +
                                        offsets[k]),
                      CENTER - k);
        }

        void allocate_work(bool with_solution) {
            if (with_solution) {
                x.assign(nb_slots, 0.);
                b.assign(nb_slots, 0.);
                w1.assign(nb_slots, 0.);
                w2.assign(nb_slots, 0.);
            }
            r.assign(nb_slots, 0.);
            d.assign(nb_slots, 0.);
            q.assign(nb_slots, 0.);
        }

        std::size_t nb_bytes() const {
            return sizeof(double) *
                   (stencil.capacity() + inverse_diagonal.capacity() +
                    x.capacity() + b.capacity() + r.capacity() + d.capacity() +
                    q.capacity());
        }

        /// Runs operation(slot, vertex) for every unpadded vertex, line by
        /// line in parallel.
        template <typename Operation>
        void for_each_vertex(const Operation& operation) const {
            parallel_chunks(nb_lines, line_grain,
                            [&](std::size_t begin, std::size_t end) {
                                for (auto line = begin; line < end; ++line) {
                                    auto vertex = line_vertex(line);
                                    auto slot0 = slot(vertex);
                                    for (index_t i = 0; i < nb[0]; ++i) {
                                        vertex[0] = i;
                                        operation(slot0 + i, vertex);
                                    }
                                }
                            });
        }

        /// Runs term(slot) for every unpadded vertex, line by line in
        /// parallel, and returns the sum of the results, added line by line
        /// in a fixed order.
        template <typename Term>
        double sum_over_vertices(const Term& term) const {
            std::vector<double> partial(nb_lines, 0.);
            parallel_chunks(nb_lines, line_grain,
                            [&](std::size_t begin, std::size_t end) {
                                for (auto line = begin; line < end; ++line) {
                                    const auto first = slot(line_vertex(line));
                                    double sum{0.};
                                    for (index_t i = 0; i < nb[0]; ++i) {
                                        sum += term(first + i);
                                    }
                                    partial[line] = sum;
                                }
                            });
            double total{0.};
            for (const auto value : partial) {
                total += value;
            }
            return total;
        }

        /// y = N x on the unpadded vertices. Each stored entry is read
        /// once and used for both of its products (y_s += N_so x_o and
        /// y_o += N_so x_s, o ahead of s by at most two planes of the last
        /// axis): slabs of two planes run in two rounds, even slabs then odd
        /// ones, so that no two tasks write the same slot.
        void apply(const double* x_in, double* y) const {
            parallel_chunks(
                nb_lines, line_grain, [&](std::size_t begin, std::size_t end) {
                    for (auto line = begin; line < end; ++line) {
                        const auto first = slot(line_vertex(line));
                        for (index_t i = 0; i < nb[0]; ++i) {
                            y[first + i] = stencil[first + i] * x_in[first + i];
                        }
                    }
                });
            const auto lines_per_plane = nb_lines / nb[dimension - 1];
            const auto lines_per_slab = 2 * lines_per_plane;
            const auto nb_slabs =
                (nb_lines + lines_per_slab - 1) / lines_per_slab;
            const auto slab_grain =
                std::max<std::size_t>(1, line_grain / lines_per_slab);
            for (std::size_t round = 0; round < 2; ++round) {
                const auto nb_round_slabs = (nb_slabs + 1 - round) / 2;
                parallel_chunks(
                    nb_round_slabs, slab_grain,
                    [&](std::size_t begin, std::size_t end) {
                        for (auto k = begin; k < end; ++k) {
                            const auto slab = 2 * k + round;
                            const auto last =
                                std::min(nb_lines, (slab + 1) * lines_per_slab);
                            for (auto line = slab * lines_per_slab; line < last;
                                 ++line) {
                                scatter_line(line, x_in, y);
                            }
                        }
                    });
            }
        }

        void scatter_line(std::size_t line,
                          const double* x_in,
                          double* y) const {
            const auto first = slot(line_vertex(line));
            const auto count = nb[0];
            const double* x_here = x_in + first;
            double* y_here = y + first;
            for (index_t h = 1; h < HALF; ++h) {
                const auto o = offsets[CENTER + h];
                const double* entries = &stencil[h * nb_slots + first];
                if (o < static_cast<std::ptrdiff_t>(count)) {
                    // Along the line itself: both products land on the
                    // line, read from the entries of this line (and of
                    // the padding before it, which hold zeros).
                    add_along_line(entries, x_here, o, count, y_here);
                } else {
                    add_both_ways(entries, x_here, x_here + o, count, y_here,
                                  y_here + o);
                }
            }
        }

        static void add_along_line(const double* entries,
                                   const double* x,
                                   std::ptrdiff_t o,
                                   index_t count,
                                   double* __restrict__ y) {
            for (index_t i = 0; i < count; ++i) {
                y[i] += entries[i] * x[i + o] + entries[i - o] * x[i - o];
            }
        }

        /// y_here += e x_ahead and y_ahead += e x_here, on disjoint runs.
        static void add_both_ways(const double* __restrict__ entries,
                                  const double* __restrict__ x_here,
                                  const double* __restrict__ x_ahead,
                                  index_t count,
                                  double* __restrict__ y_here,
                                  double* __restrict__ y_ahead) {
            for (index_t i = 0; i < count; ++i) {
                const double entry = entries[i];
                y_here[i] += entry * x_ahead[i];
                y_ahead[i] += entry * x_here[i];
            }
        }
    };

public:
    explicit Impl(const Indices& nb_vertices) {
        levels_.emplace_back(nb_vertices);
        auto& fine = levels_.front();
        is_active_.assign(fine.nb_slots, 0);
        values_.assign(fine.nb_slots, 0.);
        rhs_.assign(fine.nb_slots, 0.);
    }

    Slot slot(const Indices& vertex) const {
        return levels_.front().slot(vertex);
    }
    void activate(Slot slot) { is_active_[slot] = 1; }
    void set_cell_lengths(const std::array<double, dimension>& lengths) {
        cell_lengths_ = lengths;
    }
    void set_value(Slot slot, double value) { values_[slot] = value; }
    double value(Slot slot) const { return values_[slot]; }
    std::size_t nb_slots() const { return levels_.front().nb_slots; }

    void add_extra_unknowns(index_t count) {
        nb_extras_ += count;
        const auto total = nb_slots() + nb_extras_;
        values_.resize(total, 0.);
        rhs_.resize(total, 0.);
    }
    Slot extra_slot(index_t extra) const { return nb_slots() + extra; }

    void add_row(absl::Span<const Entry> row, double rhs) {
        const auto first_extra = nb_slots();
        bool has_extra{false};
        for (const auto& p : row) {
            if (p.slot >= first_extra) {
                if (p.slot - first_extra >= nb_extras_) {
                    throw OpenQuarnException{
                        "[MultilevelNormalSolver::add_row] The slot ", p.slot,
                        " is beyond the box and the ", nb_extras_,
                        " extra unknowns."};
                }
                has_extra = true;
            }
        }
        if (!has_extra) {
            add_box_row(row, rhs);
            return;
        }
        box_part_.clear();
        for (const auto& p : row) {
            if (p.slot < first_extra) {
                box_part_.push_back(p);
                continue;
            }
            const auto extra = static_cast<Eigen::Index>(p.slot - first_extra);
            rhs_[p.slot] += p.value * rhs;
            for (const auto& q : row) {
                if (q.slot < first_extra) {
                    coupling_triplets_.emplace_back(
                        static_cast<Eigen::Index>(q.slot), extra,
                        q.value * p.value);
                } else {
                    extra_triplets_.emplace_back(
                        extra, static_cast<Eigen::Index>(q.slot - first_extra),
                        p.value * q.value);
                }
            }
        }
        if (!box_part_.empty()) {
            add_box_row(box_part_, rhs);
        }
    }

    void add_box_row(absl::Span<const Entry> row, double rhs) {
        auto& fine = levels_.front();
        rows_.insert(rows_.end(), row.begin(), row.end());
        row_ends_.push_back(rows_.size());
        for (const auto& p : row) {
            rhs_[p.slot] += p.value * rhs;
            for (const auto& q : row) {
                const auto difference = static_cast<std::ptrdiff_t>(q.slot) -
                                        static_cast<std::ptrdiff_t>(p.slot);
                const auto k = offset_index(fine, difference);
                if (k >= CENTER) {
                    fine.at(p.slot, k - CENTER) += p.value * q.value;
                }
            }
        }
    }

    void add_second_differences(absl::Span<const std::uint16_t> masks,
                                absl::Span<const Direction> directions,
                                absl::Span<const double> weights,
                                index_t nb_threads) {
        run(nb_threads, [&] {
            auto& fine = levels_.front();
            const auto nb_directions = directions.size();
            std::vector<std::ptrdiff_t> step(nb_directions);
            std::vector<index_t> h1(nb_directions);
            std::vector<index_t> h2(nb_directions);
            std::vector<double> squared(nb_directions);
            for (std::size_t d = 0; d < nb_directions; ++d) {
                Offset<dimension> once;
                Offset<dimension> twice;
                for (index_t axis = 0; axis < dimension; ++axis) {
                    once[axis] = directions[d][axis];
                    twice[axis] = 2 * directions[d][axis];
                }
                // Written towards the stored half of the stencil.
                if (stencil_index<dimension>(once) < CENTER) {
                    for (index_t axis = 0; axis < dimension; ++axis) {
                        once[axis] = -once[axis];
                        twice[axis] = -twice[axis];
                    }
                }
                const auto k1 = stencil_index<dimension>(once);
                step[d] = fine.offsets[k1];
                h1[d] = k1 - CENTER;
                h2[d] = stencil_index<dimension>(twice) - CENTER;
                squared[d] = weights[d] * weights[d];
            }
            masks_.assign(masks.begin(), masks.end());
            steps_ = step;
            squared_ = squared;
            is_matrix_free_ = true;
            fine.for_each_vertex([&](Slot s, const Indices&) {
                for (std::size_t d = 0; d < nb_directions; ++d) {
                    const std::uint16_t bit =
                        static_cast<std::uint16_t>(1u << d);
                    const auto up = static_cast<Slot>(
                        static_cast<std::ptrdiff_t>(s) + step[d]);
                    const auto down = static_cast<Slot>(
                        static_cast<std::ptrdiff_t>(s) - step[d]);
                    const double here = (masks[s] & bit) ? squared[d] : 0.;
                    const double above = (masks[up] & bit) ? squared[d] : 0.;
                    const double below = (masks[down] & bit) ? squared[d] : 0.;
                    fine.at(s, 0) += below + 4. * here + above;
                    fine.at(s, h1[d]) += -2. * (here + above);
                    fine.at(s, h2[d]) += above;
                }
            });
        });
    }

    Result solve(const Settings& settings) {
        Result result;
        run(settings.nb_threads, [&] { solve_in_arena(settings, result); });
        return result;
    }

private:
    template <typename Function>
    static void run(index_t nb_threads, const Function& function) {
#if defined(__SANITIZE_THREAD__)
        static_cast<void>(nb_threads);
        function();
#else
        if (nb_threads == 0) {
            function();
            return;
        }
        tbb::task_arena arena{static_cast<int>(nb_threads)};
        arena.execute(function);
#endif
    }

    /// Stencil index of a slot difference on a level; throws when the
    /// difference is not within two steps along every axis.
    static index_t offset_index(const Level& level, std::ptrdiff_t difference) {
        Offset<dimension> offset;
        // Decompose from the last axis: every component lies in [-2, 2],
        // far below half the padded extent of the axis below it.
        for (index_t axis = dimension; axis-- > 0;) {
            const auto stride = level.stride[axis];
            const auto component = static_cast<std::ptrdiff_t>(std::lround(
                static_cast<double>(difference) / static_cast<double>(stride)));
            offset[axis] = static_cast<int>(component);
            difference -= component * stride;
        }
        for (index_t axis = 0; axis < dimension; ++axis) {
            if (offset[axis] < -2 || offset[axis] > 2) {
                throw OpenQuarnException{
                    "[MultilevelNormalSolver::add_row] A row spans more than "
                    "two grid steps along axis ",
                    axis, "."};
            }
        }
        return stencil_index<dimension>(offset);
    }

    void solve_in_arena(const Settings& settings, Result& result) {
        const Timer setup;
        auto& fine = levels_.front();
        fine.for_each_vertex([&](Slot s, const Indices&) {
            const double diagonal = fine.at(s, 0);
            if (is_active_[s] && diagonal > 0.) {
                fine.inverse_diagonal[s] = 1. / diagonal;
            } else {
                // No row touches the slot: its row and column are zero.
                for (index_t h = 0; h < HALF; ++h) {
                    fine.at(s, h) = 0.;
                }
            }
        });
        if (is_matrix_free_) {
            mark_constant_rows();
        }
        build_levels();
        if (levels_.size() > 1 && is_matrix_free_) {
            drop_finest_stencil();
        } else {
            is_matrix_free_ = false;
        }
        for (auto& level : levels_) {
            estimate_spectrum(level);
        }
        factorize_coarsest();
        set_up_extras();
        result.nb_levels = static_cast<index_t>(levels_.size());
        result.nb_coarsest_unknowns =
            static_cast<index_t>(coarsest_slots_.size());
        result.setup_seconds = setup.seconds();

        const Timer solve;
        iterate(settings, result);
        result.solve_seconds = solve.seconds();
        for (const auto& level : levels_) {
            result.nb_bytes += level.nb_bytes();
        }
        result.nb_bytes +=
            sizeof(double) *
                (values_.capacity() + rhs_.capacity() + cg_r_.capacity() +
                 cg_z_.capacity() + cg_p_.capacity()) +
            is_active_.capacity() +
            sizeof(double) *
                (static_cast<std::size_t>(coupling_.nonZeros()) +
                 static_cast<std::size_t>(extra_block_.nonZeros()) +
                 box_work_.capacity() + extra_work_.size() +
                 full_q_.capacity());
    }

    /// The blocks of the extra unknowns: their coupling to the box vertices
    /// (rows of untouched vertices dropped) and their own block, factorized.
    /// An extra unknown that no row touches keeps its value.
    void set_up_extras() {
        if (nb_extras_ == 0) {
            return;
        }
        const auto& fine = levels_.front();
        const auto n = static_cast<Eigen::Index>(nb_extras_);
        std::vector<Eigen::Triplet<double>> kept;
        kept.reserve(coupling_triplets_.size());
        for (const auto& t : coupling_triplets_) {
            if (fine.inverse_diagonal[static_cast<Slot>(t.row())] > 0.) {
                kept.push_back(t);
            }
        }
        std::vector<Eigen::Triplet<double>>{}.swap(coupling_triplets_);
        coupling_.resize(static_cast<Eigen::Index>(fine.nb_slots), n);
        coupling_.setFromTriplets(kept.begin(), kept.end());
        std::vector<double> diagonal(nb_extras_, 0.);
        for (const auto& t : extra_triplets_) {
            if (t.row() == t.col()) {
                diagonal[static_cast<std::size_t>(t.row())] += t.value();
            }
        }
        extra_is_held_.assign(nb_extras_, 0);
        for (index_t e = 0; e < nb_extras_; ++e) {
            if (!(diagonal[e] > 0.)) {
                extra_is_held_[e] = 1;
                extra_triplets_.emplace_back(e, e, 1.);
            }
        }
        extra_block_.resize(n, n);
        extra_block_.setFromTriplets(extra_triplets_.begin(),
                                     extra_triplets_.end());
        std::vector<Eigen::Triplet<double>>{}.swap(extra_triplets_);
        extra_solver_.compute(extra_block_);
        if (extra_solver_.info() != Eigen::Success) {
            throw OpenQuarnException{
                "[MultilevelNormalSolver::solve] The equations of the ", n,
                " extra unknowns are singular."};
        }
        box_work_.assign(fine.nb_slots, 0.);
        extra_work_.resize(n);
    }

    /// y = N x over the box vertices and the extra unknowns.
    void apply_full(const double* x, double* y) {
        const auto& fine = levels_.front();
        apply_operator(fine, x, y);
        if (nb_extras_ == 0) {
            return;
        }
        const auto nb = static_cast<Eigen::Index>(fine.nb_slots);
        const auto n = static_cast<Eigen::Index>(nb_extras_);
        const Eigen::Map<const Eigen::VectorXd> x_box{x, nb};
        const Eigen::Map<const Eigen::VectorXd> x_extra{x + nb, n};
        Eigen::Map<Eigen::VectorXd> y_box{y, nb};
        Eigen::Map<Eigen::VectorXd> y_extra{y + nb, n};
        y_box += coupling_ * x_extra;
        y_extra = coupling_.transpose() * x_box;
        y_extra += extra_block_ * x_extra;
    }

    /// z = M r: the extra unknowns solved exactly, one cycle on the box
    /// vertices against the rest, the extra unknowns again (symmetric, as
    /// the order extra, box, extra reads the same both ways). Returns r^T z.
    double precondition(const double* r, double* z) {
        if (nb_extras_ == 0) {
            double r_dot_z{0.};
            cycle(0, r, z, &r_dot_z);
            return r_dot_z;
        }
        const auto& fine = levels_.front();
        const auto nb = static_cast<Eigen::Index>(fine.nb_slots);
        const auto n = static_cast<Eigen::Index>(nb_extras_);
        const Eigen::Map<const Eigen::VectorXd> r_box{r, nb};
        const Eigen::Map<const Eigen::VectorXd> r_extra{r + nb, n};
        Eigen::Map<Eigen::VectorXd> z_box{z, nb};
        Eigen::Map<Eigen::VectorXd> z_extra{z + nb, n};
        z_extra = extra_solver_.solve(r_extra);
        Eigen::Map<Eigen::VectorXd> work{box_work_.data(), nb};
        work = r_box - coupling_ * z_extra;
        cycle(0, box_work_.data(), z);
        extra_work_ = r_extra - coupling_.transpose() * z_box;
        z_extra = extra_solver_.solve(extra_work_);
        return parallel_sum(fine.nb_slots + nb_extras_,
                            [&](std::size_t i) { return r[i] * z[i]; });
    }

    /// Whether the unknown of that index of the full vectors is solved for.
    bool is_unknown(std::size_t i) const {
        const auto& fine = levels_.front();
        if (i < fine.nb_slots) {
            return fine.inverse_diagonal[i] > 0.;
        }
        return extra_is_held_[i - fine.nb_slots] == 0;
    }

    /// Halves the cells along the axes that have enough of them, leaving
    /// out those whose cells are already more than twice as long as the
    /// shortest of them (semi-coarsening, which keeps point smoothing
    /// effective on stretched cells).
    void build_levels() {
        auto lengths = cell_lengths_;
        while (true) {
            auto& fine = levels_.back();
            Indices coarse_nb;
            bool is_coarsened{false};
            double shortest{0.};
            for (index_t axis = 0; axis < dimension; ++axis) {
                if (fine.nb[axis] - 1 >= MIN_CELLS_TO_COARSEN &&
                    (shortest == 0. || lengths[axis] < shortest)) {
                    shortest = lengths[axis];
                }
            }
            for (index_t axis = 0; axis < dimension; ++axis) {
                const auto nb_cells = fine.nb[axis] - 1;
                if (nb_cells >= MIN_CELLS_TO_COARSEN &&
                    lengths[axis] <= 2. * shortest) {
                    fine.factor[axis] = 2;
                    coarse_nb[axis] = (nb_cells + 1) / 2 + 1;
                    lengths[axis] *= 2.;
                    is_coarsened = true;
                } else {
                    coarse_nb[axis] = fine.nb[axis];
                }
            }
            if (!is_coarsened) {
                break;
            }
            Level coarse{coarse_nb};
            galerkin(levels_.back(), coarse);
            levels_.push_back(std::move(coarse));
        }
        for (std::size_t l = 0; l < levels_.size(); ++l) {
            levels_[l].allocate_work(l > 0);
        }
    }

    struct Contribution {
        index_t h;
        double weight;
    };
    /// For a child at relative position c in {-1, 0, 1}^D of its coarse
    /// vertex (2 I + c along halved axes, I along the others) and a fine
    /// stencil index k: the stored coarse entries that N(child, child + k)
    /// feeds, with the prolongation weights of the neighbour's parents.
    struct GalerkinTable {
        std::vector<std::size_t> begin;
        std::vector<Contribution> contributions;
    };

    static index_t nb_child_positions() {
        index_t count{1};
        for (index_t axis = 0; axis < dimension; ++axis) {
            count *= 3;
        }
        return count;
    }

    static GalerkinTable galerkin_table(const Indices& factor) {
        GalerkinTable table;
        const auto nb_positions = nb_child_positions();
        table.begin.reserve(nb_positions * STENCIL + 1);
        for (index_t position = 0; position < nb_positions; ++position) {
            Offset<dimension> child;
            auto rest = position;
            for (index_t axis = 0; axis < dimension; ++axis) {
                child[axis] = static_cast<int>(rest % 3) - 1;
                rest /= 3;
            }
            for (index_t k = 0; k < STENCIL; ++k) {
                table.begin.push_back(table.contributions.size());
                const auto offset = stencil_offset<dimension>(k);
                std::array<AxisParents<int>, dimension> parents;
                for (index_t axis = 0; axis < dimension; ++axis) {
                    parents[axis] = axis_parents<int>(
                        child[axis] + offset[axis], factor[axis]);
                }
                std::array<index_t, dimension> p{};
                while (true) {
                    Offset<dimension> coarse_offset;
                    double weight{1.};
                    bool fits{true};
                    for (index_t axis = 0; axis < dimension; ++axis) {
                        coarse_offset[axis] =
                            parents[axis].parents[p[axis]].first;
                        weight *= parents[axis].parents[p[axis]].second;
                        fits = fits && coarse_offset[axis] >= -2 &&
                               coarse_offset[axis] <= 2;
                    }
                    if (fits) {
                        const auto index =
                            stencil_index<dimension>(coarse_offset);
                        if (index >= CENTER) {
                            table.contributions.push_back(
                                {index - CENTER, weight});
                        }
                    }
                    if (!next_combination(
                            p, [&](index_t a) { return parents[a].nb; })) {
                        break;
                    }
                }
            }
        }
        table.begin.push_back(table.contributions.size());
        return table;
    }

    /// The coarse stencil P^T N P, vertex by vertex of the coarse level.
    void galerkin(const Level& fine, Level& coarse) const {
        const auto table = galerkin_table(fine.factor);
        // Adds the products of one child's row (entry(k) = N(child, child +
        // offsets[k])) to the coarse row.
        const auto add_child = [&](index_t position, double child_weight,
                                   const auto& entry,
                                   std::array<double, HALF>& sum) {
            for (index_t k = 0; k < STENCIL; ++k) {
                const double value = entry(k);
                if (value == 0.) {
                    continue;
                }
                const double scaled = child_weight * value;
                const auto cell = position * STENCIL + k;
                for (auto e = table.begin[cell]; e < table.begin[cell + 1];
                     ++e) {
                    const auto& contribution = table.contributions[e];
                    sum[contribution.h] += scaled * contribution.weight;
                }
            }
        };
        const bool has_constant_rows = !fine.is_constant.empty();
        if (has_constant_rows) {
            // The coarse row of a vertex whose children all have the
            // constant row, computed once.
            const auto constant_entry = [&](index_t k) {
                return k >= CENTER ? fine.constant_row[k - CENTER]
                                   : fine.constant_row[CENTER - k];
            };
            coarse.constant_row.fill(0.);
            for (index_t position = 0; position < nb_child_positions();
                 ++position) {
                double weight{1.};
                bool exists{true};
                auto rest = position;
                for (index_t axis = 0; axis < dimension; ++axis) {
                    const int c = static_cast<int>(rest % 3) - 1;
                    rest /= 3;
                    if (fine.factor[axis] == 1) {
                        exists = exists && c == 0;
                    } else if (c != 0) {
                        weight *= 0.5;
                    }
                }
                if (exists) {
                    add_child(position, weight, constant_entry,
                              coarse.constant_row);
                }
            }
            coarse.is_constant.assign(coarse.nb_slots, 0);
        }
        // What a child with the constant row at each relative position adds
        // to its coarse row, before its prolongation weight.
        std::vector<std::array<double, HALF>> constant_child;
        if (has_constant_rows) {
            const auto constant_entry = [&](index_t k) {
                return k >= CENTER ? fine.constant_row[k - CENTER]
                                   : fine.constant_row[CENTER - k];
            };
            constant_child.resize(nb_child_positions());
            for (index_t position = 0; position < nb_child_positions();
                 ++position) {
                constant_child[position].fill(0.);
                add_child(position, 1., constant_entry,
                          constant_child[position]);
            }
        }
        coarse.for_each_vertex([&](Slot coarse_slot, const Indices& vertex) {
            std::array<double, HALF> sum{};
            // Children along each axis: relative position, fine index,
            // weight.
            std::array<AxisChildren, dimension> children;
            bool has_all_children{true};
            for (index_t axis = 0; axis < dimension; ++axis) {
                children[axis] = axis_children(vertex[axis], fine.factor[axis],
                                               fine.nb[axis]);
                has_all_children =
                    has_all_children &&
                    (fine.factor[axis] == 1 || children[axis].nb == 3);
            }
            // Runs visit(child slot, child weight, position) over the
            // children.
            const auto for_each_child = [&](const auto& visit) {
                std::array<index_t, dimension> c{};
                while (true) {
                    Indices child;
                    double child_weight{1.};
                    index_t position{0};
                    index_t factor{1};
                    for (index_t axis = 0; axis < dimension; ++axis) {
                        const auto& chosen = children[axis].children[c[axis]];
                        child[axis] = chosen.index;
                        child_weight *= chosen.weight;
                        position +=
                            static_cast<index_t>(chosen.position + 1) * factor;
                        factor *= 3;
                    }
                    visit(fine.slot(child), child_weight, position);
                    if (!next_combination(
                            c, [&](index_t a) { return children[a].nb; })) {
                        return;
                    }
                }
            };
            bool is_constant{has_constant_rows && has_all_children};
            if (is_constant) {
                for_each_child([&](Slot child_slot, double, index_t) {
                    is_constant = is_constant && fine.is_constant[child_slot];
                });
            }
            if (is_constant) {
                sum = coarse.constant_row;
            } else {
                for_each_child([&](Slot child_slot, double child_weight,
                                   index_t position) {
                    if (has_constant_rows && fine.is_constant[child_slot]) {
                        const auto& added = constant_child[position];
                        for (index_t h = 0; h < HALF; ++h) {
                            sum[h] += child_weight * added[h];
                        }
                    } else if (fine.inverse_diagonal[child_slot] != 0.) {
                        add_child(
                            position, child_weight,
                            [&](index_t k) {
                                return fine.entry(child_slot, k);
                            },
                            sum);
                    }
                });
            }
            if (is_constant) {
                coarse.is_constant[coarse_slot] = 1;
            }
            for (index_t h = 0; h < HALF; ++h) {
                coarse.at(coarse_slot, h) = sum[h];
            }
            coarse.inverse_diagonal[coarse_slot] =
                sum[0] > 0. ? 1. / sum[0] : 0.;
        });
    }

    /// Bounds of the Chebyshev smoother from a power iteration on D^-1 N.
    void estimate_spectrum(Level& level) const {
        std::vector<double> v(level.nb_slots, 0.);
        std::vector<double> w(level.nb_slots, 0.);
        level.for_each_vertex([&](Slot s, const Indices& vertex) {
            if (level.inverse_diagonal[s] > 0.) {
                // Close to the checkerboard, where the largest eigenvalues
                // of such operators lie, with every frequency present.
                index_t parity{0};
                for (index_t axis = 0; axis < dimension; ++axis) {
                    parity += vertex[axis];
                }
                v[s] = (parity % 2 == 0 ? 1. : -1.) +
                       0.25 * std::sin(static_cast<double>(s) * 0.7071);
            }
        });
        double estimate{1.};
        double norm_v = std::sqrt(parallel_sum(
            level.nb_slots, [&](std::size_t i) { return v[i] * v[i]; }));
        for (index_t iteration = 0; iteration < POWER_ITERATIONS; ++iteration) {
            apply_operator(level, v.data(), w.data());
            // w = D^-1 N v and its norm in one pass (zero on the padding,
            // where the inverse diagonal is zero).
            const double norm_w =
                std::sqrt(parallel_sum(level.nb_slots, [&](std::size_t i) {
                    w[i] *= level.inverse_diagonal[i];
                    return w[i] * w[i];
                }));
            if (norm_w == 0. || norm_v == 0.) {
                break;
            }
            estimate = norm_w / norm_v;
            // The next vector is w itself, unscaled: a handful of products
            // with D^-1 N, whose norm is a few units, cannot overflow.
            std::swap(v, w);
            norm_v = norm_w;
        }
        level.upper = UPPER_MARGIN * estimate;
        level.lower = level.upper / smoothing_range<dimension>();
    }

    void factorize_coarsest() {
        const auto& level = levels_.back();
        coarsest_slots_.clear();
        std::vector<index_t> position(level.nb_slots, NO_ID);
        for (std::size_t line = 0; line < level.nb_lines; ++line) {
            auto vertex = level.line_vertex(line);
            const auto first = level.slot(vertex);
            for (index_t i = 0; i < level.nb[0]; ++i) {
                if (level.inverse_diagonal[first + i] > 0.) {
                    position[first + i] =
                        static_cast<index_t>(coarsest_slots_.size());
                    coarsest_slots_.push_back(first + i);
                }
            }
        }
        const auto n = static_cast<Eigen::Index>(coarsest_slots_.size());
        Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(n, n);
        for (Eigen::Index row = 0; row < n; ++row) {
            const auto s = coarsest_slots_[static_cast<std::size_t>(row)];
            for (index_t k = 0; k < STENCIL; ++k) {
                const auto neighbour = static_cast<Slot>(
                    static_cast<std::ptrdiff_t>(s) + level.offsets[k]);
                if (position[neighbour] != NO_ID) {
                    matrix(row, position[neighbour]) = level.entry(s, k);
                }
            }
        }
        coarsest_.compute(matrix);
    }

    void apply_operator(const Level& level, const double* x, double* y) const {
        if (is_matrix_free_ && &level == &levels_.front()) {
            apply_without_stencil(x, y);
        } else {
            level.apply(x, y);
        }
    }

    /// Marks the vertices where every second difference around is written.
    void mark_uniform_vertices() {
        auto& fine = levels_.front();
        const auto all = static_cast<std::uint16_t>((1u << steps_.size()) - 1);
        is_uniform_.assign(fine.nb_slots, 0);
        fine.for_each_vertex([&](Slot s, const Indices&) {
            if (masks_[s] != all) {
                return;
            }
            for (const auto step : steps_) {
                if (masks_[static_cast<Slot>(static_cast<std::ptrdiff_t>(s) +
                                             step)] != all ||
                    masks_[static_cast<Slot>(static_cast<std::ptrdiff_t>(s) -
                                             step)] != all) {
                    return;
                }
            }
            is_uniform_[s] = 1;
        });
    }

    /// Marks the finest vertices where every second difference around is
    /// written and no row added one by one reaches: their stencil rows are
    /// all the same, and so are the coarse rows above them.
    void mark_constant_rows() {
        auto& fine = levels_.front();
        std::vector<char> is_in_row(fine.nb_slots, 0);
        for (const auto& entry : rows_) {
            is_in_row[entry.slot] = 1;
        }
        mark_uniform_vertices();
        fine.is_constant.assign(fine.nb_slots, 0);
        bool has_constant{false};
        for (Slot s = 0; s < fine.nb_slots; ++s) {
            if (is_uniform_[s] && !is_in_row[s]) {
                fine.is_constant[s] = 1;
                if (!has_constant) {
                    has_constant = true;
                    for (index_t h = 0; h < HALF; ++h) {
                        fine.constant_row[h] = fine.at(s, h);
                    }
                }
            }
        }
        if (!has_constant) {
            fine.is_constant.clear();
        }
    }

    /// Prepares the finest operator's products without its stencil, whose
    /// memory is then released.
    void drop_finest_stencil() {
        auto& fine = levels_.front();
        // Where it holds: sum over d of w_d^2 (1, -4, 6, -4, 1) along d.
        uniform_center_ = 0.;
        uniform_stencil_.clear();
        for (std::size_t d = 0; d < steps_.size(); ++d) {
            uniform_center_ += 6. * squared_[d];
            for (const int sign : {-1, 1}) {
                uniform_stencil_.emplace_back(sign * steps_[d],
                                              -4. * squared_[d]);
                uniform_stencil_.emplace_back(2 * sign * steps_[d],
                                              squared_[d]);
            }
        }
        std::vector<double>{}.swap(fine.stencil);
    }

    /// y = N x on the finest level: the second differences vertex by vertex
    /// (a constant stencil on runs of uniform vertices), then the rows.
    void apply_without_stencil(const double* x, double* y) const {
        const auto& fine = levels_.front();
        parallel_chunks(
            fine.nb_lines, fine.line_grain,
            [&](std::size_t begin, std::size_t end) {
                for (auto line = begin; line < end; ++line) {
                    const auto first = fine.slot(fine.line_vertex(line));
                    const auto count = fine.nb[0];
                    index_t i{0};
                    while (i < count) {
                        if (!is_uniform_[first + i]) {
                            y[first + i] = masked_product(first + i, x);
                            ++i;
                            continue;
                        }
                        auto run_end = i;
                        while (run_end < count &&
                               is_uniform_[first + run_end]) {
                            ++run_end;
                        }
                        uniform_run(first + i, run_end - i, x, y);
                        i = run_end;
                    }
                }
            });
        for (std::size_t r = 0; r < row_ends_.size(); ++r) {
            const auto row_begin = r == 0 ? 0 : row_ends_[r - 1];
            double product{0.};
            for (auto e = row_begin; e < row_ends_[r]; ++e) {
                product += rows_[e].value * x[rows_[e].slot];
            }
            for (auto e = row_begin; e < row_ends_[r]; ++e) {
                y[rows_[e].slot] += rows_[e].value * product;
            }
        }
    }

    void uniform_run(Slot first,
                     index_t count,
                     const double* __restrict__ x,
                     double* __restrict__ y) const {
        if (uniform_stencil_.size() == 16) {
            // The four directions of a plane: one pass with every term.
            uniform_run_fixed<16>(first, count, x, y);
            return;
        }
        const double* x_run = x + first;
        double* y_run = y + first;
        for (index_t i = 0; i < count; ++i) {
            y_run[i] = uniform_center_ * x_run[i];
        }
        for (const auto& term : uniform_stencil_) {
            const double* shifted = x_run + term.first;
            const double coefficient = term.second;
            for (index_t i = 0; i < count; ++i) {
                y_run[i] += coefficient * shifted[i];
            }
        }
    }

    /// uniform_run with the number of terms known, each value of y
    /// written once.
    template <std::size_t nb_terms>
    void uniform_run_fixed(Slot first,
                           index_t count,
                           const double* __restrict__ x,
                           double* __restrict__ y) const {
        std::array<std::ptrdiff_t, nb_terms> shifts;
        std::array<double, nb_terms> coefficients;
        for (std::size_t t = 0; t < nb_terms; ++t) {
            shifts[t] = uniform_stencil_[t].first;
            coefficients[t] = uniform_stencil_[t].second;
        }
        const double* x_run = x + first;
        double* y_run = y + first;
        for (index_t i = 0; i < count; ++i) {
            double sum = uniform_center_ * x_run[i];
            for (std::size_t t = 0; t < nb_terms; ++t) {
                sum += coefficients[t] * x_run[i + shifts[t]];
            }
            y_run[i] = sum;
        }
    }

    /// Row s of the second-difference part: the rows centred at s - d, s
    /// and s + d that are written, for every direction d.
    double masked_product(Slot s, const double* x) const {
        double sum{0.};
        const auto here = static_cast<std::ptrdiff_t>(s);
        for (std::size_t d = 0; d < steps_.size(); ++d) {
            const auto bit = static_cast<std::uint16_t>(1u << d);
            const auto step = steps_[d];
            const bool is_below =
                (masks_[static_cast<Slot>(here - step)] & bit) != 0;
            const bool is_here = (masks_[s] & bit) != 0;
            const bool is_above =
                (masks_[static_cast<Slot>(here + step)] & bit) != 0;
            if (!(is_below || is_here || is_above)) {
                continue;
            }
            const double x0 = x[s];
            const double below = x[static_cast<Slot>(here - step)];
            const double above = x[static_cast<Slot>(here + step)];
            double term{0.};
            if (is_below) {
                term += x[static_cast<Slot>(here - 2 * step)] - 2. * below + x0;
            }
            if (is_here) {
                term -= 2. * (below - 2. * x0 + above);
            }
            if (is_above) {
                term += x0 - 2. * above + x[static_cast<Slot>(here + 2 * step)];
            }
            sum += squared_[d] * term;
        }
        return sum;
    }

    /// x = M b: one multigrid cycle from zero on the level; b^T x in
    /// b_dot_x when given (summed in the last pass over x).
    void cycle(std::size_t l,
               const double* b,
               double* x,
               double* b_dot_x = nullptr) {
        auto& level = levels_[l];
        if (l + 1 == levels_.size()) {
            solve_coarsest(b, x);
            if (b_dot_x != nullptr) {
                *b_dot_x = level.sum_over_vertices(
                    [&](Slot s) { return b[s] * x[s]; });
            }
            return;
        }
        smooth(level, b, x, true);
        apply_operator(level, x, level.q.data());
        auto& coarse = levels_[l + 1];
        restrict_residual(level, b, level.q.data(), coarse);
        cycle(l + 1, coarse.b.data(), coarse.x.data());
        // Only where the coarse level is at most a quarter of this one, as
        // semi-coarsened levels would make the W-cycle's cost grow with the
        // number of levels.
        index_t reduction{1};
        for (index_t axis = 0; axis < dimension; ++axis) {
            reduction *= level.factor[axis];
        }
        if (cycles_per_level<dimension>() > 1 && reduction >= 4 &&
            l + 2 < levels_.size()) {
            // A second coarse cycle, on the coarse residual (W-cycle).
            apply_operator(coarse, coarse.x.data(), coarse.q.data());
            coarse.for_each_vertex([&](Slot s, const Indices&) {
                coarse.w1[s] = coarse.b[s] - coarse.q[s];
            });
            cycle(l + 1, coarse.w1.data(), coarse.w2.data());
            coarse.for_each_vertex(
                [&](Slot s, const Indices&) { coarse.x[s] += coarse.w2[s]; });
        }
        prolongate_add(coarse, level, x);
        smooth(level, b, x, false, b_dot_x);
    }

    void solve_coarsest(const double* b, double* x) {
        const auto n = static_cast<Eigen::Index>(coarsest_slots_.size());
        auto& level = levels_.back();
        std::fill(x, x + level.nb_slots, 0.);
        if (n == 0) {
            return;
        }
        Eigen::VectorXd rhs(n);
        for (Eigen::Index i = 0; i < n; ++i) {
            rhs[i] = b[coarsest_slots_[static_cast<std::size_t>(i)]];
        }
        const Eigen::VectorXd solution = coarsest_.solve(rhs);
        for (Eigen::Index i = 0; i < n; ++i) {
            x[coarsest_slots_[static_cast<std::size_t>(i)]] = solution[i];
        }
    }

    /// Chebyshev iteration of N x = b preconditioned by the diagonal,
    /// smoothing_degree<dimension>() products with N; from zero when is_zero.
    /// The passes over the vectors are fused: from zero, x is only written
    /// (and the residual is b itself until the first product), and the last
    /// two steps go into x at once, x += d + (a d + c D^-1 (r - N d)).
    /// With b_dot_x, the last pass also sums b^T x into it.
    void smooth(Level& level,
                const double* b,
                double* x,
                bool is_zero,
                double* b_dot_x = nullptr) {
        constexpr index_t degree = smoothing_degree<dimension>();
        double* r = level.r.data();
        double* d = level.d.data();
        double* q = level.q.data();
        const double* inverse = level.inverse_diagonal.data();
        const double theta = 0.5 * (level.upper + level.lower);
        const double delta = 0.5 * (level.upper - level.lower);
        const double sigma = theta / delta;
        double rho = 1. / sigma;
        // The residual before the next product: b from zero, else r.
        const double* residual = r;
        if (is_zero) {
            if (degree == 1) {
                level.for_each_vertex([&](Slot s, const Indices&) {
                    x[s] = inverse[s] * b[s] / theta;
                });
                return;
            }
            level.for_each_vertex([&](Slot s, const Indices&) {
                d[s] = inverse[s] * b[s] / theta;
            });
            residual = b;
        } else {
            apply_operator(level, x, q);
            level.for_each_vertex([&](Slot s, const Indices&) {
                r[s] = b[s] - q[s];
                d[s] = inverse[s] * r[s] / theta;
            });
        }
        // The last pass over x also sums b . x when it is asked for.
        const auto last_pass = [&](const auto& add) {
            if (b_dot_x != nullptr) {
                *b_dot_x = level.sum_over_vertices(add);
            } else {
                level.for_each_vertex([&](Slot s, const Indices&) { add(s); });
            }
        };
        // x is still zero while is_first.
        bool is_first{is_zero};
        for (index_t k = 0; k < degree; ++k) {
            if (k + 1 == degree) {
                const auto add = [&](Slot s) {
                    x[s] += d[s];
                    return b[s] * x[s];
                };
                last_pass(add);
                break;
            }
            apply_operator(level, d, q);
            const double next = 1. / (2. * sigma - rho);
            const double a = next * rho;
            const double c = 2. * next / delta;
            rho = next;
            if (k + 2 == degree) {
                const auto add = [&](Slot s) {
                    const double step =
                        d[s] + a * d[s] + c * inverse[s] * (residual[s] - q[s]);
                    x[s] = is_first ? step : x[s] + step;
                    return b[s] * x[s];
                };
                last_pass(add);
                break;
            }
            level.for_each_vertex([&](Slot s, const Indices&) {
                x[s] = is_first ? d[s] : x[s] + d[s];
                r[s] = residual[s] - q[s];
                d[s] = a * d[s] + c * inverse[s] * r[s];
            });
            residual = r;
            is_first = false;
        }
    }

    /// Runs visit(first slot, weight) over the fine lines along axis 0 that
    /// restrict to the coarse line starting at vertex, with their weights
    /// along the other axes.
    template <typename Visit>
    static void for_each_child_line(const Level& fine,
                                    const Indices& vertex,
                                    const Visit& visit) {
        std::array<AxisChildren, dimension> children;
        children[0] = {{{{0, 0, 1.}}}, 1};
        for (index_t axis = 1; axis < dimension; ++axis) {
            children[axis] =
                axis_children(vertex[axis], fine.factor[axis], fine.nb[axis]);
        }
        std::array<index_t, dimension> c{};
        while (true) {
            Indices child;
            double weight{1.};
            for (index_t axis = 0; axis < dimension; ++axis) {
                child[axis] = children[axis].children[c[axis]].index;
                weight *= children[axis].children[c[axis]].weight;
            }
            visit(fine.slot(child), weight);
            if (!next_combination(c,
                                  [&](index_t a) { return children[a].nb; })) {
                return;
            }
        }
    }

    /// coarse.b = P^T (b - q), line by line of the coarse level: the fine
    /// lines above a coarse line are summed with their weights, then
    /// restricted along the line.
    static void restrict_residual(const Level& fine,
                                  const double* b,
                                  const double* q,
                                  Level& coarse) {
        const auto nb_fine = fine.nb[0];
        const bool is_halved = fine.factor[0] == 2;
        parallel_chunks(
            coarse.nb_lines, coarse.line_grain,
            [&](std::size_t begin, std::size_t end) {
                // Fine line sums shifted by one, zero beyond both ends.
                std::vector<double> sums(nb_fine + 3, 0.);
                double* sum = sums.data() + 1;
                for (auto line = begin; line < end; ++line) {
                    const auto vertex = coarse.line_vertex(line);
                    std::fill(sum, sum + nb_fine, 0.);
                    for_each_child_line(
                        fine, vertex, [&](Slot first, double weight) {
                            const double* b_line = b + first;
                            const double* q_line = q + first;
                            for (index_t j = 0; j < nb_fine; ++j) {
                                sum[j] += weight * (b_line[j] - q_line[j]);
                            }
                        });
                    const auto coarse_first = coarse.slot(vertex);
                    double* out = coarse.b.data() + coarse_first;
                    const double* inverse =
                        coarse.inverse_diagonal.data() + coarse_first;
                    for (index_t i = 0; i < coarse.nb[0]; ++i) {
                        const auto center =
                            static_cast<std::ptrdiff_t>(is_halved ? 2 * i : i);
                        const double value =
                            is_halved ? sum[center] + 0.5 * (sum[center - 1] +
                                                             sum[center + 1])
                                      : sum[center];
                        out[i] = inverse[i] > 0. ? value : 0.;
                    }
                }
            });
    }

    /// x += P coarse.x on the active fine vertices, line by line of the
    /// fine level: the coarse lines below a fine line are summed with their
    /// weights, then interpolated along the line.
    static void prolongate_add(const Level& coarse,
                               const Level& fine,
                               double* x) {
        const auto nb_coarse = coarse.nb[0];
        const bool is_halved = fine.factor[0] == 2;
        parallel_chunks(
            fine.nb_lines, fine.line_grain,
            [&](std::size_t begin, std::size_t end) {
                std::vector<double> sums(nb_coarse, 0.);
                double* sum = sums.data();
                for (auto line = begin; line < end; ++line) {
                    const auto vertex = fine.line_vertex(line);
                    std::array<AxisParents<index_t>, dimension> parents;
                    parents[0] = {{{{0, 1.}, {}}}, 1};
                    for (index_t axis = 1; axis < dimension; ++axis) {
                        parents[axis] = axis_parents<index_t>(
                            vertex[axis], fine.factor[axis]);
                    }
                    std::fill(sum, sum + nb_coarse, 0.);
                    std::array<index_t, dimension> p{};
                    while (true) {
                        Indices parent;
                        double weight{1.};
                        for (index_t axis = 0; axis < dimension; ++axis) {
                            parent[axis] = parents[axis].parents[p[axis]].first;
                            weight *= parents[axis].parents[p[axis]].second;
                        }
                        const double* x_line =
                            coarse.x.data() + coarse.slot(parent);
                        for (index_t i = 0; i < nb_coarse; ++i) {
                            sum[i] += weight * x_line[i];
                        }
                        if (!next_combination(
                                p, [&](index_t a) { return parents[a].nb; })) {
                            break;
                        }
                    }
                    const auto first = fine.slot(vertex);
                    const double* inverse =
                        fine.inverse_diagonal.data() + first;
                    double* x_fine = x + first;
                    for (index_t j = 0; j < fine.nb[0]; ++j) {
                        const double value =
                            !is_halved ? sum[j]
                            : j % 2 == 0
                                ? sum[j / 2]
                                : 0.5 * (sum[(j - 1) / 2] + sum[(j + 1) / 2]);
                        if (inverse[j] != 0.) {
                            x_fine[j] += value;
                        }
                    }
                }
            });
    }

    double dot(const std::vector<double>& a,
               const std::vector<double>& b) const {
        return parallel_sum(a.size(),
                            [&](std::size_t i) { return a[i] * b[i]; });
    }

    /// Conjugate gradient on N x = c preconditioned by one multigrid cycle.
    void iterate(const Settings& settings, Result& result) {
        auto& fine = levels_.front();
        const auto size = fine.nb_slots + nb_extras_;
        // Values of slots that no row touches are kept aside.
        std::vector<double>& x = values_;
        cg_r_.assign(size, 0.);
        cg_z_.assign(size, 0.);
        cg_p_.assign(size, 0.);
        full_q_.assign(size, 0.);
        auto& q = full_q_;
        parallel_each(size, [&](std::size_t i) {
            if (!is_unknown(i)) {
                rhs_[i] = 0.;
            }
        });
        // Reference: sqrt(c^T M c).
        const double reference =
            std::sqrt(std::fabs(precondition(rhs_.data(), cg_z_.data())));
        if (reference == 0.) {
            // A zero right-hand side: the solution is zero.
            parallel_each(size, [&](std::size_t i) {
                if (is_unknown(i)) {
                    x[i] = 0.;
                }
            });
            result.converged = true;
            return;
        }
        std::vector<double> held(size, 0.);
        parallel_each(size, [&](std::size_t i) {
            if (!is_unknown(i)) {
                held[i] = x[i];
                x[i] = 0.;
            }
        });
        const bool starts_from_zero = parallel_sum(size, [&](std::size_t i) {
                                          return std::fabs(x[i]);
                                      }) == 0.;
        double rz = reference * reference;
        if (starts_from_zero) {
            // r = c, whose cycle is the reference's.
            cg_r_ = rhs_;
        } else {
            apply_full(x.data(), q.data());
            parallel_each(size, [&](std::size_t i) {
                cg_r_[i] = is_unknown(i) ? rhs_[i] - q[i] : 0.;
            });
            rz = precondition(cg_r_.data(), cg_z_.data());
        }
        result.initial_error = std::sqrt(std::fabs(rz)) / reference;
        result.final_error = result.initial_error;
        cg_p_ = cg_z_;
        const index_t cap = settings.max_iterations;
        while (result.final_error > settings.tolerance &&
               result.nb_iterations < cap) {
            apply_full(cg_p_.data(), q.data());
            const double curvature = dot(cg_p_, q);
            if (!(curvature > 0.)) {
                break;
            }
            const double alpha = rz / curvature;
            parallel_each(size, [&](std::size_t i) {
                x[i] += alpha * cg_p_[i];
                cg_r_[i] -= alpha * q[i];
            });
            const double next = precondition(cg_r_.data(), cg_z_.data());
            ++result.nb_iterations;
            result.final_error = std::sqrt(std::fabs(next)) / reference;
            const double beta = next / rz;
            rz = next;
            parallel_each(size, [&](std::size_t i) {
                cg_p_[i] = cg_z_[i] + beta * cg_p_[i];
            });
        }
        result.converged = result.final_error <= settings.tolerance;
        parallel_each(size, [&](std::size_t i) {
            if (!is_unknown(i)) {
                x[i] = held[i];
            }
        });
    }

    std::vector<Level> levels_;
    std::array<double, dimension> cell_lengths_{filled_with_ones()};
    static std::array<double, dimension> filled_with_ones() {
        std::array<double, dimension> ones;
        ones.fill(1.);
        return ones;
    }
    // The finest operator without its stencil: the second differences from
    // their masks, steps and squared weights, plus the rows added one by
    // one, and the vertices where every second difference around is
    // written (there the operator is one constant stencil).
    bool is_matrix_free_{false};
    std::vector<std::uint16_t> masks_;
    std::vector<std::ptrdiff_t> steps_;
    std::vector<double> squared_;
    std::vector<Entry> rows_;
    std::vector<std::size_t> row_ends_;
    std::vector<char> is_uniform_;
    std::vector<std::pair<std::ptrdiff_t, double>> uniform_stencil_;
    double uniform_center_{0.};
    std::vector<char> is_active_;
    std::vector<double> values_;
    std::vector<double> rhs_;
    std::vector<double> cg_r_, cg_z_, cg_p_;
    std::vector<Slot> coarsest_slots_;
    Eigen::LDLT<Eigen::MatrixXd> coarsest_;
    // The extra unknowns: their values and right-hand sides follow the box
    // slots in values_ and rhs_.
    index_t nb_extras_{0};
    std::vector<Entry> box_part_;
    std::vector<Eigen::Triplet<double>> coupling_triplets_;
    std::vector<Eigen::Triplet<double>> extra_triplets_;
    Eigen::SparseMatrix<double> coupling_;
    Eigen::SparseMatrix<double> extra_block_;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> extra_solver_;
    std::vector<char> extra_is_held_;
    std::vector<double> box_work_;
    Eigen::VectorXd extra_work_;
    std::vector<double> full_q_;
};

template <index_t dimension>
MultilevelNormalSolver<dimension>::MultilevelNormalSolver(
    const Indices& nb_vertices)
    : impl_{std::make_unique<Impl>(nb_vertices)} {}

template <index_t dimension>
MultilevelNormalSolver<dimension>::~MultilevelNormalSolver() = default;

template <index_t dimension>
typename MultilevelNormalSolver<dimension>::Slot
MultilevelNormalSolver<dimension>::slot(const Indices& vertex) const {
    return impl_->slot(vertex);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::activate(Slot slot) {
    impl_->activate(slot);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::set_cell_lengths(
    const std::array<double, dimension>& lengths) {
    impl_->set_cell_lengths(lengths);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::set_value(Slot slot, double value) {
    impl_->set_value(slot, value);
}

template <index_t dimension>
double MultilevelNormalSolver<dimension>::value(Slot slot) const {
    return impl_->value(slot);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::add_row(absl::Span<const Entry> row,
                                                double rhs) {
    impl_->add_row(row, rhs);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::add_second_differences(
    absl::Span<const std::uint16_t> masks,
    absl::Span<const Direction> directions,
    absl::Span<const double> weights,
    index_t nb_threads) {
    impl_->add_second_differences(masks, directions, weights, nb_threads);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::add_extra_unknowns(index_t count) {
    impl_->add_extra_unknowns(count);
}

template <index_t dimension>
typename MultilevelNormalSolver<dimension>::Slot
MultilevelNormalSolver<dimension>::extra_slot(index_t extra) const {
    return impl_->extra_slot(extra);
}

template <index_t dimension>
std::size_t MultilevelNormalSolver<dimension>::nb_slots() const {
    return impl_->nb_slots();
}

template <index_t dimension>
typename MultilevelNormalSolver<dimension>::Result
MultilevelNormalSolver<dimension>::solve(const Settings& settings) {
    return impl_->solve(settings);
}

template class MultilevelNormalSolver<2>;
template class MultilevelNormalSolver<3>;

}  // namespace internal
}  // namespace quarn
