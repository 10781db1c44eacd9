// SPDX-License-Identifier: MIT
// The model layer's library singleton.
#pragma once

#include <quarn/basic/library.hpp>
#include <quarn/model/model_export.hpp>

namespace quarn {

/// Initializes the model layer (BRep models, their components, builders and
/// files) and the mesh layer below it.
class QUARN_MODEL_API OpenQuarnModelLibrary : public Library {
public:
    static void initialize();

    OpenQuarnModelLibrary();
    ~OpenQuarnModelLibrary() override;

private:
    void do_initialize() override;
};

}  // namespace quarn
