/*
 * Turns the first directory of a TIFF into six affine coefficients and hands them to the
 * world-file code as marker points. Read takes the byte order from the first two bytes,
 * ReadFirstDirectory collects the wanted tags into a Directory, and Read then draws the image
 * size, the GeoKeys and the transformation from it. A malformed entry is dropped by itself, while
 * a bad header or a missing georeference raises ParseFailed. Offsets and counts stated by the file
 * are checked before they are used for reading or allocating.
 */
#include "formats/GeoTiffFormat.h"

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "formats/WorldFileFormat.h"
#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"

namespace formats {
namespace {

using geodata::GeoFileErrorKind;
using geodata::GeoFileException;

// Limit for 64-bit offsets and counts taken from the file. Values above it are refused first, so
// adding a small header or field size cannot wrap around.
constexpr std::uint64_t kSigned64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

enum Tag : std::uint16_t {
  kImageWidth = 256,
  kImageLength = 257,
  kModelPixelScale = 33550,
  kModelTiepoint = 33922,
  kModelTransformation = 34264,
  kGeoKeyDirectory = 34735,
};

bool Used(std::uint16_t tag) {
  return tag == kImageWidth || tag == kImageLength || tag == kModelPixelScale || tag == kModelTiepoint ||
         tag == kModelTransformation || tag == kGeoKeyDirectory;
}

// Bytes per value of a field type; 1 for a type TIFF does not define.
std::uint64_t TypeSize(std::uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
  }
}

GeoFileException NotTiff() { return GeoFileException(GeoFileErrorKind::ParseFailed, "TIFF ではありません"); }

// The values kept from the first directory: SHORT, LONG and LONG8 (as 64-bit
// integers) and DOUBLE, of the tags the georeference uses; a later entry of a
// tag replaces an earlier one.
struct Directory {
  std::map<std::uint16_t, std::vector<std::uint16_t>> Shorts;
  std::map<std::uint16_t, std::vector<std::uint64_t>> Longs;
  std::map<std::uint16_t, std::vector<double>> Doubles;

