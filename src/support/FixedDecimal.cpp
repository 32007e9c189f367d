#include "support/FixedDecimal.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace support {
namespace {

constexpr std::size_t kScratch = FixedTextCapacity(kMaxFixedDecimals + 1);

// True when the exact value lies exactly halfway between two multiples of
// 10^-decimals. With value = m * 2^e (m odd after removing trailing zero
// bits z), value * 10^decimals * 2 = m' * 5^decimals * 2^(z + e + decimals + 1)
// is an odd integer exactly when z + e + decimals + 1 == 0.
bool IsHalfway(double value, int decimals) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent;
  if (biased == 0) {
    exponent = -1074;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  if (mantissa == 0 || exponent >= 0) return false;
  const int zeros = std::countr_zero(mantissa);
  return zeros + exponent + decimals + 1 == 0;
}

// Adds one unit in the last place to the digits in [begin, end) (an optional
// '-', digits, an optional '.' and digits); may grow the text by one char,
// for which room must exist at end.
char* IncrementMagnitude(char* begin, char* end) {
  char* p = end;
  while (p != begin) {
    --p;
    if (*p == '.') continue;
    if (*p == '-') break;
    if (*p != '9') {
      ++*p;
      return end;
    }
    *p = '0';
  }
  // Every digit was 9: put a 1 in front of them.
  char* digits = begin;
  if (*digits == '-') ++digits;
  std::memmove(digits + 1, digits, static_cast<std::size_t>(end - digits));
  *digits = '1';
  return end + 1;
}

}  // namespace

char* WriteFixed(char* first, char* last, double value, int decimals) {
  if (decimals < 0 || decimals > kMaxFixedDecimals) {
    throw std::invalid_argument("number of decimals out of range");
  }
  std::string_view special;
  if (std::isnan(value)) {
    special = "NaN";
  } else if (std::isinf(value)) {
    special = value > 0 ? std::string_view("Infinity") : std::string_view("-Infinity");
  }
  if (!special.empty()) {
    if (static_cast<std::size_t>(last - first) < special.size()) return nullptr;
    std::memcpy(first, special.data(), special.size());
    return first + special.size();
  }

  char scratch[kScratch];
  char* end;
  if (!IsHalfway(value, decimals)) {
    // Away from a tie every correct rounding agrees, and to_chars rounds the
    // exact binary value correctly.
    auto res =
        std::to_chars(scratch, scratch + kScratch, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return nullptr;
    end = res.ptr;
  } else {
    // A tie has exactly decimals + 1 fraction digits, the last a 5: write them
    // exactly, drop the 5 and round the magnitude up.
    auto res = std::to_chars(scratch, scratch + kScratch - 1, value, std::chars_format::fixed,
                             decimals + 1);
    if (res.ec != std::errc()) return nullptr;
    end = res.ptr - 1;
    if (decimals == 0) --end;  // the point
    end = IncrementMagnitude(scratch, end);
  }
  const auto size = static_cast<std::size_t>(end - scratch);
  if (static_cast<std::size_t>(last - first) < size) return nullptr;
  std::memcpy(first, scratch, size);
  return first + size;
}

void AppendFixed(std::string& out, double value, int decimals) {
  char buffer[kScratch];
  char* end = WriteFixed(buffer, buffer + kScratch, value, decimals);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

std::string FormatFixed(double value, int decimals) {
  std::string out;
  AppendFixed(out, value, decimals);
  return out;
}

void AppendCoordinate(std::string& out, double value, int decimals) {
  const std::size_t start = out.size();
  AppendFixed(out, value, decimals);
  if (out[start] == '-' && out.find_first_not_of("0.", start + 1) == std::string::npos) out.erase(start, 1);
}

std::string FormatCoordinate(double value, int decimals) {
  std::string out;
  AppendCoordinate(out, value, decimals);
  return out;
}

}  // namespace support
