# SPDX-License-Identifier: MIT
# CMake helpers shared by every library of the project: one function adds a
# library with its alias, export header, visibility and install rule.
include(GenerateExportHeader)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(quarn_warnings INTERFACE)
target_compile_options(quarn_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    # g++ 12 reports false positives inside Abseil's InlinedVector copies.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
    $<$<BOOL:${QUARN_WERROR}>:-Werror>)

add_library(quarn_build_options INTERFACE)
if(QUARN_ENABLE_ASSERTIONS OR QUARN_SANITIZE OR QUARN_TSAN OR QUARN_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_definitions(quarn_build_options INTERFACE QUARN_ENABLE_ASSERTIONS)
endif()
if(QUARN_SANITIZE)
    target_compile_options(quarn_build_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(quarn_build_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUARN_TSAN)
    target_compile_options(quarn_build_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(quarn_build_options INTERFACE -fsanitize=thread)
endif()

if(QUARN_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz targets themselves
    # link with -fsanitize=fuzzer (tests/fuzz).
    target_compile_options(quarn_build_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(quarn_build_options INTERFACE -fsanitize=address,undefined)
endif()

set(QUARN_EXPORT_SET QuarnNumericsTargets)

# quarn_add_library(<target> ALIAS <name> EXPORT_NAME <name> HEADER_DIR <dir>
#                   SOURCES ... [PUBLIC_LINKS ...] [PRIVATE_LINKS ...])
# HEADER_DIR is the folder below include/ that receives the generated
# export header "<export base>_export.hpp".
function(quarn_add_library target)
    cmake_parse_arguments(ARG "" "ALIAS;EXPORT_BASE;HEADER_DIR" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
    add_library(${target} SHARED ${ARG_SOURCES})
    add_library(Quarn::${ARG_ALIAS} ALIAS ${target})
    set_target_properties(${target} PROPERTIES
        EXPORT_NAME ${ARG_ALIAS}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        POSITION_INDEPENDENT_CODE ON
        INSTALL_RPATH "$ORIGIN")
    target_compile_features(${target} PUBLIC cxx_std_17)
    string(TOUPPER ${ARG_EXPORT_BASE} export_upper)
    generate_export_header(${target}
        BASE_NAME quarn_${ARG_EXPORT_BASE}
        EXPORT_MACRO_NAME QUARN_${export_upper}_API
        EXPORT_FILE_NAME ${PROJECT_BINARY_DIR}/include/${ARG_HEADER_DIR}/${ARG_EXPORT_BASE}_export.hpp)
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
        $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target}
        PUBLIC ${ARG_PUBLIC_LINKS} $<BUILD_INTERFACE:quarn_build_options>
        PRIVATE ${ARG_PRIVATE_LINKS} $<BUILD_INTERFACE:quarn_warnings>)
    install(TARGETS ${target} EXPORT ${QUARN_EXPORT_SET}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(FILES ${PROJECT_BINARY_DIR}/include/${ARG_HEADER_DIR}/${ARG_EXPORT_BASE}_export.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${ARG_HEADER_DIR})
endfunction()

# quarn_add_test(<target> SOURCES ... LINKS ...): a GoogleTest program whose
# cases CTest discovers one by one.
function(quarn_add_test target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest_main GTest::gmock quarn_warnings quarn_build_options)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# Installs the public headers, the export set and the package files that let
# a host call find_package(QuarnNumerics).
function(quarn_install_package)
    # The optional libraries' headers only with their libraries.
    set(skipped_headers)
    if(NOT TARGET Quarn-Numerics_scalar_function_petsc)
        set(skipped_headers PATTERN scalar_function_petsc EXCLUDE)
    endif()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/quarn DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        ${skipped_headers})
    set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuarnNumerics)
    install(EXPORT ${QUARN_EXPORT_SET} NAMESPACE Quarn:: DESTINATION ${config_dir})
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuarnNumericsConfig.cmake.in
        ${PROJECT_BINARY_DIR}/QuarnNumericsConfig.cmake INSTALL_DESTINATION ${config_dir})
    write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuarnNumericsConfigVersion.cmake
        COMPATIBILITY SameMajorVersion)
    install(FILES ${PROJECT_BINARY_DIR}/QuarnNumericsConfig.cmake
        ${PROJECT_BINARY_DIR}/QuarnNumericsConfigVersion.cmake DESTINATION ${config_dir})
endfunction()
