# The data pack of the build: build/bin/Data/<PACK_ID>, the only file in that
# folder, and the small library `pack_identity` holding its name and SHA-256
# (engine::CompiledPackName, engine::CompiledPackSha256).
#
# By default the synthetic sample pack is made: the host tool `samplegen`
# writes its sources from data/sample/ into build/pack/, and `packtool build`
# packs them with the development key. A release configuration passes
# PACK_FILE, PACK_ID, PACK_SHA256 and PACK_KEY_FILE instead; configure checks
# the file's name and SHA-256 and copies it in place of the sample.

set(TOVC_SAMPLE_INPUT_DIR "${CMAKE_SOURCE_DIR}/data/sample")
set(TOVC_DEV_KEY_FILE "${TOVC_SAMPLE_INPUT_DIR}/dev-only.key")
file(STRINGS "${TOVC_SAMPLE_INPUT_DIR}/pack-id" _tovc_sample_id LIMIT_COUNT 1)
string(STRIP "${_tovc_sample_id}" _tovc_sample_id)

set(PACK_ID "${_tovc_sample_id}" CACHE STRING "Pack id: 16 lowercase hexadecimal digits, also the pack's file name")
# A PACK_ID left at the sample's id follows a change of data/sample/pack-id.
if(DEFINED TOVC_SAMPLE_PACK_ID_SEEN AND PACK_ID STREQUAL TOVC_SAMPLE_PACK_ID_SEEN
   AND NOT _tovc_sample_id STREQUAL TOVC_SAMPLE_PACK_ID_SEEN)
  set(PACK_ID "${_tovc_sample_id}" CACHE STRING "Pack id: 16 lowercase hexadecimal digits, also the pack's file name" FORCE)
endif()
set(TOVC_SAMPLE_PACK_ID_SEEN "${_tovc_sample_id}" CACHE INTERNAL "data/sample/pack-id at the last configure")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TOVC_SAMPLE_INPUT_DIR}/pack-id")
set(PACK_FILE "" CACHE FILEPATH "A release's data pack; empty builds the synthetic sample pack")
set(PACK_SHA256 "" CACHE STRING "SHA-256 of PACK_FILE (64 hexadecimal digits)")
set(PACK_KEY_FILE "${TOVC_DEV_KEY_FILE}" CACHE FILEPATH
    "File holding the data pack's master key as 64 hexadecimal digits")
set(TOVC_EGM96_FILE "/usr/share/proj/egm96_15.gtx" CACHE FILEPATH
    "PROJ's EGM96 grid (package proj-data), read by the sample generator")

