#pragma once
// Small byte builders for Shapefile fixtures: main files, tables and the
// archive that holds them, written field by field as the format lays them
// out, so the tests state every byte they depend on.

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Bytes.h"
#include "support/MiniZip.h"

namespace formats::testing {

struct ShpPoint {
  ShpPoint(double x, double y, std::optional<double> z = std::nullopt) : X(x), Y(y), Z(z) {}
  double X;
  double Y;
  std::optional<double> Z;
};

// Appends fields to a byte buffer.
struct ByteSink {
  support::Bytes Data;
  ByteSink& Be32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) Data.push_back(static_cast<std::uint8_t>(u >> s));
    return *this;
  }
  ByteSink& Le32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int s = 0; s < 32; s += 8) Data.push_back(static_cast<std::uint8_t>(u >> s));
    return *this;
  }
  ByteSink& Le16(std::uint16_t v) {
    Data.push_back(static_cast<std::uint8_t>(v));
    Data.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  ByteSink& F64(double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int s = 0; s < 64; s += 8) Data.push_back(static_cast<std::uint8_t>(u >> s));
    return *this;
  }
  ByteSink& Raw(std::string_view s) {
    Data.insert(Data.end(), s.begin(), s.end());
    return *this;
  }
  ByteSink& Zeros(std::size_t n) {
    Data.insert(Data.end(), n, 0);
    return *this;
  }
};

// A main file: a 100-byte header, then records numbered from 1.
class ShpBuilder {
 public:
  explicit ShpBuilder(std::int32_t headerType = 1, std::int32_t fileCode = 9994)
      : headerType_(headerType), fileCode_(fileCode) {}

  // A record of any content; the content length is its size in words.
  ShpBuilder& Record(const support::Bytes& content) {
    ByteSink r;
    r.Be32(++number_).Be32(static_cast<std::int32_t>(content.size() / 2));
    records_.insert(records_.end(), r.Data.begin(), r.Data.end());
    records_.insert(records_.end(), content.begin(), content.end());
    return *this;
  }
  // A record header that claims a content length in words, then the bytes given.
  ShpBuilder& RecordClaiming(std::int32_t words, const support::Bytes& content) {
    ByteSink r;
    r.Be32(++number_).Be32(words);
    records_.insert(records_.end(), r.Data.begin(), r.Data.end());
    records_.insert(records_.end(), content.begin(), content.end());
    return *this;
  }
  ShpBuilder& Null() { return Record(ByteSink().Le32(0).Data); }
  ShpBuilder& Point(double x, double y) { return Record(ByteSink().Le32(1).F64(x).F64(y).Data); }
  ShpBuilder& PointZ(double x, double y, double z) {
    return Record(ByteSink().Le32(11).F64(x).F64(y).F64(z).F64(0).Data);
  }
  ShpBuilder& MultiPoint(const std::vector<ShpPoint>& points) {
    ByteSink c;
    c.Le32(8).F64(0).F64(0).F64(0).F64(0).Le32(static_cast<std::int32_t>(points.size()));
    for (const auto& p : points) c.F64(p.X).F64(p.Y);
    return Record(c.Data);
  }
  // PolyLine (3), Polygon (5) or their Z (13, 15) and M (23, 25) forms. With
  // Z the range and one Z per point follow the points; with M an M range and
  // one M per point.
  ShpBuilder& Parts(std::int32_t type, const std::vector<std::vector<ShpPoint>>& parts) {
    return Record(PartsContent(type, parts));
  }
  static support::Bytes PartsContent(std::int32_t type, const std::vector<std::vector<ShpPoint>>& parts) {
    std::vector<ShpPoint> all;
    ByteSink c;
    c.Le32(type).F64(0).F64(0).F64(0).F64(0).Le32(static_cast<std::int32_t>(parts.size()));
    std::size_t n = 0;
    for (const auto& part : parts) n += part.size();
    c.Le32(static_cast<std::int32_t>(n));
    std::int32_t start = 0;
    for (const auto& part : parts) {
      c.Le32(start);
      start += static_cast<std::int32_t>(part.size());
      all.insert(all.end(), part.begin(), part.end());
    }
    for (const auto& p : all) c.F64(p.X).F64(p.Y);
    if ((type >= 11 && type <= 19) || (type >= 21 && type <= 29)) {
      const bool z = type < 20;
      c.F64(0).F64(0);
      for (const auto& p : all) c.F64(z ? p.Z.value_or(0) : 7.0);
    }
    return c.Data;
  }

