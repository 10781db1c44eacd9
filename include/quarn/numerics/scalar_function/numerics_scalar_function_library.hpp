// SPDX-License-Identifier: MIT
// The scalar-function library's process-wide singleton, initialized once by
// a host (or a Python script) before it uses the library.
#pragma once

#include <quarn/basic/library.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

namespace quarn {

class QUARN_NUMERICS_SCALAR_FUNCTION_API NumericsScalarFunctionLibrary
    : public Library {
public:
    /// Registers the library and initializes the base library's mesh layer,
    /// once per process. Safe to call many times, from any thread.
    static void initialize();

    NumericsScalarFunctionLibrary();
    ~NumericsScalarFunctionLibrary() override;

private:
    void do_initialize() override;
};

}  // namespace quarn