if(NOT PACK_ID MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  message(FATAL_ERROR "PACK_ID must be 16 lowercase hexadecimal digits: '${PACK_ID}'")
endif()

# The package data folder beside the programs, for tests and install rules.
set(TOVC_SAMPLE_PACK_DIR "${CMAKE_BINARY_DIR}/bin/Data" CACHE INTERNAL "Folder holding the built data pack")
set(TOVC_PACK_WORK_DIR "${CMAKE_BINARY_DIR}/pack")
set(TOVC_PACK_DIGEST_FILE "${TOVC_PACK_WORK_DIR}/${PACK_ID}.sha256")
set(_tovc_pack "${TOVC_SAMPLE_PACK_DIR}/${PACK_ID}")

if(PACK_FILE)
  # A release pack: checked and copied at configure time.
  get_filename_component(_tovc_key "${PACK_KEY_FILE}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  if(NOT EXISTS "${_tovc_key}")
    message(FATAL_ERROR "PACK_KEY_FILE does not exist: ${_tovc_key}")
  endif()
  if(NOT EXISTS "${PACK_FILE}")
    message(FATAL_ERROR "PACK_FILE does not exist: ${PACK_FILE}")
  endif()
  get_filename_component(_tovc_name "${PACK_FILE}" NAME)
  if(NOT _tovc_name STREQUAL PACK_ID)
    message(FATAL_ERROR "PACK_FILE must be named after PACK_ID (${PACK_ID}): ${PACK_FILE}")
  endif()
  string(TOLOWER "${PACK_SHA256}" _tovc_expected)
  if(NOT _tovc_expected MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "PACK_SHA256 must be 64 hexadecimal digits: '${PACK_SHA256}'")
  endif()
  string(LENGTH "${_tovc_expected}" _tovc_length)
  if(NOT _tovc_length EQUAL 64)
    message(FATAL_ERROR "PACK_SHA256 must be 64 hexadecimal digits: '${PACK_SHA256}'")
  endif()
  file(SHA256 "${PACK_FILE}" _tovc_actual)
  if(NOT _tovc_actual STREQUAL _tovc_expected)
    message(FATAL_ERROR "SHA-256 of ${PACK_FILE} is ${_tovc_actual}, not PACK_SHA256 ${_tovc_expected}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PACK_FILE}")
  file(GLOB _tovc_old LIST_DIRECTORIES true "${TOVC_SAMPLE_PACK_DIR}/*" "${TOVC_SAMPLE_PACK_DIR}/.*")
  list(REMOVE_ITEM _tovc_old "${_tovc_pack}")
  if(_tovc_old)
    file(REMOVE_RECURSE ${_tovc_old})
  endif()
  file(MAKE_DIRECTORY "${TOVC_SAMPLE_PACK_DIR}" "${TOVC_PACK_WORK_DIR}")
  file(COPY_FILE "${PACK_FILE}" "${_tovc_pack}" ONLY_IF_DIFFERENT)
  set(_tovc_digest_text "${_tovc_expected}\n")
  if(EXISTS "${TOVC_PACK_DIGEST_FILE}")
    file(READ "${TOVC_PACK_DIGEST_FILE}" _tovc_old_digest)
  else()
    set(_tovc_old_digest "")
  endif()
  if(NOT _tovc_old_digest STREQUAL _tovc_digest_text)
    file(WRITE "${TOVC_PACK_DIGEST_FILE}" "${_tovc_digest_text}")
  endif()
  add_custom_target(sample_pack ALL)
else()
  # The sample is readable only with the development key that packs it.
  get_filename_component(_tovc_key "${PACK_KEY_FILE}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  if(NOT _tovc_key STREQUAL TOVC_DEV_KEY_FILE)
    message(FATAL_ERROR "PACK_KEY_FILE other than data/sample/dev-only.key needs a release pack: "
                        "set PACK_FILE, PACK_ID and PACK_SHA256 too")
  endif()
  set(_tovc_inputs
    "${TOVC_SAMPLE_INPUT_DIR}/pack-id" "${TOVC_SAMPLE_INPUT_DIR}/offices.csv"
    "${TOVC_SAMPLE_INPUT_DIR}/events.csv" "${TOVC_SAMPLE_INPUT_DIR}/test-block.txt"
    "${TOVC_DEV_KEY_FILE}" "${CMAKE_SOURCE_DIR}/cmake/BuildSamplePack.cmake")
  # A missing grid is reported by the generator at build time, by name.
  if(EXISTS "${TOVC_EGM96_FILE}")
    list(APPEND _tovc_inputs "${TOVC_EGM96_FILE}")
  endif()
  add_custom_command(
    OUTPUT "${_tovc_pack}" "${TOVC_PACK_DIGEST_FILE}"
    COMMAND "${CMAKE_COMMAND}"
            "-DSAMPLEGEN=$<TARGET_FILE:samplegen>" "-DPACKTOOL=$<TARGET_FILE:packtool>"
            "-DINPUT_DIR=${TOVC_SAMPLE_INPUT_DIR}" "-DEGM96=${TOVC_EGM96_FILE}"
            "-DWORK_DIR=${TOVC_PACK_WORK_DIR}" "-DDATA_DIR=${TOVC_SAMPLE_PACK_DIR}"
            "-DPACK_ID=${PACK_ID}" "-DKEY_FILE=${TOVC_DEV_KEY_FILE}"
            "-DDIGEST_FILE=${TOVC_PACK_DIGEST_FILE}"
            -P "${CMAKE_SOURCE_DIR}/cmake/BuildSamplePack.cmake"
    DEPENDS samplegen packtool ${_tovc_inputs}
    COMMENT "Building the synthetic sample pack ${PACK_ID}"
    VERBATIM)
  add_custom_target(sample_pack ALL DEPENDS "${_tovc_pack}" "${TOVC_PACK_DIGEST_FILE}")
endif()

# The pack's identity, compiled from the digest written when the pack was
# made. Only the engine links it; the pack tool never depends on its output.
set(_tovc_identity "${CMAKE_BINARY_DIR}/generated/PackIdentity.cpp")
add_custom_command(
  OUTPUT "${_tovc_identity}"
  COMMAND "${CMAKE_COMMAND}" "-DPACK_ID=${PACK_ID}" "-DDIGEST_FILE=${TOVC_PACK_DIGEST_FILE}"
          "-DOUT=${_tovc_identity}" -P "${CMAKE_SOURCE_DIR}/cmake/GeneratePackIdentity.cmake"
  DEPENDS "${TOVC_PACK_DIGEST_FILE}" "${CMAKE_SOURCE_DIR}/cmake/GeneratePackIdentity.cmake"
  COMMENT "Generating the pack identity"
  VERBATIM)
add_library(pack_identity STATIC "${_tovc_identity}")
target_link_libraries(pack_identity PRIVATE tovc_options)
add_dependencies(pack_identity sample_pack)
