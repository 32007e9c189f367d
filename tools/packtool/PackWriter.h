#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packdata/PackDirectory.h"

namespace packtool {

// One section as the writer stores it: its directory fields and its body.
struct SectionInput {
  std::string Name;
  packdata::PackSectionKind Kind = packdata::PackSectionKind::Mesh;
  std::int32_t Scale = 1;
  std::vector<std::string> Columns;
  std::string DataVersion;  // empty: the first 16 hex digits of the body's SHA-256
  std::vector<std::pair<std::string, std::string>> Tags;
  std::vector<std::uint8_t> Body;
  std::int32_t ColumnCount = 0;
  std::int32_t Layers = 0;
  std::int64_t Records = 0;
};

// Set or remove one directory key: at the root, or in section `Section`.
struct DirectoryEdit {
  std::optional<std::int32_t> Section;
  std::string Key;
  std::optional<nlohmann::ordered_json> Value;  // none: remove the key
};

// Deliberate damage, for tests of the reader only. The digest of the pack is
// taken after the damage, so every check of the reader can be reached.
struct PackFaults {
  std::optional<std::string> DirectoryText;       // replaces the directory's JSON text
  std::optional<std::int64_t> D;                  // written at offset 12 instead of the real D
  std::vector<DirectoryEdit> Edits;
  std::map<std::int32_t, std::vector<std::uint8_t>> Bodies;       // stored unchecked
  std::map<std::int32_t, std::vector<std::uint8_t>> AfterBrotli;  // appended to the stream
  std::optional<std::int64_t> FlipDirectory;      // byte of the directory's ciphertext
  std::vector<std::pair<std::int32_t, std::int64_t>> FlipSection;  // (section, byte of its blob)
  std::optional<std::string> DirectoryPackId;     // "packId" other than the label's
  std::int64_t Trailing = 0;                      // zero bytes after the padding

  bool Any() const;
};

struct MeshLayerData {
  std::int32_t Key = 0;
  std::vector<std::int32_t> Codes;
  std::vector<std::vector<std::int32_t>> Values;  // one array per column
};

// A Brotli stream of the body (quality 6).
std::vector<std::uint8_t> BrotliCompress(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> EncodeInts(std::span<const std::int32_t> values);
std::vector<std::uint8_t> EncodeMeshBody(std::int32_t columnCount, std::int32_t scale,
                                         const std::vector<MeshLayerData>& layers);
std::vector<std::uint8_t> EncodeGridBody(std::int32_t firstRow, std::int32_t lastRow,
                                         std::int32_t firstColumn, std::int32_t lastColumn,
                                         std::int32_t scale, std::span<const std::int32_t> values);

// The whole pack file: directory, section blobs and zero padding to a
// multiple of 262,144 bytes. Deterministic: the same inputs give the same
// bytes (nonces come from an HMAC of the key over the data).
std::vector<std::uint8_t> WritePack(std::span<const std::uint8_t> masterKey, std::string_view packId,
                                    std::string_view edition, std::string_view created,
                                    const std::vector<SectionInput>& sections,
                                    const PackFaults& faults = {});

}  // namespace packtool
