// SPDX-License-Identifier: MIT
// One outcome for all ranks: a failure on any rank becomes the same
// exception on every rank, instead of a hang in the next collective call.
#pragma once

#include <functional>

#include <mpi.h>

#include <quarn/numerics/scalar_function_petsc/numerics_scalar_function_petsc_export.hpp>

namespace quarn {

/// Collective. Runs the task on this rank; if it throws on any rank, every
/// rank throws an OpenQuarnException carrying the message of the lowest
/// failing rank. The task itself must not make collective calls that a
/// failing rank would skip.
QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API void run_collectively(
    MPI_Comm communicator, const std::function<void()>& task);

}  // namespace quarn