  // The first value of an image-size tag: SHORT before LONG; none when it
  // does not fit a 32-bit signed integer.
  std::optional<std::int32_t> Size(std::uint16_t tag) const {
    if (const auto s = Shorts.find(tag); s != Shorts.end() && !s->second.empty()) return s->second.front();
    // A LONG or LONG8 above INT32_MAX gives no size instead of wrapping to a negative one. A SHORT
    // needs no such test.
    if (const auto l = Longs.find(tag); l != Longs.end() && !l->second.empty() &&
                                        l->second.front() <= static_cast<std::uint64_t>(INT32_MAX)) {
      return static_cast<std::int32_t>(l->second.front());
    }
    return std::nullopt;
  }
  const std::vector<double>& DoublesOf(std::uint16_t tag) const {
    // The static empty vector allows returning a reference for an absent tag. For a present one
    // the reference points into Doubles and must not outlive this Directory.
    static const std::vector<double> none;
    const auto d = Doubles.find(tag);
    return d == Doubles.end() ? none : d->second;
  }
};

Directory ReadFirstDirectory(const GeoTiffFormat::TagReader& r) {
  if (!r.Fits(0, 8)) throw NotTiff();
  const std::uint16_t version = r.U16(2);
  std::uint64_t entriesStart, entryCount, entrySize, countSize, fieldOffset, fieldSize;
  if (version == 42) {
    const std::uint64_t dir = r.U32(4);
    if (!r.Fits(dir, 2)) throw NotTiff();
    entryCount = r.U16(dir);
    entriesStart = dir + 2;
    // A classic entry is tag 2, type 2, count 4 and value 4 bytes; a BigTIFF entry has 8-byte
    // count and value, which moves the value to offset 12. These sizes let one loop serve both.
    entrySize = 12, countSize = 4, fieldOffset = 8, fieldSize = 4;
  } else if (version == 43) {
    if (!r.Fits(0, 16)) throw NotTiff();
    const std::uint64_t dir = r.U64(8);
    if (dir > kSigned64Max || !r.Fits(dir, 8)) throw NotTiff();
    entryCount = r.U64(dir);
    entriesStart = dir + 8;
    entrySize = 20, countSize = 8, fieldOffset = 12, fieldSize = 8;
  } else {
    throw NotTiff();
  }

  Directory d;
  for (std::uint64_t i = 0; i < entryCount; ++i) {
    // i stays below the data size / entry size here, so nothing overflows.
    const std::uint64_t entry = entriesStart + i * entrySize;
    // An entry count larger than the data can hold ends here, and the entries already read are
    // kept.
    if (!r.Fits(entry, entrySize)) break;
    const std::uint16_t tag = r.U16(entry);
    const std::uint16_t type = r.U16(entry + 2);
    const std::uint64_t count = countSize == 4 ? r.U32(entry + 4) : r.U64(entry + 4);
    if (count > kSigned64Max) continue;
    if (!Used(tag) || (type != 3 && type != 4 && type != 16 && type != 12)) continue;
    const std::uint64_t size = TypeSize(type);
    // count × size is never formed before count is known to be small.
    std::uint64_t at = entry + fieldOffset;
    // Values that fit the field stand in it; otherwise it holds their offset. In classic TIFF two
    // SHORTs fit (4 / 2 = 2) and three do not.
    if (count > fieldSize / size) {
      at = fieldSize == 4 ? r.U32(entry + fieldOffset) : r.U64(entry + fieldOffset);
      if (at > kSigned64Max) continue;
    }
    // Dividing the remaining bytes avoids an overflowing product and bounds the allocation below.
    // With 100 bytes of data, at = 90 and size 8, one value fits, so a count of 2 is dropped.
    if (at > r.Size() || count > (r.Size() - at) / size) continue;
    const std::size_t n = static_cast<std::size_t>(count);
    switch (type) {
      case 3: {
        std::vector<std::uint16_t> values(n);
        for (std::size_t k = 0; k < n; ++k) values[k] = r.U16(at + 2 * k);
        d.Shorts[tag] = std::move(values);
        break;
      }
      case 4:
      case 16: {
        std::vector<std::uint64_t> values(n);
        for (std::size_t k = 0; k < n; ++k) values[k] = type == 4 ? r.U32(at + 4 * k) : r.U64(at + 8 * k);
        d.Longs[tag] = std::move(values);
        break;
      }
      default: {
        std::vector<double> values(n);
        for (std::size_t k = 0; k < n; ++k) values[k] = r.F64(at + 8 * k);
        d.Doubles[tag] = std::move(values);
        break;
      }
    }
  }
  return d;
}

}  // namespace

std::uint64_t GeoTiffFormat::TagReader::Unsigned(std::uint64_t offset, int size) const {
  if (!Fits(offset, static_cast<std::uint64_t>(size))) throw std::out_of_range("TIFF: read past the end of the data");
  std::uint64_t value = 0;
  for (int k = 0; k < size; ++k) {
    // The byte is widened to 64 bits before shifting, as shifts reach 56. Bytes 12 34 (hex) give
    // 0x1234 big-endian and 0x3412 little-endian.
    const std::uint64_t byte = data_[offset + static_cast<std::uint64_t>(k)];
    value |= byte << (8 * (bigEndian_ ? size - 1 - k : k));
  }
  return value;
}

double GeoTiffFormat::TagReader::F64(std::uint64_t offset) const { return std::bit_cast<double>(U64(offset)); }

