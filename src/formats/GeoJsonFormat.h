#pragma once
// GeoJSON (RFC 7946): a FeatureCollection, a Feature or a bare geometry in
// WGS84 longitude, latitude and ellipsoidal height. The reader never takes a
// reference from the file; its one note travels in the summary text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/CollatedJsonObject.h"
#include "formats/JsonDocument.h"
#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "support/JsonOutValue.h"

namespace formats {

// A number written with a fixed count of decimals, trailing zeros dropped,
// never an exponent and never "-0".
class JsonDecimalNumber final : public support::JsonOutValue {
 public:
  JsonDecimalNumber(double value, std::int32_t decimals) : Value(value), Decimals(decimals) {}
  // A value that is not finite raises the parse-failure GeoFileException
  // "GeoJSON の生成に失敗しました: 有限でない数値は書けません".
  void Write(std::string& out, int level) const override;
  double Value;
  std::int32_t Decimals;
};

// The GeoJSON writer's object: members in root-locale collation order with
// numeric ordering of digit runs ("x2" before "x10").
class JsonSerializationObject final : public CollatedJsonObject {
 public:
  JsonSerializationObject() : CollatedJsonObject(KeyCollation::Numeric) {}
  static int CompareKeys(std::string_view a, std::string_view b) {
    return CompareJsonKeys(KeyCollation::Numeric, a, b);
  }
};

struct GeoJsonFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // Reading steps, public for the tests and for the GeoFeatureSet reader.
  // The bytes as UTF-8: a UTF-8 mark dropped, UTF-32 and UTF-16 with their
  // marks re-encoded (undecodable units become U+FFFD).
  static support::Bytes StripBom(support::BytesView bytes);
  static JsonNode Member(const JsonNode& value, std::string_view name);
  static JsonNode ObjectMember(const JsonNode& value, std::string_view name);
  // The elements of an array of objects only; empty for anything else.
  static std::vector<JsonNode> ObjectArray(const JsonNode& value);
  // Nested GeometryCollections flattened in document order.
  static std::vector<JsonNode> ExpandGeometryCollection(const JsonNode& geometry);
  static std::optional<geodata::Geometry<geodata::GeoPointRecord>> MakeGeometry(const JsonNode& geometry);
  static bool NestedArray(const JsonNode& value, int depth);
  static std::optional<geodata::PolygonRings<geodata::GeoPointRecord>> MakePolygon(const JsonNode& rings);
  static std::optional<geodata::GeoPointRecord> MakeVertex(const JsonNode& position);
  // A number, true (1) or false (0).
  static std::optional<double> NumberValue(const JsonNode& value);
  static geodata::AttributeMap StringAttributes(const JsonNode& properties);
  static std::string NumericTokenText(std::string_view token);
  // The invariant general format with p significant digits, fixed notation
  // for decimal exponents -5 to p-1, exact ties rounded away from zero.
  static std::string SignificantText(int precision, double value);
  static void AppendSignificantText(std::string& out, int precision, double value);
  static std::string PickName(const geodata::AttributeMap& attributes);
  static std::string DefaultName(geodata::GeometryKind kind, std::size_t number);

  // Writing steps.
  static support::JsonOutPtr MakeGeometryJson(const geodata::Geometry<geodata::ConvertedPoint>& geometry);
  static double Round(double value, int decimals);
};

}  // namespace formats
