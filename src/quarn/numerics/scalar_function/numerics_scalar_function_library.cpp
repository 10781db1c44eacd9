// SPDX-License-Identifier: MIT
// Registration and one-time initialization of the scalar-function library.
#include "quarn/numerics/scalar_function/numerics_scalar_function_library.hpp"

#include <quarn/mesh/mesh_library.hpp>

namespace quarn {

NumericsScalarFunctionLibrary::NumericsScalarFunctionLibrary() = default;
NumericsScalarFunctionLibrary::~NumericsScalarFunctionLibrary() = default;

void NumericsScalarFunctionLibrary::initialize() {
    initialize_library<NumericsScalarFunctionLibrary>("NumericsScalarFunction");
}

void NumericsScalarFunctionLibrary::do_initialize() {
    OpenQuarnMeshLibrary::initialize();
}

}  // namespace quarn