  support::Bytes Build() const {
    ByteSink h;
    h.Be32(fileCode_).Zeros(20).Be32(static_cast<std::int32_t>((100 + records_.size()) / 2));
    h.Le32(1000).Le32(headerType_).Zeros(64);
    h.Data.insert(h.Data.end(), records_.begin(), records_.end());
    return h.Data;
  }

 private:
  std::int32_t headerType_;
  std::int32_t fileCode_;
  std::int32_t number_ = 0;
  support::Bytes records_;
};

// A dBASE table of fields given by their name bytes, type and length.
class DbfBuilder {
 public:
  struct Field {
    std::string Name;
    char Type = 'C';
    std::uint8_t Len = 10;
  };

  explicit DbfBuilder(std::vector<Field> fields, std::uint8_t ldid = 0) : fields_(std::move(fields)), ldid_(ldid) {}

  // A record of the values' bytes, each padded with blanks to its field's
  // length; deleted records begin "*".
  DbfBuilder& Row(const std::vector<std::string>& values, bool deleted = false) {
    std::string r(1, deleted ? '*' : ' ');
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      std::string v = i < values.size() ? values[i] : std::string();
      v.resize(fields_[i].Len, ' ');
      r += v;
    }
    rows_.push_back(std::move(r));
    return *this;
  }

  support::Bytes Build() const {
    std::uint16_t recordLength = 1;
    for (const auto& f : fields_) recordLength = static_cast<std::uint16_t>(recordLength + f.Len);
    ByteSink d;
    d.Data = {3, 124, 1, 1};
    d.Le32(static_cast<std::int32_t>(rows_.size()))
        .Le16(static_cast<std::uint16_t>(32 * fields_.size() + 33))
        .Le16(recordLength)
        .Zeros(17);
    d.Data.push_back(ldid_);
    d.Zeros(2);
    for (const auto& f : fields_) {
      std::string name = f.Name;
      name.resize(11, '\0');
      d.Raw(name);
      d.Data.push_back(static_cast<std::uint8_t>(f.Type));
      d.Zeros(4);
      d.Data.push_back(f.Len);
      d.Data.push_back(0);
      d.Zeros(14);
    }
    d.Data.push_back(0x0D);
    for (const auto& r : rows_) d.Raw(r);
    d.Data.push_back(0x1A);
    return d.Data;
  }

 private:
  std::vector<Field> fields_;
  std::uint8_t ldid_;
  std::vector<std::string> rows_;
};

// Fields of written bytes, read at a byte offset.
inline std::int32_t Be32At(const support::Bytes& b, std::size_t at) {
  return static_cast<std::int32_t>(std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 |
                                   std::uint32_t{b.at(at + 2)} << 8 | b.at(at + 3));
}
inline std::int32_t Le32At(const support::Bytes& b, std::size_t at) {
  return static_cast<std::int32_t>(std::uint32_t{b.at(at + 3)} << 24 | std::uint32_t{b.at(at + 2)} << 16 |
                                   std::uint32_t{b.at(at + 1)} << 8 | b.at(at));
}
inline std::uint16_t Le16At(const support::Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at + 1) << 8 | b.at(at));
}
inline double F64At(const support::Bytes& b, std::size_t at) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = u << 8 | b.at(at + static_cast<std::size_t>(i));
  return std::bit_cast<double>(u);
}

inline support::Bytes ZipOf(std::vector<std::pair<std::string, support::Bytes>> entries) {
  std::vector<support::MiniZip::Entry> list;
  for (auto& [name, data] : entries) list.push_back({name, std::move(data)});
  return support::MiniZip::Zip(list);
}

}  // namespace formats::testing
