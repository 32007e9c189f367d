# Compile options of all project code. Floating point stays strict: grid-cell
# choices must be bit-exact, so no contraction into FMA and never fast-math.
add_library(tovc_options INTERFACE)
target_compile_options(tovc_options INTERFACE
  -Wall -Wextra -Werror -ffp-contract=off -fno-fast-math)
# At -O3 GCC 12 reports false overlaps and out-of-bounds copies inside its own
# std::string and std::vector code (GCC bugs 105329, 107852); these checks stay
# on for the other build types and compilers, which the tests use.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tovc_options INTERFACE $<$<CONFIG:Release>:-Wno-restrict -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow>)
endif()
if(TOVC_SANITIZE)
  target_compile_options(tovc_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tovc_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Test programs build fast with the same checks. Most of a test file's
# compile time goes to what every test file repeats: parsing GoogleTest and the
# standard headers, and instantiating and optimising the same templates. So:
# - the test files of a suite are compiled a few at a time as one unity
#   source. Each file keeps its group however many files are added beside it
#   (the group comes from a hash of its name), so a new file can clash only
#   with the few files of its own group, and the clash shows in its own
#   build. Test helpers live in anonymous namespaces, so two files of one
#   group that define the same helper do not compile together: give one of
#   them SKIP_UNITY_BUILD_INCLUSION in the folder's CMakeLists.txt (it is then
#   compiled alone), or a distinct name;
# - the common headers are precompiled once for all test targets;
# - test objects carry line tables only (-g1: enough for stack traces and
#   sanitizer reports). Library code keeps its full debug information.
option(TOVC_TEST_PCH "Precompile the common headers of the test suites" ON)
set(TOVC_TEST_UNITY_SIZE 8 CACHE STRING
    "About how many test files are compiled together as one unity source (1: each alone)")
set(TOVC_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstring> <filesystem> <fstream> <numeric>
  <span> <thread>)

# tovc_test_target(TARGET): the settings above for one test executable or
# test-support library. Call it after the target's sources are all added.
function(tovc_test_target target)
  # GoogleTest's own compile definitions, which the precompiled header has.
  target_link_libraries(${target} PRIVATE GTest::gtest)
  target_compile_options(${target} PRIVATE -g1)
  get_target_property(_srcs ${target} SOURCES)
  list(LENGTH _srcs _count)
  if(TOVC_TEST_UNITY_SIZE GREATER 1 AND _count GREATER 1)
    # A power of two of groups: it changes, and the groups with it, only when
    # the suite doubles.
    set(_groups 1)
    set(_per ${_count})
    while(_per GREATER TOVC_TEST_UNITY_SIZE)
      math(EXPR _groups "${_groups} * 2")
      math(EXPR _per "(${_per} + 1) / 2")
    endwhile()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    foreach(_src IN LISTS _srcs)
      get_source_file_property(_alone ${_src} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT _alone)
        get_filename_component(_name ${_src} NAME)
        string(MD5 _hash "${_name}")
        string(SUBSTRING "${_hash}" 0 6 _hash)
        math(EXPR _group "0x${_hash} % ${_groups}")
        set_source_files_properties(${_src} PROPERTIES UNITY_GROUP "${target}_${_group}")
      endif()
    endforeach()
  endif()
  if(NOT TOVC_TEST_PCH)
    return()
  endif()
  # One precompiled header for every test target: each reuses it, so it is
  # built with the test targets' own compile options (tovc_options, -g1).
  if(NOT TARGET tovc_test_pch)
    set(_src "${CMAKE_BINARY_DIR}/generated/tovc_test_pch.cpp")
    file(CONFIGURE OUTPUT "${_src}" CONTENT "// Builds the test suites' precompiled header.\n")
    add_library(tovc_test_pch OBJECT "${_src}")
    target_link_libraries(tovc_test_pch PRIVATE GTest::gtest tovc_options)
    target_compile_options(tovc_test_pch PRIVATE -g1)
    target_precompile_headers(tovc_test_pch PRIVATE ${TOVC_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM tovc_test_pch)
endfunction()

# tovc_add_test_suite(NAME LIBS...): one GoogleTest executable from every
# *_test.cpp in the calling folder; each discovered test gets a timeout so a
# hang fails instead of blocking CI.
function(tovc_add_test_suite name)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main tovc_options)
  target_compile_definitions(${name} PRIVATE
    TOVC_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  tovc_test_target(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()
