/*
 * Loads a geoid grid into memory and interpolates heights from it. Load checks the file's size and
 * header before it decodes any value, and rejects the whole file on the first bad one. At then
 * works on the decoded values alone, without touching the file again.
 */
#include "Egm96Grid.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "SampleError.h"

namespace samplegen {

namespace {

constexpr std::size_t kHeaderBytes = 40;

// Builds the number from its most significant byte, so the result does not depend on the host's
// byte order: 00 00 02 D1 gives 2 * 256 + 209 = 721.
std::uint64_t BigEndian(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

double ReadDouble(const unsigned char* p) { return std::bit_cast<double>(BigEndian(p, 8)); }
std::int32_t ReadInt32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(BigEndian(p, 4)));
}
float ReadFloat(const unsigned char* p) { return std::bit_cast<float>(static_cast<std::uint32_t>(BigEndian(p, 4))); }

}  // namespace

Egm96Grid Egm96Grid::Load(const std::filesystem::path& path) {
  const std::string hint = "（proj-data の EGM96 の格子です。scripts/setup で入れてください）";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw SampleError("EGM96 のジオイドのファイルがありません: " + path.string() + hint);
  }
  const std::size_t cells = static_cast<std::size_t>(kRows) * kColumns;
  // 721 * 1440 = 1,038,240 cells, so the file must have exactly 4,153,000 bytes. This makes every
  // offset used below valid.
  const std::uintmax_t expected = kHeaderBytes + cells * 4;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size != expected) {
    throw SampleError("EGM96 のジオイドのファイルの大きさが違います（" + std::to_string(expected) +
                      " バイトのはず）: " + path.string());
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in || static_cast<std::uintmax_t>(in.gcount()) != size) {
    throw SampleError("EGM96 のジオイドのファイルを読めません: " + path.string());
  }
  const unsigned char* p = bytes.data();
  // Exact comparison works because these doubles have exact binary forms.
  if (ReadDouble(p) != -90.0 || ReadDouble(p + 8) != -180.0 || ReadDouble(p + 16) != 0.25 ||
      ReadDouble(p + 24) != 0.25 || ReadInt32(p + 32) != kRows || ReadInt32(p + 36) != kColumns) {
    throw SampleError("EGM96 のジオイドのファイルの見出しが違います（-90, -180, 0.25, 0.25, 721, 1440 のはず）: " +
                      path.string());
  }
  Egm96Grid g;
  g.values_.resize(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    const float v = ReadFloat(p + kHeaderBytes + 4 * i);
    // NaN and infinity are rejected, as is any magnitude above 200.
    if (!std::isfinite(v) || std::fabs(v) > 200.0f) {
      throw SampleError("EGM96 のジオイドのファイルに不正な値があります: " + path.string());
    }
    g.values_[i] = v;
  }
  return g;
}

// Latitude 35.1 gives y = 500.4, hence row 500 and t = 0.4. The neighbours at row + 1 and column +
// 1 are read without wrapping or clamping, which is why the top latitude and the last quarter
// degree of longitude are excluded.
double Egm96Grid::At(double latitude, double longitude) const {
  // Multiplying by 4 is exact, so a node of the grid gives t = u = 0.
  const double y = (latitude + 90.0) * 4.0;
  const double x = (longitude + 180.0) * 4.0;
  const int row = static_cast<int>(std::floor(y));
  const int column = static_cast<int>(std::floor(x));
  const double t = y - row;
  const double u = x - column;
  const double g00 = Node(row, column);
  const double g10 = Node(row + 1, column);
  const double g01 = Node(row, column + 1);
  const double g11 = Node(row + 1, column + 1);
  // Interpolates along latitude on both columns first, then between them along longitude.
  const double west = g00 + (g10 - g00) * t;
  const double east = g01 + (g11 - g01) * t;
  return west + (east - west) * u;
}

}  // namespace samplegen
