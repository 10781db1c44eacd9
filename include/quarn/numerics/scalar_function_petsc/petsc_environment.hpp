// SPDX-License-Identifier: MIT
// The PETSc and MPI set-up that distributed grid fields run in: one object
// per process, alive while they are used.
#pragma once

#include <quarn/numerics/scalar_function_petsc/numerics_scalar_function_petsc_export.hpp>

namespace quarn {

/// Initializes PETSc (and MPI, if the program did not) on construction and
/// finalizes what it initialized on destruction. Command-line arguments are
/// not read: PETSc still takes options from the PETSC_OPTIONS variable.
/// Throws OpenQuarnException if PETSc cannot start or is already running.
class QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API PetscEnvironment {
public:
    PetscEnvironment();
    ~PetscEnvironment();
    PetscEnvironment(const PetscEnvironment&) = delete;
    PetscEnvironment& operator=(const PetscEnvironment&) = delete;

    /// Whether PETSc is running in this process.
    static bool is_initialized();
};

}  // namespace quarn
