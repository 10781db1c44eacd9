// SPDX-License-Identifier: MIT
// Index and flag checks of the mesh builders, and the old-to-new mapping of a
// deletion.
#pragma once

#include <vector>

#include <quarn/basic/common.hpp>
#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace detail {

/// Throws unless there is exactly one flag per element.
inline void check_flags(const char* scope,
                        const std::vector<bool>& flags,
                        index_t nb_elements) {
    if (flags.size() != nb_elements) {
        throw OpenQuarnException{scope,        " Expected ",
                                 nb_elements,  " deletion flags, got ",
                                 flags.size(), "."};
    }
}

/// Throws "<scope> <what> <index> does not exist (there are <n>)." unless
/// index < nb_elements.
inline void check_index(const char* scope,
                        const char* what,
                        index_t index,
                        index_t nb_elements) {
    if (index >= nb_elements) {
        throw OpenQuarnException{
            scope,       " ", what, " ", index, " does not exist (there are ",
            nb_elements, ")."};
    }
}

/// Old-to-new indices of the kept elements, NO_ID for the flagged ones.
inline std::vector<index_t> deletion_mapping(const std::vector<bool>& flags) {
    std::vector<index_t> old_to_new(flags.size(), NO_ID);
    index_t next{0};
    for (size_t i = 0; i < flags.size(); ++i) {
        if (!flags[i]) {
            old_to_new[i] = next++;
        }
    }
    return old_to_new;
}

inline bool has_flag(const std::vector<bool>& flags) {
    for (const bool flag : flags) {
        if (flag) {
            return true;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace quarn
