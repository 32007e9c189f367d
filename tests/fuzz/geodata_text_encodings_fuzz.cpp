// libFuzzer target: decoding of text files (byte-order marks, UTF-16, strict
// UTF-8, code page 932) and the UTF-8 helpers on what comes out. Whatever one
// encoding decodes must encode again to text that decodes the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "geodata/Text.h"
#include "geodata/TextEncodings.h"

namespace {

void RoundTrip(geodata::TextEncoding encoding, geodata::BytesView bytes) {
  const auto text = encoding.Decode(bytes);
  if (!text) return;
  if (!geodata::IsValidUtf8(*text)) __builtin_trap();
  const auto encoded = encoding.Encode(*text);
  if (!encoded) return;  // a character without a form that decodes back to it
  const auto again = encoding.Decode(*encoded);
  if (!again || *again != *text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const geodata::BytesView bytes(data, size);
  const auto decoded = geodata::TextEncodings::DecodeData(bytes);
  if (decoded.Text && !geodata::IsValidUtf8(*decoded.Text)) __builtin_trap();
  (void)geodata::TextEncodings::UsesCp932Extensions(bytes);
  RoundTrip(geodata::TextEncodings::Utf8(), bytes);
  RoundTrip(geodata::TextEncodings::Cp932(), bytes);

  const std::string_view raw = geodata::AsChars(bytes);
  (void)geodata::TextEncodings::Encode(raw, geodata::TextEncodings::Cp932());
  if (geodata::IsValidUtf8(raw)) {
    const auto back = geodata::Utf16ToUtf8(geodata::Utf8ToUtf16(raw));
    if (!back || *back != raw) __builtin_trap();
    (void)geodata::ToUpperInvariant(raw);
    (void)geodata::ToLowerInvariant(raw);
    (void)geodata::OrdinalIgnoreCaseCompare(raw, raw.substr(raw.size() / 2));
  }
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t before = pos;
    (void)geodata::NextCodePoint(raw, pos);
    if (pos <= before || pos > raw.size()) __builtin_trap();
  }
  return 0;
}
