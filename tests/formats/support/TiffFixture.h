#pragma once
// TIFF files described tag by tag, for the GeoTIFF reader's tests: classic
// or BigTIFF, either byte order. The layout is header, values, then the one
// directory (and a zero next-directory offset), so that nothing after the
// directory reads as further entries.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "formats/support/ByteBuilder.h"

namespace formats::testing {

struct TiffEntry {
  std::uint16_t Tag = 0;
  std::uint16_t Type = 0;  // 3 SHORT, 4 LONG, 12 DOUBLE, 16 LONG8
  std::vector<std::uint64_t> Ints;
  std::vector<double> Reals;
  std::optional<std::uint64_t> CountOverride;   // the count written instead of the values'
  std::optional<std::uint64_t> OffsetOverride;  // the value offset written instead of the values'

  static TiffEntry Shorts(std::uint16_t tag, const std::vector<std::uint16_t>& v) {
    return {tag, 3, std::vector<std::uint64_t>(v.begin(), v.end()), {}, {}, {}};
  }
  static TiffEntry Longs(std::uint16_t tag, const std::vector<std::uint32_t>& v) {
    return {tag, 4, std::vector<std::uint64_t>(v.begin(), v.end()), {}, {}, {}};
  }
  static TiffEntry Long8s(std::uint16_t tag, const std::vector<std::uint64_t>& v) { return {tag, 16, v, {}, {}, {}}; }
  static TiffEntry Doubles(std::uint16_t tag, const std::vector<double>& v) { return {tag, 12, {}, v, {}, {}}; }

  std::size_t ValueSize() const { return Type == 3 ? 2 : Type == 4 ? 4 : 8; }
  std::size_t Count() const { return Type == 12 ? Reals.size() : Ints.size(); }
};

struct TiffFile {
  bool BigEndian = false;
  bool BigTiff = false;
  std::vector<TiffEntry> Entries;
  std::optional<std::uint64_t> DirectoryAt;         // zeros up to it
  std::optional<std::uint64_t> EntryCountOverride;  // the directory's count instead of the entries'

  // Replaces the entry of the same tag and type, or appends.
  void Set(TiffEntry e) {
    for (TiffEntry& x : Entries) {
      if (x.Tag == e.Tag && x.Type == e.Type) {
        x = std::move(e);
        return;
      }
    }
    Entries.push_back(std::move(e));
  }
  void Remove(std::uint16_t tag, std::uint16_t type) {
    std::erase_if(Entries, [&](const TiffEntry& e) { return e.Tag == tag && e.Type == type; });
  }

  support::Bytes Build() const {
    ByteBuilder b(BigEndian);
    b.Text(BigEndian ? "MM" : "II");
    if (BigTiff) {
      b.U16(43).U16(8).U16(0).U64(0);
    } else {
      b.U16(42).U32(0);
    }
    const std::size_t field = BigTiff ? 8 : 4;
    // The values that do not fit their entry's field, and where they went.
    std::vector<std::uint64_t> offsets;
    for (const TiffEntry& e : Entries) {
      offsets.push_back(b.Size());
      if (e.Count() * e.ValueSize() > field) PutValues(b, e);
    }
    if (DirectoryAt) b.Data().resize(static_cast<std::size_t>(*DirectoryAt));
    const std::uint64_t directory = b.Size();
    if (BigTiff) {
      b.U64At(8, directory);
      b.U64(EntryCountOverride.value_or(Entries.size()));
    } else {
      b.U32At(4, static_cast<std::uint32_t>(directory));
      b.U16(static_cast<std::uint16_t>(EntryCountOverride.value_or(Entries.size())));
    }
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      const TiffEntry& e = Entries[i];
      b.U16(e.Tag).U16(e.Type);
      const std::uint64_t count = e.CountOverride.value_or(e.Count());
      BigTiff ? b.U64(count) : b.U32(static_cast<std::uint32_t>(count));
      const std::size_t start = b.Size();
      if (e.Count() * e.ValueSize() > field) {
        const std::uint64_t at = e.OffsetOverride.value_or(offsets[i]);
        BigTiff ? b.U64(at) : b.U32(static_cast<std::uint32_t>(at));
      } else {
        PutValues(b, e);
        b.Data().resize(start + field);
      }
    }
    BigTiff ? b.U64(0) : b.U32(0);
    return b.Data();
  }

 private:
  static void PutValues(ByteBuilder& b, const TiffEntry& e) {
    if (e.Type == 12) {
      for (double v : e.Reals) b.F64(v);
      return;
    }
    for (std::uint64_t v : e.Ints) {
      if (e.Type == 3) b.U16(static_cast<std::uint16_t>(v));
      if (e.Type == 4) b.U32(static_cast<std::uint32_t>(v));
      if (e.Type == 16) b.U64(v);
    }
  }
};

// A GeoKey directory (version 1.1.0) of (key, value) entries stored in it.
inline std::vector<std::uint16_t> GeoKeys(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& keys) {
  std::vector<std::uint16_t> v{1, 1, 0, static_cast<std::uint16_t>(keys.size())};
  for (const auto& [key, value] : keys) v.insert(v.end(), {key, 0, 1, value});
  return v;
}

// An image of 4000 × 3000 pixels of 0.5 m in JGD2011 zone 9 (EPSG 6677),
// its upper-left corner at easting 36000, northing −12000 (pixels as areas).
inline TiffFile ZoneNineTiff() {
  TiffFile f;
  f.Entries = {
      TiffEntry::Shorts(256, {4000}),
      TiffEntry::Shorts(257, {3000}),
      TiffEntry::Doubles(33550, {0.5, 0.5, 0}),
      TiffEntry::Doubles(33922, {0, 0, 0, 36000, -12000, 0}),
      TiffEntry::Shorts(34735, GeoKeys({{1024, 1}, {3072, 6677}})),
  };
  return f;
}

}  // namespace formats::testing
