// SPDX-License-Identifier: MIT
// Starting and stopping PETSc around the distributed solves.
#include "quarn/numerics/scalar_function_petsc/petsc_environment.hpp"

#include <petscsys.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {

PetscEnvironment::PetscEnvironment() {
    if (is_initialized()) {
        throw OpenQuarnException{
            "[PetscEnvironment] PETSc is already initialized in this "
            "process."};
    }
    if (PetscInitializeNoArguments() != 0) {
        throw OpenQuarnException{
            "[PetscEnvironment] PETSc could not be initialized."};
    }
    // PETSc errors come back as codes that the library turns into
    // exceptions with its own messages, instead of tracebacks printed by
    // whichever rank failed.
    PetscPushErrorHandler(PetscReturnErrorHandler, nullptr);
}

PetscEnvironment::~PetscEnvironment() {
    PetscPopErrorHandler();
    // Also finalizes MPI if PETSc initialized it.
    PetscFinalize();
}

bool PetscEnvironment::is_initialized() {
    PetscBool initialized{PETSC_FALSE};
    PetscInitialized(&initialized);
    return initialized == PETSC_TRUE;
}

}  // namespace quarn
