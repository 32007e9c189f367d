/*
 * Builds hexadecimal text one nibble at a time by table lookup; random text comes from a buffer
 * filled by getrandom and sent through the same formatter.
 */
#include "support/Hex.h"

#include <errno.h>
#include <sys/random.h>

#include <system_error>
#include <vector>

namespace support {
namespace {

constexpr char kLower[] = "0123456789abcdef";
constexpr char kUpper[] = "0123456789ABCDEF";

}  // namespace

std::string HexLower(BytesView bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) AppendHex(text, b, 2);
  return text;
}

void AppendHex(std::string& out, std::uint32_t value, int digits, bool upperCase) {
  const char* table = upperCase ? kUpper : kLower;
  // Value 0x1F with 4 digits takes shifts 12, 8, 4 and 0 and gives 001f.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out.push_back(table[(value >> shift) & 0xF]);
}

std::string RandomHex(std::size_t digits) {
  // An odd count rounds up: 5 digits draw 3 bytes, and resize drops the sixth digit.
  std::vector<std::uint8_t> bytes((digits + 1) / 2);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // getrandom may deliver fewer bytes than asked, so the loop continues from got.
    got += static_cast<std::size_t>(n);
  }
  std::string text = HexLower(bytes);
  text.resize(digits);
  return text;
}

}  // namespace support
