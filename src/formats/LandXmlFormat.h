#pragma once
// J-LandXML (LandXML 1.2, the Japanese civil-engineering profile) survey
// files.
//
// The reader turns every coordinate point ("CgPoint") into a Point feature
// and every plan feature ("PlanFeature") into a Line or a Polygon through
// the end points of its segments (curves and spirals keep only their start
// and end). Parcels, surfaces and alignments are only counted. The
// reference comes from the "CoordinateSystem" element. Points are held
// compactly (their texts in one field table, their numbers in a flat array),
// each record made on demand.
//
// The writer writes one reference: "CgPoint" elements for point features and
// one "PlanFeature" of straight "Line" segments per line, outer ring and
// hole, each carrying the feature's conversion annotations in "desc".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/CoordRef.h"
#include "geodata/FieldTable.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "support/XmlSax.h"

namespace formats {

// What the last LandXmlFormat::Write on a thread did.
struct LandXmlWriteSummary {
  std::int32_t Points = 0;  // coordinate points
  std::int32_t Lines = 0;  // line plan features
  std::int32_t Polygons = 0;  // polygon plan features
  std::int32_t Holes = 0;  // polygon holes written as separate plan features
  std::int32_t NoHeightVertices = 0;  // vertices written without an elevation
  bool operator==(const LandXmlWriteSummary&) const = default;
};

struct LandXmlFormat {
  // Attributes of an element as written: (qualified name, value) in
  // document order.
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  // Raises GeoFileException: ParseFailed (malformed XML, entities, unknown
  // encodings, bytes invalid in the declared encoding; a root other than
  // "LandXML"), NoPoints (no point and no plan feature made a feature).
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  // The document as UTF-8 text lines, whatever encoding the options name.
  // Raises GeoFileException: ParseFailed (no output reference, an automatic
  // zone whose vertices do not fall in exactly one zone), NothingWritable,
  // EncodingConversionFailed ("UTF-8").
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The reference a "CoordinateSystem" element states: its EPSG code, else
  // a datum and a plane rectangular zone named in its name, description or
  // datum attributes; none when neither is recognised.
  static std::optional<geodata::CoordRef> CoordRefFrom(const Attributes& attributes);

  // The numbers of an element's text: how many there were, the first three.
  struct Numbers {
    std::size_t Count = 0;
    double Values[3] = {0, 0, 0};
  };

  // One pass over a document collecting what the reader uses. Elements are
  // recognised by their local name, attributes by their name as written.
  class LandXmlParserDelegate final : public support::XmlSaxHandler {
   public:
    struct Segment {
      std::string Kind;  // "Line", "Curve", "Spiral" or "IrregularLine"
      Numbers Start;
      Numbers End;
    };
    struct PlanFeature {
      std::string Name;  // empty when missing
      Attributes Others;  // every attribute but "name"
      std::vector<Segment> Segments;
    };

    void StartElement(std::string_view name, const support::XmlElementReader& reader) override;
    void EndElement(std::string_view name) override;
    std::string* Text() override;

    bool RootIsLandXml() const { return root_ == Root::LandXml; }
    const Attributes& CoordinateSystem() const { return coordinateSystem_; }
    const std::vector<PlanFeature>& PlanFeatures() const { return planFeatures_; }
    std::int64_t AlignmentCount() const { return alignments_; }
    std::int64_t ParcelCount() const { return parcels_; }
    std::int64_t SurfaceCount() const { return surfaces_; }

    // Every "CgPoint" element so far, those without a vertex included.
    std::int64_t PointElementCount() const { return pointElements_; }
    // The points with a vertex (two numbers or more), in document order: per
    // point a row of texts (the name, then attribute name and value pairs in
    // ordinal order of the names, "name" left out), its group (an index into
    // Groups, or -1 outside a named "CgPoints") and its numbers.
    std::size_t PointCount() const { return numbers_.size(); }
    geodata::FieldTable::Builder& PointTexts() { return pointTexts_; }
    std::vector<std::int32_t>& PointGroups() { return pointGroups_; }
    std::vector<Numbers>& PointNumbers() { return numbers_; }
    std::vector<std::string>& Groups() { return groups_; }
    // Attribute names of the points in order of first appearance (the names
    // of one point taken in ordinal order).
    const std::vector<std::string>& Headers() const { return headers_; }

   private:
    enum class Root { NotYet, LandXml, Other };

    void StartPoint(const support::XmlElementReader& reader);
    void EndPoint();

    Root root_ = Root::NotYet;
    std::string text_;
    Attributes coordinateSystem_;
    std::int32_t group_ = -1;
    std::optional<Attributes> heldPoint_;
    std::optional<PlanFeature> openFeature_;
    std::optional<Segment> openSegment_;
    bool collecting_ = false;
    std::vector<PlanFeature> planFeatures_;
    std::int64_t alignments_ = 0;
    std::int64_t parcels_ = 0;
    std::int64_t surfaces_ = 0;
    std::int64_t pointElements_ = 0;
    geodata::FieldTable::Builder pointTexts_;
    std::vector<std::int32_t> pointGroups_;
    std::vector<Numbers> numbers_;
    std::vector<std::string> groups_;
    std::vector<std::string> headers_;
    std::unordered_set<std::string> headerSet_;
  };

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;

  // The summary of the last Write on this thread; none before any write.
  static inline thread_local std::optional<LandXmlWriteSummary> LastWriteSummary;
};

}  // namespace formats
