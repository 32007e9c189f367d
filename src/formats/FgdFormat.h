#pragma once
// GSI fundamental geospatial data GML (基盤地図情報, one document or a ZIP of
// them), read only: the features of the chosen element types (control
// points, elevation points, road edges, building outlines ...) with their
// simple child elements as attributes, in geographic coordinates of the datum
// the documents' srsName tells (JGD2011 when none does). The types read follow
// the calling thread's FormatSettings::FgdTypes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "support/Text.h"
#include "support/XmlSax.h"

namespace formats {

struct FgdFormat {
  // The most features one read keeps; the read stops there.
  static constexpr std::int32_t kMaxFeatures = 100'000;

  // Raises GeoFileException: ParseFailed (a document that is no well-formed
  // XML, or no feature of the selected types with coordinates), ZipFailed.
  static geodata::GeoFeatureSet Read(support::BytesView bytes);

  // The element names to read, distinct and sorted ordinally: those of the
  // thread's FormatSettings::FgdTypes when set (empty: every type), else
  // "ElevPt" and "GCP".
  static std::vector<std::string> SelectedTypes();

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;
};

// The reading state of one document: features are the children of the root
// element that carry a gml:id.
class FgdParser final : public support::XmlSaxHandler {
 public:
  // selection: sorted names to read, empty for every type; allowed: the
  // features this document may still add (at least 1).
  FgdParser(const std::vector<std::string>& selection, std::int32_t allowed);

  std::vector<geodata::GeoFeatureRecord>& Features() { return features_; }
  // Feature elements per element name, selected or not.
  const std::map<std::string, std::int32_t, support::OrdinalLess>& ElementCounts() const { return counts_; }
  // The first srsName of the document.
  const std::optional<std::string>& SrsName() const { return srsName_; }
  // Selected feature elements dropped for want of coordinates.
  std::int32_t WithoutGeometry() const { return withoutGeometry_; }
  bool Capped() const { return capped_; }

  void StartElement(std::string_view name, const support::XmlElementReader& reader) override;
  void EndElement(std::string_view name) override;
  std::string* Text() override { return featureDepth_ ? &text_ : nullptr; }

 private:
  enum class Container { None, Pos, Loc, Area };
  enum class Ring { None, Exterior, Interior };
  using Vertices = std::vector<geodata::GeoPointRecord>;

  bool Selected(std::string_view type) const;
  void OpenFeature(std::string_view type, std::string_view id);
  void AppendPairs(Vertices& to, bool shareJoint) const;
  void CloseFeature();

  const std::vector<std::string>& selection_;
  std::int32_t allowed_;
  std::vector<geodata::GeoFeatureRecord> features_;
  std::map<std::string, std::int32_t, support::OrdinalLess> counts_;
  std::optional<std::string> srsName_;
  std::int32_t withoutGeometry_ = 0;
  bool capped_ = false;

  std::int32_t depth_ = 0;
  std::int32_t featureDepth_ = 0;  // 0 outside a feature
  std::int32_t childDepth_ = 0;
  std::string childName_;
  std::string text_;

  std::string type_;
  std::string id_;
  geodata::AttributeMap attributes_;
  Container container_ = Container::None;
  Ring ring_ = Ring::None;
  std::optional<geodata::GeoPointRecord> point_;
  Vertices line_;
  Vertices exterior_;
  std::vector<Vertices> interiors_;
  // The attribute names of the last feature, shared with the next one that
  // has the same names.
  geodata::AttributeMap lastAttributes_;
};

}  // namespace formats
