# cmake -P test of cmake/BuildSamplePack.cmake (see CMakeLists.txt here).
file(REMOVE_RECURSE "${SCRATCH}")
set(_data "${SCRATCH}/Data")
file(MAKE_DIRECTORY "${_data}")

function(run_script egm out_rc out_err)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DSAMPLEGEN=${SAMPLEGEN}" "-DPACKTOOL=${PACKTOOL}" "-DINPUT_DIR=${INPUT_DIR}"
            "-DEGM96=${egm}" "-DWORK_DIR=${SCRATCH}/work" "-DDATA_DIR=${_data}" "-DPACK_ID=${PACK_ID}"
            "-DKEY_FILE=${KEY_FILE}" "-DDIGEST_FILE=${SCRATCH}/work/${PACK_ID}.sha256" -P "${SCRIPT}"
    RESULT_VARIABLE _rc ERROR_VARIABLE _err OUTPUT_QUIET)
  set(${out_rc} "${_rc}" PARENT_SCOPE)
  set(${out_err} "${_err}" PARENT_SCOPE)
endfunction()

# A stale pack of this id and a file of another id are both removed when the
# generator fails on a missing grid.
file(WRITE "${_data}/${PACK_ID}" "stale")
file(WRITE "${_data}/0000000000000000" "old id")
run_script("${SCRATCH}/no-such-egm96_15.gtx" _rc _err)
if(_rc EQUAL 0)
  message(FATAL_ERROR "the pack script succeeded without the EGM96 grid")
endif()
string(FIND "${_err}" "EGM96 のジオイドのファイルがありません: ${SCRATCH}/no-such-egm96_15.gtx" _at)
if(_at LESS 0)
  message(FATAL_ERROR "no clear message for the missing grid:\n${_err}")
endif()
file(GLOB _left LIST_DIRECTORIES true "${_data}/*" "${_data}/.*")
if(_left)
  message(FATAL_ERROR "the failed run left files in Data: ${_left}")
endif()

# A clean run: the pack alone in Data, with the digest of the build's pack.
run_script("${EGM96}" _rc _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the pack script failed:\n${_err}")
endif()
file(GLOB _left LIST_DIRECTORIES true RELATIVE "${_data}" "${_data}/*" "${_data}/.*")
if(NOT _left STREQUAL PACK_ID)
  message(FATAL_ERROR "Data holds '${_left}', not the pack ${PACK_ID} alone")
endif()
file(SHA256 "${_data}/${PACK_ID}" _again)
file(READ "${BUILT_DIGEST_FILE}" _built)
string(STRIP "${_built}" _built)
if(NOT _again STREQUAL _built)
  message(FATAL_ERROR "a second build gave SHA-256 ${_again}, the build's pack has ${_built}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