geodata::GeoFeatureSet GeoTiffFormat::Read(support::BytesView bytes) {
  // Cleared before anything can throw, so a failed read leaves no note from an earlier one.
  LastReadNote.clear();
  const support::BytesView data = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kMaxBytes)));
  if (data.size() < 8) throw NotTiff();
  const bool little = data[0] == 'I' && data[1] == 'I';
  const bool big = data[0] == 'M' && data[1] == 'M';
  if (!little && !big) throw NotTiff();
  const Directory d = ReadFirstDirectory(TagReader(data, big));

  const std::optional<std::int32_t> width = d.Size(kImageWidth);
  const std::optional<std::int32_t> height = d.Size(kImageLength);

  bool pixelIsPoint = false;
  std::optional<std::int32_t> epsg;
  if (const auto keys = d.Shorts.find(kGeoKeyDirectory); keys != d.Shorts.end() && keys->second.size() >= 4) {
    const std::vector<std::uint16_t>& v = keys->second;
    // Four SHORTs of header precede four per key. The second condition guards against an
    // overstated key count: with v[3] = 3 but 12 values, only k = 0 and 1 are read.
    for (std::size_t k = 0; k < v[3] && 4 * k + 7 < v.size(); ++k) {
      const std::uint16_t id = v[4 * k + 4], location = v[4 * k + 5], value = v[4 * k + 7];
      // A nonzero location means the value is kept in another tag, so v[4k + 7] is not the value
      // itself.
      if (location != 0) continue;
      if (id == 1025) pixelIsPoint = value == 2;
      // Zero and 32767 name no EPSG code and leave an earlier find in place. If both keys give a
      // code, the later entry wins.
      if ((id == 2048 || id == 3072) && value != 0 && value != 32767) epsg = value;
    }
  }

  double a, b, c, dd, e, f;
  const std::vector<double>& matrix = d.DoublesOf(kModelTransformation);
  const std::vector<double>& tie = d.DoublesOf(kModelTiepoint);
  const std::vector<double>& scale = d.DoublesOf(kModelPixelScale);
  if (matrix.size() >= 8) {
    // The matrix is stored by rows: x = a·column + b·row + c, y = dd·column + e·row + f. Elements
    // 2 and 6, which belong to the third axis, are ignored.
    a = matrix[0], b = matrix[1], c = matrix[3], dd = matrix[4], e = matrix[5], f = matrix[7];
  } else if (tie.size() >= 6 && scale.size() >= 2) {
    // Rows run downward while y grows upward, hence the negative e. Pixel (2, 3) tied to (500,
    // 1000) at scale 10 gives c = 500 − 20 = 480 and f = 1000 + 30 = 1030.
    a = scale[0], e = -scale[1], b = 0, dd = 0;
    c = tie[3] - tie[0] * scale[0];
    f = tie[4] - tie[1] * e;
  } else {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "位置情報（ModelTiepoint／ModelTransformation）の無い TIFF です");
  }
  // Raster space counts pixel corners unless the pixels are points: the
  // markers start at the centre of the upper-left pixel.
  if (!pixelIsPoint) {
    c = c + a / 2 + b / 2;
    f = f + dd / 2 + e / 2;
  }

  geodata::GeoFeatureSet set;
  std::optional<geodata::CoordRef> ref = epsg ? geodata::CrsWkt::CoordRefFromEpsg(*epsg) : std::nullopt;
  bool projected;
  if (ref) {
    set.DeclaredRef = ref;
    set.DeclaredRefSource = "GeoKey EPSG:" + std::to_string(*epsg);
    projected = ref->IsProjected();
  } else {
    LastReadNote = "GeoKey の座標系（EPSG " + (epsg ? std::to_string(*epsg) : std::string("無し")) +
                   "）を判定できません。入力座標系を選んでください";
    // Without a known reference the origin decides: values within ±180 and ±90 are taken as
    // degrees. The negated form makes a NaN count as projected.
    projected = !(std::abs(c) <= 180 && std::abs(f) <= 90);
  }
  set.Features = WorldFileFormat::Points(width, height, projected, a, dd, b, e, c, f);
  set.Headers = {"px", "py"};
  set.EncodingLabel = "UTF-8";
  set.Summary = "GeoTIFF " + std::to_string(width.value_or(0)) + "×" + std::to_string(height.value_or(0)) +
                " EPSG=" + (epsg ? std::to_string(*epsg) : std::string("-")) + " " +
                (pixelIsPoint ? "PixelIsPoint" : "PixelIsArea") + " A=" + WorldFileFormat::ShortestDescription(a) +
                " E=" + WorldFileFormat::ShortestDescription(e) + " C=" + WorldFileFormat::ShortestDescription(c) +
                " F=" + WorldFileFormat::ShortestDescription(f);
  return set;
}

}  // namespace formats
