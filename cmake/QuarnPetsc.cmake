# SPDX-License-Identifier: MIT
# The optional PETSc backend of the grid fields: QUARN_WITH_PETSC = OFF
# (default) skips it, AUTO builds it when PETSc (pkg-config) and MPI
# (FindMPI) are found, ON requires them. Off by default because Debian's
# PETSc links GPL libraries: building it is the user's choice. Sets
# QUARN_PETSC_FOUND.
set(QUARN_WITH_PETSC OFF CACHE STRING
    "Build the distributed grid-field library on PETSc and MPI (ON, OFF, AUTO); it then links GPL code through Debian's PETSc")
set_property(CACHE QUARN_WITH_PETSC PROPERTY STRINGS ON OFF AUTO)
set(QUARN_PETSC_FOUND OFF)
string(TOUPPER "${QUARN_WITH_PETSC}" quarn_with_petsc)
if(quarn_with_petsc STREQUAL "OFF" OR QUARN_SANITIZE OR QUARN_TSAN OR QUARN_FUZZ)
    message(STATUS "PETSc backend off (QUARN_WITH_PETSC=${QUARN_WITH_PETSC}, or a "
        "sanitizer/fuzz build): Quarn::numerics_scalar_function_petsc and "
        "quarn-grid-field are not built; -DQUARN_WITH_PETSC=AUTO or ON builds "
        "them, linking GPL code through Debian's PETSc")
    return()
endif()
if(NOT quarn_with_petsc MATCHES "^(ON|AUTO)$")
    message(FATAL_ERROR "QUARN_WITH_PETSC must be ON, OFF or AUTO, not '${QUARN_WITH_PETSC}'")
endif()
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_search_module(QUARN_PETSC QUIET IMPORTED_TARGET PETSc petsc)
endif()
find_package(MPI QUIET COMPONENTS CXX)
if(NOT QUARN_PETSC_FOUND OR NOT MPI_CXX_FOUND)
    set(quarn_missing "")
    if(NOT QUARN_PETSC_FOUND)
        list(APPEND quarn_missing "PETSc (pkg-config module PETSc or petsc)")
    endif()
    if(NOT MPI_CXX_FOUND)
        list(APPEND quarn_missing "MPI for C++")
    endif()
    string(REPLACE ";" " and " quarn_missing "${quarn_missing}")
    if(quarn_with_petsc STREQUAL "ON")
        message(FATAL_ERROR "QUARN_WITH_PETSC is ON but ${quarn_missing} "
            "was not found: run scripts/install-deps.sh --petsc, or configure "
            "with -DQUARN_WITH_PETSC=AUTO or OFF")
    endif()
    message(STATUS "PETSc backend skipped: ${quarn_missing} not found "
        "(scripts/install-deps.sh --petsc installs them); "
        "Quarn::numerics_scalar_function_petsc and quarn-grid-field are not built")
    set(QUARN_PETSC_FOUND OFF)
    return()
endif()
find_program(QUARN_MPIEXEC NAMES mpiexec mpirun HINTS ${MPI_HOME} ENV MPI_HOME)
message(STATUS "PETSc backend on: PETSc ${QUARN_PETSC_VERSION}, MPI "
    "${MPI_CXX_VERSION}: building Quarn::numerics_scalar_function_petsc and "
    "quarn-grid-field. Licences: they link PETSc (BSD-2-Clause) and MPI "
    "(OpenMPI: BSD-3-Clause), and through Debian's PETSc build also GPL-2.0+ "
    "(FFTW, SuiteSparse UMFPACK/SPQR/CHOLMOD), CeCILL-C (MUMPS, Scotch), "
    "LGPL (SuiteSparse KLU/CCOLAMD) and Apache/BSD libraries (hypre, "
    "ScaLAPACK, SuperLU, METIS, Trilinos ML): binaries that link this "
    "target are then GPL. The default libraries link none of them; "
    "-DQUARN_WITH_PETSC=OFF (the default) skips the target.")
