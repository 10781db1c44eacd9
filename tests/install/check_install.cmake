# SPDX-License-Identifier: MIT
# Runs: install, run the installed quarn-hexmesh (HEXMESH, its path in the
# prefix, when the examples are built), check that only public headers were
# installed, configure the consumer against the prefix (with one source per
# installed header, so that each header is compiled on its own), build it,
# run it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result
        OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Command failed: ${ARGN}\n${output}")
    endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The mesher's tool, when the examples are built, finds the installed
# libraries through its run path.
if(HEXMESH)
    run(${prefix}/${HEXMESH} --help)
endif()

# The implementation headers stay in the source tree: no internal/ folder,
# no Impl definition, no front end.
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include
    ${prefix}/include/quarn/*)
list(LENGTH installed_headers nb_installed_headers)
if(nb_installed_headers LESS 100)
    message(FATAL_ERROR "Only ${nb_installed_headers} headers were installed "
        "under ${prefix}/include/quarn")
endif()
set(private_headers)
foreach(header IN LISTS installed_headers)
    if(NOT header MATCHES "\\.hpp$" OR header MATCHES
            "/internal/|/detail/|_impl\\.hpp$|_front_end\\.hpp$|/file_access\\.hpp$")
        list(APPEND private_headers ${header})
    endif()
endforeach()
if(private_headers)
    message(FATAL_ERROR "Private files were installed: ${private_headers}")
endif()

# One translation unit per installed header, which includes it alone.
set(header_sources)
foreach(header IN LISTS installed_headers)
    string(MAKE_C_IDENTIFIER ${header} name)
    set(source ${WORK_DIR}/headers/${name}.cpp)
    file(WRITE ${source} "#include <${header}>\n")
    list(APPEND header_sources ${source})
endforeach()
# Through ccache when it is there, with paths relative to the work folder so
# that every clone of the repository on the machine shares the cache: the
# headers change rarely and the compilations are many.
find_program(ccache ccache)
set(launcher)
if(ccache)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${WORK_DIR} ${ccache})
endif()
file(WRITE ${WORK_DIR}/header_sources.cmake
    "set(QUARN_HEADER_SOURCES \"${header_sources}\")\n"
    "set(QUARN_HEADER_LAUNCHER \"${launcher}\")\n")
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DQUARN_HEADER_SOURCES_FILE=${WORK_DIR}/header_sources.cmake
    "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer --parallel 2)
run(${WORK_DIR}/consumer/consumer)
