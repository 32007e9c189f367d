/*
 * Converts between code page 932 and Unicode from tables that are filled through iconv on first
 * use and only read afterwards. The decode tables are built first, then the encode table is
 * derived from them by inverting every mapping and settling characters that have several codes.
 * Single-character lookups and the string decoder share the same tables, so they agree on what is
 * valid. Only code points below 0x10000 are covered.
 */
#include "support/Cp932.h"

#include "support/Text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace support::cp932 {

namespace {

constexpr std::uint16_t kNone = 0xFFFF;  // U+FFFF is no character of code page 932

struct Tables {
  std::array<std::uint16_t, 256> single{};
  // Indexed by (lead - 0x80) << 8 | trail.
  std::vector<std::uint16_t> pairs = std::vector<std::uint16_t>(128 * 256, kNone);
  // Indexed by BMP code point; kNone when it cannot be encoded.
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, kNone);
  Tables();
};

class Iconv {
 public:
  // A failed open throws before the object exists, so the destructor never closes an invalid
  // descriptor.
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert CP932");
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts all of in; false when any of it fails. out gets the produced bytes.
  bool Convert(const char* in, std::size_t inLen, char* out, std::size_t& outLen) {
    // Puts the descriptor back in its initial state, because one descriptor serves thousands of
    // calls and many of those fail.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in);
    char* outPtr = out;
    std::size_t inLeft = inLen, outLeft = outLen;
    const std::size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    // Flush any shift state (none for CP932, but harmless).
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return false;
    outLen = static_cast<std::size_t>(outPtr - out);
    return true;
  }

 private:
  iconv_t cd_;
};

// One code point from CP932 bytes, or -1.
int DecodeWithIconv(Iconv& cd, const unsigned char* bytes, std::size_t len) {
  char out[16];
  std::size_t outLen = sizeof out;
  // Four bytes are exactly one UCS-4 unit; an empty result or a sequence of several characters is
  // refused.
  if (!cd.Convert(reinterpret_cast<const char*>(bytes), len, out, outLen) || outLen != 4) return -1;
  // Least significant byte first: 0x82 0xA0 gives the bytes 42 30 00 00, which become 0x3042.
  const std::uint32_t cp = static_cast<std::uint32_t>(static_cast<unsigned char>(out[0])) |
       static_cast<std::uint32_t>(static_cast<unsigned char>(out[1])) << 8 |
       static_cast<std::uint32_t>(static_cast<unsigned char>(out[2])) << 16 |
       static_cast<std::uint32_t>(static_cast<unsigned char>(out[3])) << 24;
  return cp <= 0xFFFF ? static_cast<int>(cp) : -1;
}

