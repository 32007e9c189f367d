# Writes the two 32-byte tables from which the programs rebuild the pack's
# master key: table A random, table B = key XOR A. Runs at build time; the
# key itself never appears in the log or in a committed file.
# Inputs: KEY_FILE (64 hexadecimal digits), OUT (the C++ source to write).
file(READ "${KEY_FILE}" _key)
string(STRIP "${_key}" _key)
string(LENGTH "${_key}" _len)
if(NOT _len EQUAL 64 OR NOT _key MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "PACK_KEY_FILE must hold exactly 64 hexadecimal digits: ${KEY_FILE}")
endif()
string(RANDOM LENGTH 64 ALPHABET "0123456789abcdef" _mask)
set(_a "")
set(_b "")
foreach(_i RANGE 0 31)
  math(EXPR _pos "${_i} * 2")
  string(SUBSTRING "${_key}" ${_pos} 2 _kb)
  string(SUBSTRING "${_mask}" ${_pos} 2 _ab)
  math(EXPR _bb "0x${_kb} ^ 0x${_ab}" OUTPUT_FORMAT HEXADECIMAL)
  string(APPEND _a "0x${_ab}, ")
  string(APPEND _b "${_bb}, ")
endforeach()
set(_text "// Generated at build time from PACK_KEY_FILE. Do not commit.
#include <cstdint>
namespace packdata::detail {
extern const std::uint8_t kMasterTableA[32];
extern const std::uint8_t kMasterTableB[32];
const std::uint8_t kMasterTableA[32] = {${_a}};
const std::uint8_t kMasterTableB[32] = {${_b}};
}  // namespace packdata::detail
")
file(WRITE "${OUT}.tmp" "${_text}")
file(RENAME "${OUT}.tmp" "${OUT}")
