// libFuzzer target: the strict number text of files (decimal, exponent,
// infinities and NaN, hexadecimal) and the coordinate-number reader.
// A finite number must read back from its shortest round-trip text.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/StrictDouble.h"
#include "support/XmlSax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto v = support::StrictDouble::Parse(text); v && std::isfinite(*v)) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, *v);
    const auto back = support::StrictDouble::Parse(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    if (!back || *back != *v || std::signbit(*back) != std::signbit(*v)) __builtin_trap();
  }
  (void)support::StrictDouble::Parse(std::nullopt);
  (void)support::StrictDouble::ParseHex(text);
  (void)support::XmlSax::Numbers(text);
  return 0;
}