Tables::Tables() {
  Iconv decoder("UCS-4LE", "CP932");
  single.fill(kNone);
  for (int b = 0; b < 256; ++b) {
    // Lead bytes keep kNone here, since they mean nothing without a trail byte.
    if (IsLeadByte(static_cast<std::uint8_t>(b))) continue;
    const unsigned char byte = static_cast<unsigned char>(b);
    const int cp = DecodeWithIconv(decoder, &byte, 1);
    if (cp >= 0) single[b] = static_cast<std::uint16_t>(cp);
  }
  // Single bytes of Microsoft's table that glibc rejects.
  single[0x80] = 0x0080;
  // These entries must be set before the inversion below, so that they also encode: U+F8F0 gives
  // 0xA0.
  single[0xA0] = 0xF8F0;
  single[0xFD] = 0xF8F1;
  single[0xFE] = 0xF8F2;
  single[0xFF] = 0xF8F3;

  // Counts stop at 255 rather than wrap to 0; later only "fewer than two" matters.
  std::vector<std::uint8_t> decodings(0x10000, 0);  // how many codes decode to each character
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(static_cast<std::uint8_t>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      const int cp = DecodeWithIconv(decoder, pair, 2);
      if (cp < 0 || cp == kNone) continue;
      // For 0x82 0xA0 the index is 0x02 << 8 | 0xA0 = 0x2A0.
      pairs[static_cast<std::size_t>(lead - 0x80) << 8 | static_cast<std::size_t>(trail)] =
          static_cast<std::uint16_t>(cp);
      if (decodings[cp] < 255) ++decodings[cp];
      // The scan ascends, so the lowest pair is the provisional choice.
      if (encode[cp] == kNone) encode[cp] = static_cast<std::uint16_t>(lead << 8 | trail);
    }
  }
  for (int b = 0; b < 256; ++b) {
    const std::uint16_t cp = single[b];
    if (cp == kNone) continue;
    if (decodings[cp] < 255) ++decodings[cp];
    // Overwrites without a check, so a single byte takes precedence over a pair for the same
    // character.
    encode[cp] = static_cast<std::uint16_t>(b);
  }

  // Where several codes decode to one character, glibc's encoding decides,
  // provided its bytes decode back to that character.
  Iconv encoder("CP932", "UCS-4LE");
  for (std::uint32_t cp = 0; cp < 0x10000; ++cp) {
    // Characters with one code are already settled; when the encoder fails or its answer does not
    // decode back, the provisional code stays.
    if (decodings[cp] < 2) continue;
    const char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF), 0, 0};
    char out[8];
    std::size_t outLen = sizeof out;
    if (!encoder.Convert(in, 4, out, outLen)) continue;
    const auto b0 = static_cast<std::uint8_t>(out[0]);
    if (outLen == 1 && !IsLeadByte(b0) && single[b0] == cp) {
      encode[cp] = b0;
    } else if (outLen == 2 && IsLeadByte(b0)) {
      const auto b1 = static_cast<std::uint8_t>(out[1]);
      if (pairs[static_cast<std::size_t>(b0 - 0x80) << 8 | b1] == cp) encode[cp] = static_cast<std::uint16_t>(b0 << 8 | b1);
    }
  }
}

const Tables& Get() {
  // Initialization is thread-safe; if iconv is unavailable the constructor throws and the next
  // call tries again.
  static const Tables tables;
  return tables;
}

}  // namespace

int SingleByte(std::uint8_t b) {
  const std::uint16_t cp = Get().single[b];
  return cp == kNone ? -1 : cp;
}

int Pair(std::uint8_t lead, std::uint8_t trail) {
  // Below 0x80 the subtraction would go negative and index far outside the table.
  if (!IsLeadByte(lead)) return -1;
  const std::uint16_t cp = Get().pairs[static_cast<std::size_t>(lead - 0x80) << 8 | trail];
  return cp == kNone ? -1 : cp;
}

bool Decode(BytesView bytes, std::string& out) {
  const Tables& t = Get();
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  // A two-byte pair takes at most three bytes in UTF-8, hence half as much again; single bytes
  // that grow more just make the string reallocate.
  out.reserve(out.size() + n + n / 2);
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII are copied whole.
    const std::size_t j = i + AsciiPrefixLength(p + i, n - i);
    if (j > i) {
      out.append(reinterpret_cast<const char*>(p + i), j - i);
      i = j;
      if (i == n) break;
    }
    const std::uint8_t b = p[i];
    std::uint16_t cp;
    if (IsLeadByte(b)) {
      // A lead byte at the very end has no trail to read.
      if (i + 1 >= n) return false;
      cp = t.pairs[static_cast<std::size_t>(b - 0x80) << 8 | p[i + 1]];
      i += 2;
    } else {
      cp = t.single[b];
      ++i;
    }
    // On failure out keeps whatever was appended before the bad code, so callers must not take it
    // as unchanged.
    if (cp == kNone) return false;
    AppendUtf8(out, cp);
  }
  return true;
}

// The result is the byte itself for a one-byte code, otherwise lead << 8 | trail: U+3042 gives
// 0x82A0.
int Encode(char32_t cp) {
  if (cp >= 0x10000) return -1;
  const std::uint16_t code = Get().encode[cp];
  return code == kNone ? -1 : code;
}

}  // namespace support::cp932
