#pragma once
// KML 2.2 documents: placemarks in WGS84 longitude and latitude. The reader
// keeps points, lines and polygons of placemarks (with their name, their
// description and the innermost named Document or Folder as layer); the
// writer writes every complete feature as a placemark whose description
// carries the conversion's annotation columns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "support/XmlSax.h"

namespace formats {

struct KmlFormat {
  // Raises GeoFileException: ParseFailed (malformed XML, with the reader's
  // text), NoPoints (no readable placemark).
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  // The document of MakeKml in strict UTF-8. Raises GeoFileException:
  // NothingWritable, EncodingConversionFailed ("UTF-8").
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The document text for the results, named after documentName ("Tovrel"
  // when empty); NothingWritable when no placemark is written.
  static std::string MakeKml(const geodata::ConversionResultSet& results, std::string_view documentName);
  // The geometry element of one converted feature, each line starting with
  // indent and ending in a line feed; none when it cannot be written.
  static std::optional<std::string> MakeGeometryXml(const geodata::Geometry<geodata::ConvertedPoint>& geometry,
                                                    std::string_view indent);
  // The tuples "lon,lat[,height]" of a coordinates text.
  static std::vector<geodata::GeoPointRecord> ParseCoordinates(std::string_view text);
  static std::string Escape(std::string_view text);
  // The placemark description: "label: text" lines joined by line feeds,
  // for a CDATA section ("]]>" written "]] >"; forbidden characters as
  // Escape).
  static std::string Description(const std::vector<geodata::Annotation>& annotations);
};

// The reading state of one document.
class KmlSaxParser final : public support::XmlSaxHandler {
 public:
  // The features of the document; ParseFailed on malformed XML.
  geodata::GeoFeatureSet Parse(support::BytesView bytes);

  void DidStartElement(std::string_view name);
  void DidEndElement(std::string_view name);
  void FinishPlacemark();
  // The one geometry of a placemark that holds several.
  geodata::Geometry<geodata::GeoPointRecord> Merge(std::vector<geodata::Geometry<geodata::GeoPointRecord>> geometries);
  static std::string DefaultName(const geodata::Geometry<geodata::GeoPointRecord>& geometry, std::size_t count);

  void StartElement(std::string_view name, const support::XmlElementReader& reader) override;
  void EndElement(std::string_view name) override;
  std::string* Text() override;

 private:
  enum class Current { None, Point, LineString, LinearRing, Polygon };
  using Vertices = std::vector<geodata::GeoPointRecord>;

  std::vector<geodata::GeoFeatureRecord> features_;
  std::int32_t skipped_ = 0;
  bool inPlacemark_ = false;
  std::string name_;
  std::string description_;
  std::vector<std::string> containers_;
  bool awaitingContainerName_ = false;
  std::vector<geodata::Geometry<geodata::GeoPointRecord>> geometries_;
  Current current_ = Current::None;
  Vertices outer_;
  std::vector<Vertices> holes_;
  bool inInnerBoundary_ = false;
  bool unreadable_ = false;
  std::string text_;
  // Per open element: whether its text is used (name, description,
  // coordinates); other text is never kept.
  std::vector<bool> keepsText_;
};

}  // namespace formats
