// SPDX-License-Identifier: MIT
// The strength family's trial solves against fresh multilevel solves of the
// same rows at the same strength: curvature by masks or row by row, with and
// without an inactive block, two data parts.
#include "quarn/numerics/scalar_function/multilevel/strength_family.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scalar_function/multilevel_helpers.hpp"

namespace quarn {
namespace {

using internal::RowEntry;

struct FamilyCase {
    std::string name;
    // Dimension 2 or 3, chosen at run time by the test body.
    index_t dimension;
    // The same vertex count on every axis.
    index_t nb_vertices;
    bool has_inactive_block;
    /// Curvature by masks (matrix-free finest level) or row by row.
    bool uses_masks;
};
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }
class StrengthFamilyTest : public ::testing::TestWithParam<FamilyCase> {};

// The rows are stored flat: row r covers entries[ends[r - 1], ends[r]), row 0 starts at 0, and
// rhs[r] is its right-hand side.
struct DataPart {
    std::vector<RowEntry> entries;
    std::vector<std::size_t> ends;
    std::vector<double> rhs;
};

template <index_t dimension>
void check_trials_match_fresh_solves(const FamilyCase& c) {
    using Family = internal::StrengthFamilySolver<dimension>;
    using Solver = internal::MultilevelNormalSolver<dimension>;
    // Every axis gets the same vertex count.
    typename Family::Indices nb;
    nb.fill(c.nb_vertices);
    std::array<double, dimension> lengths;
    lengths.fill(1.);
    // A level of the same box for the helpers' slots and masks.
    internal::Level<dimension> box{nb};
    const auto is_active = test::active_vertices(box, c.has_inactive_block);
    const auto masks = test::curvature_masks(box, is_active);
    const auto directions = test::curvature_directions<dimension>();
    const auto weights = test::curvature_weights<dimension>(lengths);
    std::mt19937 engine{5};
    std::uniform_real_distribution<double> unit{-1., 1.};
    std::vector<DataPart> parts(2);
    for (auto& part : parts) {
        // Each part gets 12 data rows per vertex along an axis, each with a random right-hand side
        // in [-1, 1].
        test::add_data_rows(box, is_active, 12 * c.nb_vertices, engine,
                            [&](const std::vector<RowEntry>& row) {
                                part.entries.insert(part.entries.end(),
                                                    row.begin(), row.end());
                                part.ends.push_back(part.entries.size());
                                part.rhs.push_back(unit(engine));
                            });
    }
    // Writes the curvature rows at a strength.
    const auto add_curvature = [&](auto& target, double strength,
                                   const auto& add_row) {
        std::vector<double> scaled(weights);
        for (auto& weight : scaled) {
            weight *= strength;
        }
        if (c.uses_masks) {
            target.add_second_differences(masks, directions, scaled, 0);
            return;
        }
        test::walk_vertices(box, [&](std::size_t s, const auto&) {
            for (std::size_t d = 0; d < directions.size(); ++d) {
                if ((masks[s] & (1u << d)) == 0) {
                    continue;
                }
                std::ptrdiff_t step{0};
                for (index_t axis = 0; axis < dimension; ++axis) {
                    step += directions[d][axis] * box.stride[axis];
                }
                const auto here = static_cast<std::ptrdiff_t>(s);
                const RowEntry row[3] = {
                    {static_cast<std::size_t>(here - step), scaled[d]},
                    {s, -2. * scaled[d]},
                    {static_cast<std::size_t>(here + step), scaled[d]}};
                add_row(absl::MakeConstSpan(row));
            }
        });
    };

    // The family's curvature is entered once at strength 1; solve then takes the strength, and the
    // comparison needs its trials to match fresh systems whose curvature is scaled by that
    // strength.
    Family family{nb, lengths};
    test::walk_vertices(box, [&](std::size_t s, const auto&) {
        if (is_active[s]) {
            family.activate(s);
        }
    });
    add_curvature(family, 1., [&](absl::Span<const RowEntry> row) {
        family.add_curvature_row(row);
    });
    // The curvature levels are built before the data parts are added.
    family.build_curvature_levels(0);
    for (const auto& part : parts) {
        family.add_data_part(part.entries, part.ends, part.rhs, 0);
    }
    typename Solver::Settings settings;
    settings.tolerance = 1e-11;
    // Each part is solved on its own: the fresh system holds only part p's rows besides the
    // curvature.
    for (index_t p = 0; p < parts.size(); ++p) {
        const auto& part = parts[p];
        // From small strengths, where the data part dominates, to large.
        std::vector<double> trial(family.nb_slots(), 0.);
        for (const double strength : {0.02, 1., 30.}) {
            // A new solver per strength, so that no state is carried over between strengths.
            Solver fresh{nb};
            fresh.set_cell_lengths(lengths);
            test::walk_vertices(box, [&](std::size_t s, const auto&) {
                if (is_active[s]) {
                    fresh.activate(s);
                }
            });
            add_curvature(fresh, strength, [&](absl::Span<const RowEntry> row) {
                // Curvature rows have a zero right-hand side.
                fresh.add_row(row, 0.);
            });
            for (std::size_t r = 0; r < part.ends.size(); ++r) {
                const auto begin = r == 0 ? 0 : part.ends[r - 1];
                fresh.add_row(absl::MakeConstSpan(part.entries.data() + begin,
                                                  part.ends[r] - begin),
                              part.rhs[r]);
            }
            ASSERT_TRUE(fresh.solve(settings).converged);
            // Each trial starts from the previous one's field, as the
            // cross-validation's do.
            const auto result = family.solve(p, strength, trial, settings);
            ASSERT_TRUE(result.converged);
            // At least two levels show the multilevel path was taken.
            EXPECT_GE(result.nb_levels, 2u);
            // The tolerance is relative to the largest fresh value, so its scale does not depend
            // on the random right-hand sides.
            double largest{0.};
            test::walk_vertices(box, [&](std::size_t s, const auto&) {
                largest = std::max(largest, std::abs(fresh.value(s)));
            });
            test::walk_vertices(box, [&](std::size_t s, const auto&) {
                EXPECT_NEAR(trial[s], fresh.value(s), 1e-8 * largest)
                    << "part " << p << " strength " << strength << " slot "
                    << s;
            });
        }
    }
}

TEST_P(StrengthFamilyTest, TrialSolvesMatchFreshSolves) {
    const auto& c = GetParam();
    // The dimension is a template parameter, so the run-time value picks the 2D or 3D
    // instantiation.
    if (c.dimension == 2) {
        check_trials_match_fresh_solves<2>(c);
    } else {
        check_trials_match_fresh_solves<3>(c);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, StrengthFamilyTest, ::testing::Values(
    FamilyCase{"masks_2d",               2, 23, false, true},
    FamilyCase{"rows_inactive_block_2d", 2, 23, true,  false},
    FamilyCase{"masks_inactive_3d",      3, 11, true,  true},
    FamilyCase{"rows_3d",                3, 11, false, false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
