#pragma once
// The georeference of GeoTIFF images (classic TIFF and BigTIFF, either byte
// order), read only: the first directory's image size, model tie point and
// pixel scale or model transformation, raster type and EPSG GeoKeys, given
// as the marker points of a world file. Pixels are never decoded, and only
// the first 16 MiB of a file are looked at.

#include <cstdint>
#include <string>

#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

struct GeoTiffFormat {
  // Bytes looked at, at most.
  static constexpr std::uint64_t kMaxBytes = 16ull * 1024 * 1024;

  // Fixed-size numbers of the data in its byte order ("II" little-endian,
  // "MM" big-endian). Reading past the end raises std::out_of_range; the
  // reader checks with Fits first.
  class TagReader {
   public:
    TagReader(support::BytesView data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}
    std::uint64_t Size() const { return data_.size(); }
    // Whether length bytes from offset lie inside the data.
    bool Fits(std::uint64_t offset, std::uint64_t length) const {
      return offset <= data_.size() && length <= data_.size() - offset;
    }
    std::uint16_t U16(std::uint64_t offset) const { return static_cast<std::uint16_t>(Unsigned(offset, 2)); }
    std::uint32_t U32(std::uint64_t offset) const { return static_cast<std::uint32_t>(Unsigned(offset, 4)); }
    std::uint64_t U64(std::uint64_t offset) const { return Unsigned(offset, 8); }
    double F64(std::uint64_t offset) const;

   private:
    std::uint64_t Unsigned(std::uint64_t offset, int size) const;
    support::BytesView data_;
    bool bigEndian_;
  };

  // Raises GeoFileException: not a TIFF, no tie point or transformation.
  static geodata::GeoFeatureSet Read(support::BytesView bytes);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;
};

}  // namespace formats
