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
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()
