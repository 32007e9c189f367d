#include "engine/MeshCodeUtility.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace engine {
namespace {

// Whether trunc(x) is a finite value that fits a 32-bit integer.
bool TruncFitsInt32(double x) {
  if (!std::isfinite(x)) return false;
  const double t = std::trunc(x);
  return t >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
         t <= static_cast<double>(std::numeric_limits<std::int32_t>::max());
}

// Decimal text with at least `width` digits after an optional minus sign.
void AppendPadded(std::string& out, std::int64_t value, int width) {
  char buf[24];
  const std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
  const auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
  const int digits = static_cast<int>(res.ptr - buf);
  if (value < 0) out.push_back('-');
  for (int i = digits; i < width; ++i) out.push_back('0');
  out.append(buf, res.ptr);
}

// Length in UTF-16 code units, the unit in which the code's length rule counts.
std::size_t Utf16Length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;  // a lead or ASCII byte starts a character
    if (c >= 0xF0) ++n;           // four-byte sequences need a surrogate pair
  }
  return n;
}

// The code text of the six digit groups; a group that outgrows its width
// (a carry past 99) gives a longer text, which no grid holds.
std::string MakeCode(int pp, int uu, int q, int v, int r, int w) {
  std::string s;
  s.reserve(10);
  AppendPadded(s, pp, 2);
  AppendPadded(s, uu, 2);
  AppendPadded(s, q, 1);
  AppendPadded(s, v, 1);
  AppendPadded(s, r, 1);
  AppendPadded(s, w, 1);
  return s;
}

struct Digits {
  int pp, uu, q, v, r, w;
};

// Callers have checked IsEightDigitCode.
Digits SplitCode(std::string_view code) {
  return {(code[0] - '0') * 10 + (code[1] - '0'),
          (code[2] - '0') * 10 + (code[3] - '0'),
          code[4] - '0',
          code[5] - '0',
          code[6] - '0',
          code[7] - '0'};
}

// The code itself and its east, north and north-east neighbours, for cells
// whose last two digits advance by step (1 for third-level cells, 5 for the
// coarse ones). A text that is not a code stands for all four: it finds no data.
std::array<std::string, 4> AdjacentCodes(std::string_view code, int step) {
  if (!MeshCodeUtility::IsEightDigitCode(code)) {
    const std::string self(code);
    return {self, self, self, self};
  }
  const auto [pp, uu, q, v, r, w] = SplitCode(code);

  int uuE = uu, vE = v, wE = w + step;
  if (wE > 9) {
    vE = v + 1;
    wE = 0;
    if (vE > 7) {
      uuE = uu + 1;
      vE = 0;
    }
  }
  int ppN = pp, qN = q, rN = r + step;
  if (rN > 9) {
    qN = q + 1;
    rN = 0;
    if (qN > 7) {
      qN = 0;
      ppN = pp + 1;
    }
  }
  return {std::string(code), MakeCode(pp, uuE, q, vE, r, wE), MakeCode(ppN, uu, qN, v, rN, w),
          MakeCode(ppN, uuE, qN, vE, rN, wE)};
}

int DigitAt(std::string_view code, std::size_t i) {
  const char c = code[i];
  if (c < '0' || c > '9') {
    throw std::invalid_argument("メッシュコードに数字でない文字があります: " + std::string(code));
  }
  return c - '0';
}

}  // namespace

bool MeshCodeUtility::IsEightDigitCode(std::string_view code) {
  if (code.size() != 8) return false;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string MeshCodeUtility::LatLonToMeshCode(double latitude, double longitude) {
  const double latScaled = latitude * 1.5;
  const double lonOffset = longitude - 100;
  if (!TruncFitsInt32(latScaled) || !TruncFitsInt32(lonOffset)) return std::string();

  const auto pp = static_cast<std::int32_t>(latScaled);
  const auto uu = static_cast<std::int32_t>(lonOffset);
  // Both remainders lie in (-1, 1), so every product below fits an int.
  const double qProduct = (latitude * 1.5 - pp) * 8;
  const double vProduct = (longitude - 100 - uu) * 8;
  const auto q = static_cast<std::int32_t>(qProduct);
  const auto v = static_cast<std::int32_t>(vProduct);
  const auto r = static_cast<std::int32_t>((qProduct - q) * 10);
  const auto w = static_cast<std::int32_t>((vProduct - v) * 10);

  return MakeCode(pp, uu, q, v, r, w);
}

std::pair<double, double> MeshCodeUtility::MeshCodeToLatLon(std::string_view code) {
  if (Utf16Length(code) < 8) return {0.0, 0.0};
  const int pp = DigitAt(code, 0) * 10 + DigitAt(code, 1);
  const int uu = DigitAt(code, 2) * 10 + DigitAt(code, 3);
  const int q = DigitAt(code, 4);
  const int v = DigitAt(code, 5);
  const int r = DigitAt(code, 6);
  const int w = DigitAt(code, 7);
  const double latitude = static_cast<double>(q) * 5 / 60 + static_cast<double>(pp) * 2 / 3 +
                          static_cast<double>(r) * 30 / 3600;
  const double longitude = static_cast<double>(v) * 7.5 / 60 + static_cast<double>(uu + 100) +
                           static_cast<double>(w) * 45 / 3600;
  return {latitude, longitude};
}

std::array<std::string, 4> MeshCodeUtility::GetAdjacentMeshCodes(std::string_view code) {
  return AdjacentCodes(code, 1);
}

std::pair<double, double> MeshCodeUtility::GetRelativePosition(std::string_view code,
                                                               double latitude, double longitude) {
  const auto [south, west] = MeshCodeToLatLon(code);
  return {(latitude - south) / kCellLat, (longitude - west) / kCellLon};
}

std::string MeshCodeUtility::LatLonToMeshCode5x(double latitude, double longitude) {
  std::string code = LatLonToMeshCode(latitude, longitude);
  // Digit arithmetic only on a real code: anything else finds no data as it is.
  if (!IsEightDigitCode(code)) return code;
  code[6] = static_cast<char>('0' + (code[6] - '0') / 5 * 5);
  code[7] = static_cast<char>('0' + (code[7] - '0') / 5 * 5);
  return code;
}

std::pair<double, double> MeshCodeUtility::MeshCodeToLatLon5x(std::string_view code) {
  return MeshCodeToLatLon(code);
}

std::array<std::string, 4> MeshCodeUtility::GetAdjacentMeshCodes5x(std::string_view code) {
  return AdjacentCodes(code, 5);
}

std::pair<double, double> MeshCodeUtility::GetRelativePosition5x(std::string_view code,
                                                                 double latitude,
                                                                 double longitude) {
  const auto [south, west] = MeshCodeToLatLon5x(code);
  return {(latitude - south) / kCell5xLat, (longitude - west) * 16};
}

}  // namespace engine
