#pragma once
// The system's own GeoFeatureSet JSON (".gfs.json"): the features of one
// conversion result in exactly one reference, with everything a later
// conversion needs to read them without a sidecar.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/CollatedJsonObject.h"
#include "formats/JsonDocument.h"
#include "geodata/ConversionResult.h"
#include "geodata/CrsSidecar.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "support/JsonOutValue.h"

namespace formats {

// What the last GfsFormat::Write on a thread did.
struct GfsWriteSummary {
  std::string CrsLabel;  // display name of the reference written
  std::int32_t NoHeightVertices = 0;  // vertices written without "h" although their source had a height
  std::int32_t Skipped = 0;  // features left out
  bool operator==(const GfsWriteSummary&) const = default;
};

// A JSON number, true or false as read, with its three readings.
class JsonNumberToken {
 public:
  explicit JsonNumberToken(JsonNode node) : node_(node) {}
  // True 1, false 0, a number its 64-bit float value.
  double Float() const;
  // True 1, false 0; an integer token's low 32 bits; otherwise the float
  // truncated toward zero (NaN 0, 2^63 or more -1, -2^63 or less 0) and
  // its low 32 bits. Never an undefined conversion.
  std::int32_t Int32() const;
  // True "1", false "0", an integer token in decimal, else the float with
  // 16 significant digits.
  std::string Text() const;

 private:
  JsonNode node_;
};

// A number written with 17 significant digits: reads back to the same double.
class GfsJsonNumber final : public support::JsonOutValue {
 public:
  explicit GfsJsonNumber(double value) : Value(value) {}
  void Write(std::string& out, int level) const override;
  double Value;
};

// The writer's object: members in root-locale collation order (no numeric
// ordering of digit runs).
class GfsJsonObject final : public CollatedJsonObject {
 public:
  GfsJsonObject() : CollatedJsonObject(KeyCollation::Plain) {}
  using CollatedJsonObject::Set;
  // Added only when a value is given.
  void Set(std::string_view name, std::optional<double> number);
  void Set(std::string_view name, std::optional<std::int32_t> integer);
  static int CompareKeys(std::string_view a, std::string_view b) {
    return CompareJsonKeys(KeyCollation::Plain, a, b);
  }
};

struct GfsFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;
  // The summary of the last successful Write on this thread.
  static inline thread_local std::optional<GfsWriteSummary> LastWriteSummary;

  // Value access. An object counts only when it is one; a member whose
  // value is null counts as absent; the last of duplicate names counts.
  static JsonNode Dict(const JsonNode& value);
  static JsonNode Get(const JsonNode& object, std::string_view name);
  static std::optional<std::string_view> Str(const JsonNode& value);
  static std::optional<JsonNumberToken> Num(const JsonNode& value);
  static std::optional<std::string> StringValue(const JsonNode& value);
  // "無し" for an absent value, a string's text, a number's token text, the
  // compact JSON text of anything else.
  static std::string Describe(const JsonNode& value);
  static std::optional<std::vector<std::string>> StringArray(const JsonNode& value);
  static std::optional<std::vector<JsonNode>> ObjectArray(const JsonNode& value);
  // None when one element breaks the rules (the whole list is unusable).
  static std::optional<std::vector<geodata::CrsSidecar::KnownPoint>> DecodeKnownPoints(const JsonNode& value);

  static std::optional<geodata::Geometry<geodata::GeoPointRecord>> MakeGeometry(const JsonNode& geometry,
                                                                                bool geographic);
  static std::optional<geodata::GeoPointRecord> MakeVertex(const JsonNode& vertex, bool geographic);
  static std::optional<std::vector<geodata::GeoPointRecord>> MakeVertices(const JsonNode& list, bool geographic);
  static std::optional<geodata::PolygonRings<geodata::GeoPointRecord>> MakeRings(const JsonNode& coords,
                                                                                bool geographic);
  static geodata::AttributeMap StringAttributes(const JsonNode& attributes);
  static std::string DefaultName(geodata::GeometryKind kind, std::size_t number);
  // GeoJsonFormat::SignificantText, with "0" and "-0" for the zeros; a value
  // that is not finite raises the parse-failure GeoFileException
  // "GeoFeatureSet の生成に失敗しました: 有限でない数値は JSON に書けません".
  static std::string SignificantText(int precision, double value);
};

}  // namespace formats
