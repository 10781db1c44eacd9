# SPDX-License-Identifier: MIT
# Runs quarn-hexmesh once in a fresh folder and checks its exit status and
# output. Variables:
#   TOOL         the program
#   WORK_DIR     the folder it runs in (emptied first)
#   ARGS         its arguments, separated by "|"
#   STATUS       the exit status expected
#   STDOUT       a regular expression its standard output must match (optional)
#   STDERR       a regular expression its standard error must match (optional)
#   STDERR_LINES the number of lines expected on standard error (optional)
#   PERFECT_CUBES ON: the JSON line must report a volume share and a least
#                and mean scaled Jacobian of 1 (within 1e-6)
#   FILES        files that must exist afterwards, separated by "|" (optional)
# The folder holds small hand-made inputs: surface_only.msh (a triangle, no
# volume), hexahedron.msh (one hexahedral volume), garbage.msh (text),
# folder.msh (a folder), and a file named "taken".
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR} ${WORK_DIR}/folder.msh)
file(WRITE ${WORK_DIR}/surface_only.msh "$MeshFormat
4.1 0 8
$EndMeshFormat
$Entities
0 0 1 0
1 0 0 0 1 1 0 0 0
$EndEntities
$Nodes
1 3 1 3
2 1 0 3
1
2
3
0 0 0
1 0 0
0 1 0
$EndNodes
$Elements
1 1 1 1
2 1 2 1
1 1 2 3
$EndElements
")
file(WRITE ${WORK_DIR}/hexahedron.msh "$MeshFormat
4.1 0 8
$EndMeshFormat
$Entities
0 0 0 1
1 0 0 0 1 1 1 0 0
$EndEntities
$Nodes
1 8 1 8
3 1 0 8
1
2
3
4
5
6
7
8
0 0 0
1 0 0
1 1 0
0 1 0
0 0 1
1 0 1
1 1 1
0 1 1
$EndNodes
$Elements
1 1 1 1
3 1 5 1
1 1 2 3 4 5 6 7 8
$EndElements
")
file(WRITE ${WORK_DIR}/garbage.msh "this is not a mesh\n")
file(WRITE ${WORK_DIR}/taken "")

string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${TOOL} ${arguments}
    WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
set(context "quarn-hexmesh ${arguments}\n--- exit status ${status}\n--- standard output:\n${out}\n--- standard error:\n${err}")

if(NOT status STREQUAL STATUS)
    message(FATAL_ERROR "Expected exit status ${STATUS}.\n${context}")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
    message(FATAL_ERROR "Standard output does not match '${STDOUT}'.\n${context}")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
    message(FATAL_ERROR "Standard error does not match '${STDERR}'.\n${context}")
endif()
if(DEFINED STDERR_LINES)
    string(REGEX MATCHALL "\n" breaks "${err}")
    list(LENGTH breaks nb_lines)
    if(NOT nb_lines EQUAL STDERR_LINES)
        message(FATAL_ERROR "Expected ${STDERR_LINES} lines on standard error.\n${context}")
    endif()
endif()

if(PERFECT_CUBES)
    # The JSON report is the one line that starts with a brace.
    string(REGEX MATCH "\n({[^\n]*})\n" json_line "\n${out}")
    if(NOT json_line)
        message(FATAL_ERROR "No JSON line.\n${context}")
    endif()
    set(json "${CMAKE_MATCH_1}")
    string(JSON nb_hexahedra GET "${json}" nb_hexahedra)
    if(NOT nb_hexahedra GREATER 0)
        message(FATAL_ERROR "No hexahedra.\n${context}")
    endif()
    foreach(key hex_volume_share scaled_jacobian_min scaled_jacobian_mean)
        string(JSON value GET "${json}" ${key})
        # if(LESS) and if(GREATER) compare real numbers.
        if(NOT value GREATER 0.999999 OR NOT value LESS 1.000001)
            message(FATAL_ERROR "${key} is ${value}, not 1.\n${context}")
        endif()
    endforeach()
    string(JSON seconds GET "${json}" seconds)
    if(NOT seconds GREATER 0)
        message(FATAL_ERROR "seconds is ${seconds}.\n${context}")
    endif()
endif()

if(DEFINED FILES)
    string(REPLACE "|" ";" files "${FILES}")
    foreach(file IN LISTS files)
        if(NOT EXISTS ${WORK_DIR}/${file})
            message(FATAL_ERROR "${file} was not written.\n${context}")
        endif()
    endforeach()
endif()
