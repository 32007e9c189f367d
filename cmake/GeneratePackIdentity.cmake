# cmake -P script: writes OUT, the source defining the compiled pack name and
# SHA-256 from DIGEST_FILE (written by `packtool build --digest-file`, or by
# configure for a release pack). OUT is rewritten only when its text changes.
file(READ "${DIGEST_FILE}" _sha)
string(STRIP "${_sha}" _sha)
string(TOLOWER "${_sha}" _sha)
string(LENGTH "${_sha}" _length)
if(NOT _sha MATCHES "^[0-9a-f]+$" OR NOT _length EQUAL 64)
  message(FATAL_ERROR "${DIGEST_FILE} does not hold a SHA-256 of 64 hexadecimal digits")
endif()
if(NOT PACK_ID MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "PACK_ID is not a pack id: '${PACK_ID}'")
endif()
set(_text "// Generated from the data pack's digest file at build time; do not edit.
#include <string_view>

namespace engine {

std::string_view CompiledPackName() { return \"${PACK_ID}\"; }

std::string_view CompiledPackSha256() { return \"${_sha}\"; }

}  // namespace engine
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" _old)
  if(_old STREQUAL _text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${_text}")
