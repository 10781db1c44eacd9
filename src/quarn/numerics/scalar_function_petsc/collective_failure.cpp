// SPDX-License-Identifier: MIT
// Agreement on failure: the lowest failing rank's message goes to all.
#include "quarn/numerics/scalar_function_petsc/collective_failure.hpp"

#include <exception>
#include <string>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {

void run_collectively(MPI_Comm communicator,
                      const std::function<void()>& task) {
    int rank{0};
    int nb_ranks{1};
    MPI_Comm_rank(communicator, &rank);
    MPI_Comm_size(communicator, &nb_ranks);
    std::string message;
    bool failed{false};
    try {
        task();
    } catch (const std::exception& error) {
        message = error.what();
        failed = true;
    } catch (...) {
        message = "[run_collectively] Unknown failure.";
        failed = true;
    }
    // A rank that did not fail offers nb_ranks, which is above every real rank, so the MPI_MIN
    // reduction yields the lowest failing rank, or nb_ranks when no rank failed.
    int candidate = failed ? rank : nb_ranks;
    int first_failing{nb_ranks};
    MPI_Allreduce(&candidate, &first_failing, 1, MPI_INT, MPI_MIN,
                  communicator);
    // The reduced value is the same on every rank, so all ranks return here together or all go on
    // to the broadcasts and throw.
    if (first_failing == nb_ranks) {
        return;
    }
    unsigned long length = message.size();
    // The length goes first so that every other rank can resize its buffer before receiving the
    // failing rank's characters.
    MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG, first_failing, communicator);
    message.resize(length);
    MPI_Bcast(message.data(), static_cast<int>(length), MPI_CHAR, first_failing,
              communicator);
    throw OpenQuarnException{message};
}

}  // namespace quarn
