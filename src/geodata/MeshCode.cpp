/*
 * Translates between positions and mesh code strings in both directions. Bounds reads a code from
 * left to right, moving the south-west corner by each digit while the cell shrinks, and LatLon
 * takes the corner or centre from its result. Code works the other way, carrying the fraction left
 * over at one level into the next. Both directions accept the same set of code lengths.
 */
#include "geodata/MeshCode.h"

#include <cmath>

namespace geodata {
namespace {

// Strips one blank at a time from the front, then from the back. Text made of blanks alone ends up
// empty and then fails the length check.
std::string_view TrimMesh(std::string_view text) {
  // The trimmed characters are ASCII or whole UTF-8 sequences, so trimming
  // by sequence keeps the remainder well formed.
  auto leadingLength = [](std::string_view s) -> std::size_t {
    if (!s.empty() && (s[0] == ' ' || s[0] == '\t')) return 1;
    if (s.starts_with("\xC2\xA0")) return 2;
    if (s.starts_with("\xE3\x80\x80")) return 3;
    return 0;
  };
  auto trailingLength = [](std::string_view s) -> std::size_t {
    if (!s.empty() && (s.back() == ' ' || s.back() == '\t')) return 1;
    if (s.ends_with("\xC2\xA0")) return 2;
    if (s.ends_with("\xE3\x80\x80")) return 3;
    return 0;
  };
  while (std::size_t n = leadingLength(text)) text.remove_prefix(n);
  while (std::size_t n = trailingLength(text)) text.remove_suffix(n);
  return text;
}

bool IsMeshLength(std::size_t n) { return n == 4 || n == 6 || n == 8 || n == 9 || n == 10 || n == 11; }

}  // namespace

bool MeshCode::IsValid(std::string_view text) {
  std::string_view code = TrimMesh(text);
  if (!IsMeshLength(code.size())) return false;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<MeshBounds> MeshCode::Bounds(std::string_view text) {
  if (!IsValid(text)) return std::nullopt;
  std::string_view code = TrimMesh(text);
  auto d = [&](std::size_t i) { return static_cast<double>(code[i] - '0'); };

  // The first pair of digits is latitude times 1.5 and the second is longitude minus 100: 5339
  // gives south = 53 * 2 / 3 = 35.333 and west = 139.
  double south = (10 * d(0) + d(1)) * 2 / 3;
  double west = 10 * d(2) + d(3) + 100;
  double latSize = 2.0 / 3.0;
  double lonSize = 1.0;
  if (code.size() >= 6) {
    south += d(4) * (2.0 / 3.0) / 8;
    west += d(5) / 8;
    latSize = 1.0 / 12;
    lonSize = 1.0 / 8;
  }
  if (code.size() > 7) {
    south += d(6) * latSize / 10;
    west += d(7) * lonSize / 10;
    latSize /= 10;
    lonSize /= 10;
  }
  // Each further digit picks a quarter of the current cell: 1 south-west, 2 south-east, 3
  // north-west, 4 north-east. The size is halved first, so the offset added is already that of the
  // smaller cell.
  for (std::size_t i = 8; i < code.size(); ++i) {
    int q = code[i] - '0';
    if (q < 1 || q > 4) return std::nullopt;
    latSize /= 2;
    lonSize /= 2;
    if (q == 2 || q == 4) west += lonSize;
    if (q == 3 || q == 4) south += latSize;
  }
  return MeshBounds{south, west, latSize, lonSize};
}

std::optional<std::pair<double, double>> MeshCode::LatLon(std::string_view text, bool centre) {
  auto b = Bounds(text);
  if (!b) return std::nullopt;
  if (centre) return std::pair{b->South + b->LatSize / 2, b->West + b->LonSize / 2};
  return std::pair{b->South, b->West};
}

std::optional<std::string> MeshCode::Code(int digits, double latitude, double longitude) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused as well.
  if (!(latitude >= 0 && latitude < 90 && longitude >= 100 && longitude < 200)) return std::nullopt;
  if (digits < 0 || !IsMeshLength(static_cast<std::size_t>(digits))) return std::nullopt;

  double p = std::trunc(latitude * 1.5);
  double u = std::trunc(longitude - 100);
  // From latitude 66.666... the first pair would need three digits and the
  // code would name a cell elsewhere; such positions lie outside the mesh.
  if (p > 99) return std::nullopt;

  std::string code;
  code.reserve(11);
  auto appendDigit = [&](double v) -> bool {
    if (v < 0 || v > 9) return false;
    code.push_back(static_cast<char>('0' + static_cast<int>(v)));
    return true;
  };
  // The range checks above keep p and u within 0 to 99, so these four digits cannot fail and their
  // results are not tested.
  appendDigit(std::trunc(p / 10));
  appendDigit(p - 10 * std::trunc(p / 10));
  appendDigit(std::trunc(u / 10));
  appendDigit(u - 10 * std::trunc(u / 10));

  // f and e are the position inside the current cell, from 0 up to 1. For 35.69, 139.77 they start
  // near 0.535 and 0.77; times 8 gives digits 4 and 6, the remainders times 10 give 2 and 1, and
  // the last remainders 0.8 and 0.6 give quarter 4: 533946214.
  double f = latitude * 1.5 - p;
  double e = longitude - 100 - u;
  if (digits >= 6) {
    f *= 8;
    e *= 8;
    double fi = std::trunc(f), ei = std::trunc(e);
    if (!appendDigit(fi) || !appendDigit(ei)) return std::nullopt;
    f -= fi;
    e -= ei;
  }
  if (digits > 7) {
    f *= 10;
    e *= 10;
    double fi = std::trunc(f), ei = std::trunc(e);
    if (!appendDigit(fi) || !appendDigit(ei)) return std::nullopt;
    f -= fi;
    e -= ei;
  }
  for (int i = 8; i < digits; ++i) {
    bool north = f >= 0.5;
    bool east = e >= 0.5;
    code.push_back(north && east ? '4' : north ? '3' : east ? '2' : '1');
    // Doubling what remains stretches the chosen half back to 0 to 1, so the same 0.5 test works
    // at the next subdivision.
    f = north ? (f - 0.5) * 2 : 2 * f;
    e = east ? (e - 0.5) * 2 : 2 * e;
  }
  return code;
}

std::string MeshCode::Label(int digits) {
  switch (digits) {
    case 4: return "1次(80km)";
    case 6: return "2次(10km)";
    case 8: return "3次(1km)";
    case 9: return "2分の1(500m)";
    case 10: return "4分の1(250m)";
    case 11: return "8分の1(125m)";
    default: return std::to_string(digits) + "桁";
  }
}

}  // namespace geodata
