# SPDX-License-Identifier: MIT
# Finds CPython 3.12 (interpreter and headers) and pybind11, and adds the
# function that builds the project's Python modules into one folder.
#
# The interpreter comes with the machine image under pyenv. When
# Python_EXECUTABLE is not given, the newest 3.12 under `pyenv root` is used.
if(NOT Python_EXECUTABLE)
    find_program(QUARN_PYENV pyenv)
    set(pyenv_root "$ENV{PYENV_ROOT}")
    if(QUARN_PYENV AND NOT pyenv_root)
        execute_process(COMMAND ${QUARN_PYENV} root
            OUTPUT_VARIABLE pyenv_root OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    if(NOT pyenv_root)
        set(pyenv_root "$ENV{HOME}/.pyenv")
    endif()
    file(GLOB candidates "${pyenv_root}/versions/3.12.*/bin/python3.12")
    if(candidates)
        list(SORT candidates COMPARE NATURAL)
        list(GET candidates -1 newest)
        set(Python_EXECUTABLE ${newest} CACHE FILEPATH "CPython 3.12 interpreter")
    endif()
endif()

find_package(Python 3.12 EXACT COMPONENTS Interpreter Development.Module)
if(Python_FOUND)
    set(QUARN_PYTHON_FOUND TRUE)
    find_package(pybind11 CONFIG REQUIRED)
else()
    # Everything else builds and is tested; CTest lists the Python tests as
    # skipped, not passed.
    set(QUARN_PYTHON_FOUND FALSE)
    message(WARNING
        "CPython 3.12 with its headers was not found: the Python modules are "
        "not built and their tests are skipped. The modules load only into "
        "CPython 3.12; to build them, install it (for example "
        "`pyenv install 3.12`, which puts it under `pyenv root`) and configure "
        "again, or pass -DPython_EXECUTABLE=<path to python3.12>. "
        "-DQUARN_BUILD_PYTHON=OFF silences this warning.")
endif()

set(QUARN_PYTHON_MODULE_DIR ${PROJECT_BINARY_DIR}/python)

# quarn_add_python_module(<name> SOURCES ... LINKS ...): a CPython 3.12
# extension module named <name>, built into ${QUARN_PYTHON_MODULE_DIR} with
# the project's error translation.
function(quarn_add_python_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    # NO_EXTRAS: no link-time optimization, which only slows the build.
    pybind11_add_module(${name} MODULE NO_EXTRAS ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} quarn_python_common
        quarn_warnings quarn_build_options)
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${QUARN_PYTHON_MODULE_DIR}
        CXX_VISIBILITY_PRESET hidden
        INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endfunction()

# quarn_add_python_test(<name> <script>): runs a unittest script with the
# 3.12 interpreter, the modules folder on its path; without CPython 3.12 a
# test that CTest reports as skipped.
function(quarn_add_python_test name script)
    if(NOT QUARN_PYTHON_FOUND)
        add_test(NAME python.${name}
            COMMAND ${CMAKE_COMMAND} -E echo "CPython 3.12 was not found at configure time")
        # Its output marks the test as skipped.
        set_tests_properties(python.${name} PROPERTIES
            SKIP_REGULAR_EXPRESSION "CPython 3.12 was not found")
        return()
    endif()
    add_test(NAME python.${name}
        COMMAND ${Python_EXECUTABLE} -m unittest -v ${script}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set(environment "PYTHONPATH=${QUARN_PYTHON_MODULE_DIR}")
    set_tests_properties(python.${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
endfunction()

# Installation of the Python modules. `cmake --install` puts each module and
# its type stub (<module>.pyi) into QUARN_PYTHON_INSTALL_DIR: relative to the
# install prefix by default, so that <prefix>/lib/python3.12/site-packages on
# PYTHONPATH finds them; an absolute folder (a virtual environment's
# site-packages) works too. The modules find the installed libraries through
# their run path.
set(QUARN_PYTHON_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/python3.12/site-packages"
    CACHE STRING "Folder of the installed Python modules (relative to the prefix, or absolute)")

# quarn_install_python_module(<name> STUB <file>): installs the module <name>
# and its stub, and copies the stub beside the built module, where editors
# and type checkers look for it.
function(quarn_install_python_module name)
    cmake_parse_arguments(ARG "" "STUB" "" ${ARGN})
    if(IS_ABSOLUTE "${QUARN_PYTHON_INSTALL_DIR}")
        set(rpath "${CMAKE_INSTALL_FULL_LIBDIR}")
    else()
        file(RELATIVE_PATH to_libdir
            "${CMAKE_INSTALL_PREFIX}/${QUARN_PYTHON_INSTALL_DIR}"
            "${CMAKE_INSTALL_FULL_LIBDIR}")
        string(REGEX REPLACE "/$" "" to_libdir "${to_libdir}")
        set(rpath "$ORIGIN/${to_libdir}")
    endif()
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "${rpath}")
    install(TARGETS ${name}
        LIBRARY DESTINATION ${QUARN_PYTHON_INSTALL_DIR} COMPONENT python)
    configure_file(${ARG_STUB} ${QUARN_PYTHON_MODULE_DIR}/${name}.pyi COPYONLY)
    install(FILES ${ARG_STUB}
        DESTINATION ${QUARN_PYTHON_INSTALL_DIR} RENAME ${name}.pyi COMPONENT python)
endfunction()
