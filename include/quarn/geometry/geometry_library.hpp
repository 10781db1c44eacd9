// SPDX-License-Identifier: MIT
// The geometry layer's library singleton.
#pragma once

#include <quarn/basic/library.hpp>
#include <quarn/geometry/geometry_export.hpp>

namespace quarn {

/// Initializes the geometry layer and the basic layer below it.
class QUARN_GEOMETRY_API OpenQuarnGeometryLibrary : public Library {
public:
    static void initialize();

    OpenQuarnGeometryLibrary();
    ~OpenQuarnGeometryLibrary() override;

private:
    void do_initialize() override;
};

}  // namespace quarn
