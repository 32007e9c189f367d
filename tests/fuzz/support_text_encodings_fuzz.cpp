// libFuzzer target: decoding of text files (byte-order marks, UTF-16, strict
// UTF-8, code page 932) and the UTF-8 helpers on what comes out. Whatever one
// encoding decodes must encode again to text that decodes the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/Text.h"
#include "support/TextEncodings.h"

namespace {

void RoundTrip(support::TextEncoding encoding, support::BytesView bytes) {
  const auto text = encoding.Decode(bytes);
  if (!text) return;
  if (!support::IsValidUtf8(*text)) __builtin_trap();
  const auto encoded = encoding.Encode(*text);
  if (!encoded) return;  // a character without a form that decodes back to it
  const auto again = encoding.Decode(*encoded);
  if (!again || *again != *text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const support::BytesView bytes(data, size);
  const auto decoded = support::TextEncodings::DecodeData(bytes);
  if (decoded.Text && !support::IsValidUtf8(*decoded.Text)) __builtin_trap();
  (void)support::TextEncodings::UsesCp932Extensions(bytes);
  RoundTrip(support::TextEncodings::Utf8(), bytes);
  RoundTrip(support::TextEncodings::Cp932(), bytes);

  const std::string_view raw = support::AsChars(bytes);
  (void)support::TextEncodings::Encode(raw, support::TextEncodings::Cp932());
  if (support::IsValidUtf8(raw)) {
    const auto back = support::Utf16ToUtf8(support::Utf8ToUtf16(raw));
    if (!back || *back != raw) __builtin_trap();
    (void)support::ToUpperInvariant(raw);
    (void)support::ToLowerInvariant(raw);
    (void)support::OrdinalIgnoreCaseCompare(raw, raw.substr(raw.size() / 2));
  }
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t before = pos;
    (void)support::NextCodePoint(raw, pos);
    if (pos <= before || pos > raw.size()) __builtin_trap();
  }
  return 0;
}
