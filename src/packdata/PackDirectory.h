#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace packdata {

enum class PackSectionKind { Mesh = 1, Grid = 2 };

// One entry of the pack's directory.
struct PackSection {
  std::string Name;
  std::string DataVersion;
  std::vector<std::string> Columns;
  std::string PlainSha256;
  std::string BodySha256;
  std::vector<std::pair<std::string, std::string>> Tags;
  std::int64_t Records = 0;
  std::int64_t Offset = 0;
  std::int32_t Index = 0;
  std::int32_t ColumnCount = 0;
  std::int32_t Scale = 0;
  std::int32_t Layers = 0;
  std::int32_t BodyLength = 0;
  std::int32_t Length = 0;
  PackSectionKind Kind = PackSectionKind::Mesh;

  // The value of the first tag whose key equals `key` exactly.
  std::optional<std::string> Tag(std::string_view key) const;

  friend bool operator==(const PackSection&, const PackSection&) = default;
};

// The deciphered directory of a pack.
struct PackDirectory {
  std::string PackId;
  std::string Edition;
  std::string Created;
  std::vector<PackSection> Sections;
  std::int32_t Format = 0;

  // The first section whose name equals `name` ignoring case (ordinal).
  const PackSection* Find(std::string_view name) const;

  // Parses the directory's JSON text. Syntax, missing keys, wrong types and
  // out-of-range numbers raise PackedDataException "同梱データを開けません（目次）"
  // with a cause that names the key but never quotes the text; an unknown
  // "kind" raises "目次の値が不正です".
  static PackDirectory Parse(std::string_view json);

  friend bool operator==(const PackDirectory&, const PackDirectory&) = default;
};

}  // namespace packdata
