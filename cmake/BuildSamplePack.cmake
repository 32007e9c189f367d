# cmake -P script: makes the synthetic sample pack.
#   SAMPLEGEN, PACKTOOL   the two host tools
#   INPUT_DIR, EGM96      data/sample/ and PROJ's egm96_15.gtx
#   WORK_DIR              build/pack/: generated sources, manifest, digest
#   DATA_DIR, PACK_ID     the pack goes to DATA_DIR/PACK_ID
#   KEY_FILE, DIGEST_FILE the development key; the digest written with the pack
# DATA_DIR is emptied first, so it never holds an old id's pack, a stale pack
# after a failure, or anything but the pack.
foreach(var SAMPLEGEN PACKTOOL INPUT_DIR EGM96 WORK_DIR DATA_DIR PACK_ID KEY_FILE DIGEST_FILE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "BuildSamplePack.cmake: ${var} is not set")
  endif()
endforeach()

file(GLOB _old LIST_DIRECTORIES true "${DATA_DIR}/*" "${DATA_DIR}/.*")
if(_old)
  file(REMOVE_RECURSE ${_old})
endif()
file(REMOVE "${DIGEST_FILE}")
file(MAKE_DIRECTORY "${DATA_DIR}" "${WORK_DIR}")

execute_process(
  COMMAND "${SAMPLEGEN}" --input "${INPUT_DIR}" --egm96 "${EGM96}" --out "${WORK_DIR}"
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "The sample generator failed (above); no pack was made.")
endif()

execute_process(
  COMMAND "${PACKTOOL}" build --manifest "${WORK_DIR}/manifest.json" --key-file "${KEY_FILE}"
          --pack-id "${PACK_ID}" --out "${DATA_DIR}" --digest-file "${DIGEST_FILE}"
  RESULT_VARIABLE _rc
  OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  file(REMOVE "${DATA_DIR}/${PACK_ID}" "${DIGEST_FILE}")
  message(FATAL_ERROR "packtool build failed (above); no pack was made.")
endif()
