// SPDX-License-Identifier: MIT
// The x-fastest numbering of the points of a D-dimensional lattice (the cells
// of a cell array, the vertices of a grid): counts, strides and conversions.
#pragma once

#include <array>
#include <cstdint>

#include <quarn/basic/common.hpp>
#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace detail {

template <index_t dimension>
class LatticeNumbering {
public:
    using Indices = std::array<index_t, dimension>;

    LatticeNumbering() = default;
    /// Throws OpenQuarnException with the given message if the points cannot
    /// be numbered by 32-bit indices.
    LatticeNumbering(const Indices& counts, const char* too_many_message)
        : counts_(counts) {
        std::uint64_t total{1};
        for (index_t a = 0; a < dimension; ++a) {
            strides_[a] = static_cast<index_t>(total);
            total *= counts[a];
            if (total >= NO_ID) {
                throw OpenQuarnException{too_many_message};
            }
        }
        size_ = static_cast<index_t>(total);
    }

    index_t size() const { return size_; }
    const Indices& counts() const { return counts_; }

    index_t index(const Indices& point) const {
        index_t result{0};
        for (index_t a = 0; a < dimension; ++a) {
            QUARN_ASSERT(point[a] < counts_[a]);
            result += point[a] * strides_[a];
        }
        return result;
    }

    Indices indices(index_t index) const {
        QUARN_ASSERT(index < size_);
        Indices point;
        for (index_t a = 0; a + 1 < dimension; ++a) {
            point[a] = index % counts_[a];
            index /= counts_[a];
        }
        point[dimension - 1] = index;
        return point;
    }

private:
    Indices counts_{};
    Indices strides_{};
    index_t size_{0};
};

}  // namespace detail
}  // namespace quarn
