// SPDX-License-Identifier: MIT
// The model modifier's library singleton.
#pragma once

#include <quarn/basic/library.hpp>
#include <quarn/modifier/modifier_export.hpp>

namespace quarn {

/// Initializes the model modifier (BRepGeometricModifier) and the model
/// layer below it.
class QUARN_MODIFIER_API CommonModifierModelLibrary : public Library {
public:
    static void initialize();

    CommonModifierModelLibrary();
    ~CommonModifierModelLibrary() override;

private:
    void do_initialize() override;
};

}  // namespace quarn
