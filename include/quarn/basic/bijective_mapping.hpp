// SPDX-License-Identifier: MIT
// A one-to-one mapping between two sets of ids, queried both ways.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {

template <typename In, typename Out = In>
class BijectiveMapping {
public:
    /// Maps in to out; any previous pair involving in or out is removed,
    /// so the mapping stays one-to-one.
    void map(const In& in, const Out& out) {
        erase_in(in);
        erase_out(out);
        in2out_.emplace(in, out);
        out2in_.emplace(out, in);
    }
    bool has_mapping_input(const In& in) const { return in2out_.contains(in); }
    bool has_mapping_output(const Out& out) const {
        return out2in_.contains(out);
    }
    /// Throws std::out_of_range if in is not mapped.
    const Out& in2out(const In& in) const { return in2out_.at(in); }
    /// Throws std::out_of_range if out is not mapped.
    const In& out2in(const Out& out) const { return out2in_.at(out); }
    void erase_in(const In& in) {
        const auto it = in2out_.find(in);
        if (it != in2out_.end()) {
            out2in_.erase(it->second);
            in2out_.erase(it);
        }
    }
    void erase_out(const Out& out) {
        const auto it = out2in_.find(out);
        if (it != out2in_.end()) {
            in2out_.erase(it->second);
            out2in_.erase(it);
        }
    }
    size_t size() const { return in2out_.size(); }
    bool empty() const { return in2out_.empty(); }
    void clear() {
        in2out_.clear();
        out2in_.clear();
    }
    const absl::flat_hash_map<In, Out>& in2out_map() const { return in2out_; }
    const absl::flat_hash_map<Out, In>& out2in_map() const { return out2in_; }

private:
    absl::flat_hash_map<In, Out> in2out_;
    absl::flat_hash_map<Out, In> out2in_;
};

}  // namespace quarn
