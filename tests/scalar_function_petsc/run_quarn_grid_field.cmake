# SPDX-License-Identifier: MIT
# Runs quarn-grid-field under mpiexec once in a fresh folder and checks its
# exit status and output. Variables:
#   MPIEXEC    the MPI launcher
#   NB_RANKS   the ranks to start
#   TOOL       the program
#   WORK_DIR   the folder it runs in (emptied first)
#   ARGS       its arguments, separated by "|"
#   STATUS     the exit status expected
#   STDOUT     a regular expression its standard output must match (optional)
#   STDERR     a regular expression its standard error must match (optional)
#   FILES      files that must exist afterwards, separated by "|" (optional)
# The folder holds small inputs: points3d.csv and points2d.csv (a smooth
# field sampled at scattered points, with and without weights),
# garbage.csv (a row shorter than the header), no_value.csv (no value
# column), negative_weight.csv, and folder.csv (a folder).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR} ${WORK_DIR}/folder.csv)
set(points3d "x,y,z,value,weight\n")
set(points2d "x,y,value\n")
foreach(i RANGE 0 59)
    math(EXPR x "(${i} * 37) % 16")
    math(EXPR y "(${i} * 23) % 16")
    math(EXPR z "(${i} * 11) % 8")
    math(EXPR value "${x} + 2 * ${y} - ${z}")
    string(APPEND points3d "${x}.5,${y}.25,${z}.75,${value},1\n")
    string(APPEND points2d "${x}.5,${y}.25,${value}\n")
endforeach()
file(WRITE ${WORK_DIR}/points3d.csv "${points3d}")
file(WRITE ${WORK_DIR}/points2d.csv "${points2d}")
file(WRITE ${WORK_DIR}/garbage.csv "x,y,z,value\n1,2,3\n")
file(WRITE ${WORK_DIR}/no_value.csv "x,y,z,height\n1,2,3,4\n")
file(WRITE ${WORK_DIR}/negative_weight.csv "x,y,z,value,weight\n1,2,3,4,-1\n")

string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${MPIEXEC} --oversubscribe -np ${NB_RANKS} ${TOOL} ${arguments}
    WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    TIMEOUT 120)
if(NOT "${status}" STREQUAL "${STATUS}")
    message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\nstdout:\n${output}\nstderr:\n${errors}")
endif()
if(DEFINED STDOUT AND NOT output MATCHES "${STDOUT}")
    message(FATAL_ERROR "standard output does not match '${STDOUT}':\n${output}")
endif()
if(DEFINED STDERR)
    if(NOT errors MATCHES "${STDERR}")
        message(FATAL_ERROR "standard error does not match '${STDERR}':\n${errors}")
    endif()
    # Rank 0 prints the message once, whatever the number of ranks.
    string(REGEX MATCHALL "quarn-grid-field: " lines "${errors}")
    list(LENGTH lines nb_lines)
    if(NOT nb_lines EQUAL 1)
        message(FATAL_ERROR "expected one message, got ${nb_lines}:\n${errors}")
    endif()
endif()
if(DEFINED FILES)
    string(REPLACE "|" ";" files "${FILES}")
    foreach(file ${files})
        if(NOT EXISTS ${WORK_DIR}/${file})
            message(FATAL_ERROR "${file} was not written\nstdout:\n${output}")
        endif()
    endforeach()
endif()
