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
# The default build (RelWithDebInfo) carries line tables only (-g1): enough
# for stack traces, profilers and addr2line, where the full variable
# information made every library object four times larger and its compile
# 40 % slower. Debug builds keep full information for the debugger;
# TOVC_FULL_DEBUG_INFO=ON keeps it here too.
option(TOVC_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo builds (default: line tables only)" OFF)
if(NOT TOVC_FULL_DEBUG_INFO)
  target_compile_options(tovc_options INTERFACE $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()
# Test code (targets marked TOVC_TEST_CODE by tovc_test_target) is optimised
# at -O1 in the optimised builds: the tests spend their time in the code under
# test, which keeps its level, and -O2 made the many test objects compile a
# third slower for no shorter run.
target_compile_options(tovc_options INTERFACE
  $<$<AND:$<NOT:$<CONFIG:Debug>>,$<BOOL:$<TARGET_PROPERTY:TOVC_TEST_CODE>>>:-O1>)
if(TOVC_SANITIZE)
  # A Debug build with the sanitizers optimises the code under test at -O1,
  # the level AddressSanitizer's documentation recommends: at -O0 the
  # instrumented code runs many times slower and carries twice the data, for
  # the same reports. The test code itself (targets marked TOVC_TEST_CODE by
  # tovc_test_target) stays at -O0: the tests spend their time in the code
  # under test, and optimising the many test objects cost more build time
  # than it saved when they ran.
  # All objects carry line tables only (-g1): the sanitizers' reports need
  # function names and lines, no one debugs variables in this build, and the
  # full information doubled what every link had to read.
  # Executables are linked position-dependent: the loader then has no
  # relocations to apply to the sanitizers' tables at each start (over a
  # million in tovc at -O0), and the tests start tovc hundreds of times.
  target_compile_options(tovc_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    $<$<CONFIG:Debug>:-g1 $<IF:$<BOOL:$<TARGET_PROPERTY:TOVC_TEST_CODE>>,-O0,-O1>>)
  target_link_options(tovc_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -no-pie)
endif()

# Programs are linked with lld where the compiler can use it (Debian's lld,
# which scripts/setup installs): it links the large test programs several
# times faster than the default linker, the same objects into the same
# program. Without it, or with TOVC_LLD=OFF, the default linker serves.
option(TOVC_LLD "Link with lld when it is installed" ON)
if(TOVC_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TOVC_HAVE_LLD)
  if(TOVC_HAVE_LLD)
    target_link_options(tovc_options INTERFACE -fuse-ld=lld)
  endif()
endif()

# Test programs build fast with the same checks. Most of a test file's
# compile time goes to what every test file repeats: parsing GoogleTest and the
# standard headers, and instantiating and optimising the same templates. So:
# - the test files of a suite are compiled a few at a time as one unity
#   source (tovc_unity_groups below, as the libraries are). Test helpers live
#   in anonymous namespaces, so two files of one group that define the same
#   helper do not compile together: give one of them a distinct name, or
#   SKIP_UNITY_BUILD_INCLUSION in the folder's CMakeLists.txt (it is then
#   compiled alone);
# - the common headers are precompiled once for all test targets;
# - test objects carry line tables only (-g1: enough for stack traces and
#   sanitizer reports), also in a Debug build, and are optimised at -O1 (see
#   above).
option(TOVC_TEST_PCH "Precompile the common headers of the test suites" ON)
set(TOVC_TEST_UNITY_SIZE 8 CACHE STRING
    "About how many test files are compiled together as one unity source (1: each alone)")
set(TOVC_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstring> <filesystem> <fstream> <numeric>
  <span> <thread>)

# GCC at -O1 with AddressSanitizer reports "may be used uninitialized" inside
# libstdc++'s std::regex compiler (GCC bug 105616), a false report that no
# change to our code avoids. In the sanitizer build only, each file that uses
# std::regex (itself or through a header it includes by name from its own
# folder, tests/ or src/) leaves out that one warning; the normal build keeps
# it for every file. Such a file is then compiled alone, not in a unity
# source. Re-configure after adding <regex> to a file.
function(tovc_regex_warning_workaround target)
  if(NOT (TOVC_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
    return()
  endif()
  get_target_property(_srcs ${target} SOURCES)
  foreach(_src IN LISTS _srcs)
    get_filename_component(_path "${_src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(_folder "${_path}" DIRECTORY)
    set(_files "${_path}")
    file(STRINGS "${_path}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" _header "${_line}")
      foreach(_base IN ITEMS "${_folder}" "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/src")
        if(EXISTS "${_base}/${_header}")
          list(APPEND _files "${_base}/${_header}")
        endif()
      endforeach()
    endforeach()
    foreach(_file IN LISTS _files)
      file(STRINGS "${_file}" _uses REGEX "^[ \t]*#[ \t]*include[ \t]*<regex>")
      if(_uses)
        set_property(SOURCE "${_src}" APPEND PROPERTY COMPILE_OPTIONS -Wno-maybe-uninitialized)
        break()
      endif()
    endforeach()
  endforeach()
endfunction()

# tovc_unity_groups(TARGET SIZE): compiles the target's sources about SIZE
# at a time as one unity source (SIZE 1: each alone). Names in anonymous
# namespaces must then differ between the files of one group: a clash is
# mended by a distinct name, or by one shared helper where the two are the
# same code. A file's group comes from
# a hash of its name, so it keeps its group however many files are added beside
# it (the number of groups is a power of two: it changes, and the groups with
# it, only when the target doubles); a new file can clash only with the few
# files of its own group, and the clash shows in its own build. A file with
# SKIP_UNITY_BUILD_INCLUSION is compiled alone.
function(tovc_unity_groups target size)
  get_target_property(_srcs ${target} SOURCES)
  list(LENGTH _srcs _count)
  if(size LESS_EQUAL 1 OR _count LESS_EQUAL 1)
    return()
  endif()
  set(_groups 1)
  set(_per ${_count})
  while(_per GREATER size)
    math(EXPR _groups "${_groups} * 2")
    math(EXPR _per "(${_per} + 1) / 2")
  endwhile()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(_dir ${target} SOURCE_DIR)
  foreach(_src IN LISTS _srcs)
    # Relative names are the target's folder's, wherever this is called from.
    get_filename_component(_src "${_src}" ABSOLUTE BASE_DIR "${_dir}")
    get_source_file_property(_alone ${_src} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT _alone)
      get_filename_component(_name ${_src} NAME)
      string(MD5 _hash "${_name}")
      string(SUBSTRING "${_hash}" 0 6 _hash)
      math(EXPR _group "0x${_hash} % ${_groups}")
      set_source_files_properties(${_src} TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP "${target}_${_group}")
    endif()
  endforeach()
endfunction()

# tovc_test_target(TARGET): the settings above for one test executable or
# test-support library. Call it after the target's sources are all added.
function(tovc_test_target target)
  # GoogleTest's own compile definitions, which the precompiled header has.
  target_link_libraries(${target} PRIVATE GTest::gtest)
  target_compile_options(${target} PRIVATE -g1)
  set_target_properties(${target} PROPERTIES TOVC_TEST_CODE ON)
  tovc_regex_warning_workaround(${target})
  tovc_unity_groups(${target} ${TOVC_TEST_UNITY_SIZE})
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
    set_target_properties(tovc_test_pch PROPERTIES TOVC_TEST_CODE ON)
    target_precompile_headers(tovc_test_pch PRIVATE ${TOVC_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM tovc_test_pch)
endfunction()

# How CTest runs a GoogleTest program. By default each program runs as a few
# shards (GoogleTest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX share its test
# cases out), each shard one process: starting a sanitized test program takes
# about half a second, and one process per test case spent a good part of
# the sanitizer test stage on that alone. A failing shard's output shows the
# failing test's name and messages, and the last "[ RUN      ]" line names a
# test that hung. TOVC_TEST_PER_CASE=ON registers every test case as a CTest
# test of its own instead (so ctest -R selects single cases), as does running
# the program with --gtest_filter.
option(TOVC_TEST_PER_CASE "One CTest test per GoogleTest test case instead of a few shards per test program" OFF)
set(TOVC_TEST_FILES_PER_SHARD 2 CACHE STRING
    "About how many test files' cases one shard of a test program runs")
# A shard runs many cases, so its limit is wider than one case's; a hang
# still fails the run.
set(TOVC_TEST_SHARD_TIMEOUT 600 CACHE STRING "Seconds a shard of a test program may take")

# tovc_add_gtest(TARGET [SHARDS N]): the CTest tests of one GoogleTest
# program, run in its folder of the build tree. Without SHARDS, the count
# follows the number of the program's source files, so it grows with the suite;
# at least two, so that a program of a few long tests still spreads over two
# processors. A crash ends its shard: the output names the test that crashed,
# and the cases after it in that shard do not run.
function(tovc_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "SHARDS" "")
  if(TOVC_TEST_PER_CASE)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120)
    return()
  endif()
  set(_shards ${_arg_SHARDS})
  if(NOT _shards)
    get_target_property(_srcs ${target} SOURCES)
    list(LENGTH _srcs _count)
    math(EXPR _shards "(${_count} + ${TOVC_TEST_FILES_PER_SHARD} - 1) / ${TOVC_TEST_FILES_PER_SHARD}")
    if(_shards LESS 2)
      set(_shards 2)
    endif()
  endif()
  math(EXPR _last "${_shards} - 1")
  foreach(_index RANGE ${_last})
    math(EXPR _number "${_index} + 1")
    set(_test "${target}.shard-${_number}-of-${_shards}")
    add_test(NAME ${_test} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${_test} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_index}"
      TIMEOUT ${TOVC_TEST_SHARD_TIMEOUT})
    set_property(TARGET ${target} APPEND PROPERTY TOVC_CTEST_NAMES ${_test})
  endforeach()
endfunction()

# tovc_test_cost(TARGET SECONDS): about how long one CTest test of the program
# takes in the sanitizer build. ctest -j starts the costliest tests first when
# it has no times of an earlier run (a fresh clone in CI), so a long test does
# not start last and leave the other processors idle.
function(tovc_test_cost target seconds)
  get_target_property(_tests ${target} TOVC_CTEST_NAMES)
  if(_tests)
    set_tests_properties(${_tests} PROPERTIES COST ${seconds})
  endif()
endfunction()

# tovc_add_test_suite(NAME LIBS... [EXCLUDE FOLDER...]): one GoogleTest
# executable from every *_test.cpp in the calling folder and its sub-folders
# (which mirror the folders of the library under test), and its CTest tests.
# The files directly in an EXCLUDE folder belong to another program and are
# left out; that folder's own sub-folders are not.
function(tovc_add_test_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "" "EXCLUDE")
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_folder IN LISTS _arg_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/[^/]*$")
  endforeach()
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${_arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main tovc_options)
  target_compile_definitions(${name} PRIVATE
    TOVC_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  tovc_test_target(${name})
  tovc_add_gtest(${name})
endfunction()
