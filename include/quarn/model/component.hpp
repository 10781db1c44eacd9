// SPDX-License-Identifier: MIT
// The part shared by every model component: its identifier and its name.
#pragma once

#include <memory>
#include <string>

#include <quarn/basic/common.hpp>
#include <quarn/model/component_type.hpp>

namespace quarn {

class BRepBuilder;

/// A component of a model, identified by a uuid, with a name (empty by
/// default). Created, renamed and removed only through the model's builder.
template <index_t dimension>
class QUARN_MODEL_API Component {
public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const uuid& id() const;
    const std::string& name() const;
    /// The component's kind and identifier.
    virtual ComponentID component_id() const = 0;

protected:
    explicit Component(const uuid& id);

private:
    friend class BRepBuilder;
    void set_name(std::string name);

    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
