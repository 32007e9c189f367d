#pragma once
// PLATEAU CityGML (one document or a ZIP of them), read only, far enough to
// convert it: the level-0 outlines of buildings (roof edge and footprint)
// become polygons and every GML point outside them a point feature. PLATEAU
// data is always JGD2011 latitude, longitude and height above TP (EPSG 6697),
// so the set declares that reference itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "support/XmlSax.h"

namespace formats {

struct CityGmlFormat {
  // The most features one read keeps; the read stops there.
  static constexpr std::int32_t kMaxFeatures = 100'000;

  // Raises GeoFileException: ParseFailed (a document that is no well-formed
  // XML, or no level-0 surface and no point), ZipFailed.
  static geodata::GeoFeatureSet Read(support::BytesView bytes);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;
};

// The reading state of one document. Only level-0 surfaces and points are
// kept; the text of other coordinates is never collected.
class CityGmlParser final : public support::XmlSaxHandler {
 public:
  // allowed: the features this document may still add (at least 1).
  explicit CityGmlParser(std::int32_t allowed) : allowed_(allowed) {}

  std::vector<geodata::GeoFeatureRecord>& Features() { return features_; }
  // Level-0 surfaces and points dropped for want of coordinates.
  std::int32_t Dropped() const { return dropped_; }
  bool Capped() const { return capped_; }

  // The points of a posList text: dimension 2 or 3 as given, else 3 when
  // the count of numbers is a multiple of 3 and at least 12; an incomplete
  // last group is dropped, and so is a closing point that repeats the first.
  static std::vector<geodata::GeoPointRecord> Ring(std::string_view text, int dimension);

  void StartElement(std::string_view name, const support::XmlElementReader& reader) override;
  void EndElement(std::string_view name) override;
  std::string* Text() override { return collecting_ ? &text_ : nullptr; }

 private:
  enum class RingKind { None, Exterior, Interior };
  struct Open {
    bool IsPoint;
    // The srsDimension in force: 2 or 3, 0 when none tells.
    int Dimension;
  };
  using Vertices = std::vector<geodata::GeoPointRecord>;

  void Add(geodata::GeoFeatureRecord feature);

  std::int32_t allowed_;
  std::vector<geodata::GeoFeatureRecord> features_;
  std::int32_t dropped_ = 0;
  bool capped_ = false;

  std::vector<Open> open_;
  std::string buildingId_;
  std::string pointId_;
  bool inSurface_ = false;
  std::string surfaceName_;
  RingKind ring_ = RingKind::None;
  Vertices exterior_;
  std::vector<Vertices> interiors_;
  std::int32_t counter_ = 0;
  bool collecting_ = false;
  std::string text_;
  geodata::AttributeMap lastAttributes_;
  // One map shared by every point feature.
  const geodata::AttributeMap pointAttributes_{{"種別", "Point"}};
};

}  // namespace formats
