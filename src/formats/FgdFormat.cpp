/*
 * Turns GML documents, alone or packed in a ZIP, into one feature set. Read gives each document a
 * fresh FgdParser, which follows the XML events by depth, collects one element's coordinates and
 * properties at a time and emits a feature when that element ends. Read then merges features,
 * column headers, type counts and the datum across documents. The cap spans the whole read: a
 * parser may only add what the earlier ones left over, and the one that uses it up ends the read.
 */
#include "formats/FgdFormat.h"

#include <algorithm>
#include <set>
#include <utility>

#include "formats/ReaderSummary.h"
#include "formats/ZipDocuments.h"
#include "geodata/Datum.h"
#include "geodata/FormatSettings.h"
#include "geodata/GeoFileException.h"
#include "support/StrictDouble.h"

namespace formats {
namespace {

using geodata::Datum;
using geodata::GeoFeatureRecord;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeoPointRecord;
using G = geodata::Geometry<GeoPointRecord>;

// How far into a document its root element is looked for.
constexpr std::size_t kFgdSniffLength = 4000;

// The match is on raw text, so a root written with a namespace prefix, or one that starts beyond
// the sniffed bytes, does not count.
bool FgdIsDataset(support::BytesView document) {
  const std::string_view head(reinterpret_cast<const char*>(document.data()),
                              std::min(document.size(), kFgdSniffLength));
  // Replacement characters of a UTF-8 decoding never make or break an ASCII
  // run, so the raw bytes answer the same.
  return head.find("<Dataset") != std::string_view::npos;
}

// A document in a ZIP: an .xml file outside the folders and "._" files that
// macOS adds, whose first bytes show the root element.
bool FgdIsZipDocument(const support::MiniZip::Entry& entry) {
  if (entry.Name.find("__MACOSX") != std::string::npos) return false;
  std::string_view path = entry.Name;
  while (path.ends_with('/')) path.remove_suffix(1);
  // The "._" test needs the last path component: "a/b/._x.xml" is judged as "._x.xml" and refused.
  const std::size_t slash = path.rfind('/');
  const std::string file = support::ToLowerInvariant(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return file.ends_with(".xml") && !file.starts_with("._") && FgdIsDataset(entry.Data);
}

// Compares exactly, without tolerance and without heights: joints that differ in the last digit
// stay two vertices.
bool FgdSamePlace(const GeoPointRecord& a, const GeoPointRecord& b) { return a.Lat == b.Lat && a.Lon == b.Lon; }

// Drops a closing vertex that repeats the first.
void FgdOpenRing(std::vector<GeoPointRecord>& ring) {
  // A ring A B C A becomes A B C, so the minimum of three vertices in CloseFeature does not count
  // the closing one.
  if (ring.size() >= 2 && FgdSamePlace(ring.front(), ring.back())) ring.pop_back();
}

// Looks for the datum name anywhere in the text, ignoring case, so "JGD2011.BL" gives Jgd2011.
// None means missing or not recognised, and the caller picks the fallback.
std::optional<Datum> FgdDatumOf(const std::optional<std::string>& srsName) {
  if (!srsName) return std::nullopt;
  const std::string lowered = support::ToLowerInvariant(*srsName);
  if (lowered.find("jgd2024") != std::string::npos) return Datum::Jgd2024;
  if (lowered.find("jgd2011") != std::string::npos) return Datum::Jgd2011;
  if (lowered.find("jgd2000") != std::string::npos) return Datum::Jgd2000;
  return std::nullopt;
}

std::string FgdCapText() { return std::to_string(FgdFormat::kMaxFeatures); }

}  // namespace

// The result must be in OrdinalLess order because FgdParser::Selected searches it by bisection;
// the default pair already is. An unset setting means that default, while a set but empty list
// means all types.
std::vector<std::string> FgdFormat::SelectedTypes() {
  const auto& types = geodata::FormatSettings::FgdTypes;
  if (!types) return {"ElevPt", "GCP"};
  std::vector<std::string> selection = *types;
  std::sort(selection.begin(), selection.end(), support::OrdinalLess());
  selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
  return selection;
}

geodata::GeoFeatureSet FgdFormat::Read(support::BytesView bytes) {
  LastReadNote.clear();
  const std::vector<std::string> selection = SelectedTypes();

  std::vector<GeoFeatureRecord> features;
  std::vector<std::string> headers;
  std::set<std::string, support::OrdinalLess> headerSet;
  std::map<std::string, std::int32_t, support::OrdinalLess> counts;
  std::optional<Datum> datum;
  std::int32_t skipped = 0;
  bool capped = false;

  // Reads one document; false when the cap ends the read.
  const auto readDocument = [&](support::BytesView document) {
    // A document of another kind is passed over, not an error. If nothing else yields features,
    // the check for an empty result below raises instead.
    if (!FgdIsDataset(document)) return true;
    FgdParser parser(selection, kMaxFeatures - static_cast<std::int32_t>(features.size()));
    std::string message;
    if (!support::XmlSax::Parse(document, parser, &message)) {
      throw GeoFileException(GeoFileErrorKind::ParseFailed, "基盤地図情報 GML として読み取れません（" + message + "）");
    }
    std::vector<std::string> keys;
    for (const GeoFeatureRecord& feature : parser.Features()) {
      keys.clear();
      for (const auto& [key, value] : feature.Attributes) {
        if (!headerSet.contains(key)) keys.push_back(key);
      }
      // Only keys not seen before are sorted and appended, so columns follow the order of the
      // features, and ordinal order within one feature. If the first feature has b and a and the
      // next has c and a, the headers are a, b, c.
      std::sort(keys.begin(), keys.end(), support::OrdinalLess());
      for (std::string& key : keys) {
        if (headerSet.insert(key).second) headers.push_back(std::move(key));
      }
    }
    // From here on the parser's features are moved out, so the header pass above has to come
    // first.
    if (features.empty()) {
      features = std::move(parser.Features());
    } else {
      for (GeoFeatureRecord& feature : parser.Features()) features.push_back(std::move(feature));
    }
    for (const auto& [name, count] : parser.ElementCounts()) counts[name] += count;
    // The first document with a recognised datum decides for the whole set; later ones are not
    // compared with it.
    if (!datum) datum = FgdDatumOf(parser.SrsName());
    skipped += parser.WithoutGeometry();
    capped = parser.Capped();
    return !capped;
  };

  if (bytes.size() > 3 && bytes[0] == 'P' && bytes[1] == 'K') {
    std::vector<std::string> names = ZipDocuments::Choose(bytes, kFgdSniffLength, FgdIsZipDocument);
    // Order matters: the first recognised datum wins, headers are appended as they appear, and the
    // cap keeps what was read first.
    std::stable_sort(names.begin(), names.end(), support::OrdinalLess());
    ZipDocuments::Read(bytes, names, FgdIsZipDocument,
                       [&](const support::MiniZip::Entry& entry) { return readDocument(entry.Data); });
  } else {
    readDocument(bytes);
  }

  // The counts include types that were not selected, so the message can show which types the input
  // does hold. Selected elements without usable geometry end up here too.
  if (features.empty()) {
    std::vector<std::string> found;
    for (const auto& [name, count] : counts) found.push_back(name);
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "読む種別（" + support::JoinTexts(selection, "・") +
                                                              "）の要素がありませんでした。含まれる要素: " +
                                                              support::JoinTexts(found, "・"));
  }

  std::vector<std::string> notes;
  notes.push_back("srsName: " +
                  (datum ? std::string(geodata::DatumExtensions::DisplayName(*datum)) : "不明（JGD2011 とみなす）") +
                  " 緯度 経度");
  std::string elements = "要素: ";
  bool first = true;
  for (const auto& [name, count] : counts) {
    if (!first) elements += ", ";
    first = false;
    elements += name + " " + std::to_string(count);
  }
  elements += "（読んだ種別: " + (selection.empty() ? std::string("全部") : support::JoinTexts(selection, "・")) + "）";
  notes.push_back(std::move(elements));
  if (capped) {
    notes.push_back("件数上限 " + FgdCapText() + " に達したので止めた");
    LastReadNote = "要素が " + FgdCapText() + " 件を超えたので途中で止めました。種別を絞るか、ZIP を分けてください";
  }

  geodata::GeoFeatureSet set;
  set.Features = std::move(features);
  set.Headers = std::move(headers);
  set.EncodingLabel = "UTF-8";
  set.DeclaredRef = geodata::CoordRef(datum.value_or(Datum::Jgd2011));
  set.DeclaredRefSource = "srsName";
  set.SkippedCount = skipped;
  set.Summary = ReaderSummary(set, notes);
  return set;
}

// ---- FgdParser -------------------------------------------------------------

FgdParser::FgdParser(const std::vector<std::string>& selection, std::int32_t allowed)
    : selection_(selection), allowed_(allowed) {}

bool FgdParser::Selected(std::string_view type) const {
  return selection_.empty() ||
         std::binary_search(selection_.begin(), selection_.end(), type, support::OrdinalLess());
}

// The root is at depth 1, features at 2 and their properties at 3. The srsName is the first one
// met on any element, even outside a selected feature.
void FgdParser::StartElement(std::string_view name, const support::XmlElementReader& reader) {
  ++depth_;
  if (!srsName_) {
    if (const auto srs = reader.GetAttribute("srsName")) srsName_ = std::string(*srs);
  }
  const std::string_view local = support::XmlSax::Local(name);
  if (featureDepth_ != 0) {
    if (depth_ == featureDepth_ + 1) {
      childDepth_ = depth_;
      childName_.assign(local);
      text_.clear();
      if (local == "pos") container_ = Container::Pos;
      else if (local == "loc") container_ = Container::Loc;
      else if (local == "area") container_ = Container::Area;
    }
    if (container_ == Container::Area) {
      // A new exterior replaces the vertices gathered so far, whereas each interior gets a list of
      // its own so that holes stay apart.
      if (local == "exterior") {
        ring_ = Ring::Exterior;
        exterior_.clear();
      } else if (local == "interior") {
        ring_ = Ring::Interior;
        interiors_.emplace_back();
      }
    }
    // Without this, the second posList of a curve would still hold the numbers of the first and
    // add them again.
    if (local == "pos" || local == "posList" || local == "timePosition") text_.clear();
    return;
  }
  if (depth_ != 2) return;
  const auto id = reader.GetAttribute("gml:id");
  if (!id) return;
  // Counted before the selection is applied, since Read reports the types it did not read as well.
  auto count = counts_.find(local);
  if (count == counts_.end()) count = counts_.emplace(std::string(local), 0).first;
  ++count->second;
  if (Selected(local)) OpenFeature(local, *id);
}

// Resets all state of the previous feature: CloseFeature moves some lists out and returns early
// without geometry, so leftovers could otherwise leak into this one.
void FgdParser::OpenFeature(std::string_view type, std::string_view id) {
  featureDepth_ = depth_;
  childDepth_ = 0;
  childName_.clear();
  text_.clear();
  type_.assign(type);
  id_.assign(id);
  attributes_ = {};
  container_ = Container::None;
  ring_ = Ring::None;
  point_.reset();
  line_.clear();
  exterior_.clear();
  interiors_.clear();
}

// Numbers are read as latitude, longitude: "35.1 139.2 35.3 139.4" gives two vertices, and an odd
// last number is dropped. With shareJoint, a list ending in B followed by "B C" gains only C.
void FgdParser::AppendPairs(Vertices& to, bool shareJoint) const {
  const std::vector<double> numbers = support::XmlSax::Numbers(text_);
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
    GeoPointRecord p;
    p.Lat = numbers[i];
    p.Lon = numbers[i + 1];
    // Consecutive segments repeat their joint.
    if (i == 0 && shareJoint && !to.empty() && FgdSamePlace(to.back(), p)) continue;
    to.push_back(std::move(p));
  }
}

// Here depth_ is still that of the element being closed; it is lowered only at the end, so the
// comparisons match those in StartElement.
void FgdParser::EndElement(std::string_view name) {
  if (featureDepth_ != 0) {
    const std::string_view local = support::XmlSax::Local(name);
    if (depth_ == featureDepth_) {
      CloseFeature();
      featureDepth_ = 0;
    } else {
      if (local == "pos" && container_ == Container::Pos) {
        const std::vector<double> numbers = support::XmlSax::Numbers(text_);
        if (numbers.size() >= 2) {
          point_.emplace();
          point_->Lat = numbers[0];
          point_->Lon = numbers[1];
        }
      } else if (local == "posList" || local == "pos") {
        if (container_ == Container::Loc) {
          AppendPairs(line_, true);
        } else if (container_ == Container::Area) {
          // Coordinates in an area but outside an interior count as the outer ring.
          if (ring_ == Ring::Interior && !interiors_.empty()) AppendPairs(interiors_.back(), false);
          else AppendPairs(exterior_, true);
        }
      }
      // A date nested one level down is stored under the property around it: a timePosition in
      // devDate becomes the attribute devDate.
      if (local == "timePosition" && depth_ == childDepth_ + 1) {
        attributes_.Set(childName_, std::string(support::TrimWhiteSpace(text_)));
      }
      // Coordinate properties are no attributes, and the three date properties get their value
      // from timePosition above. Blank values are not stored, so a name found in CloseFeature is
      // not an empty tag.
      if (depth_ == childDepth_ && childName_ != "pos" && childName_ != "loc" && childName_ != "area" &&
          childName_ != "lfSpanFr" && childName_ != "lfSpanTo" && childName_ != "devDate") {
        const std::string_view value = support::TrimWhiteSpace(text_);
        if (!value.empty() && value.find('<') == std::string_view::npos) attributes_.Set(childName_, std::string(value));
      }
      if (local == "exterior" || local == "interior") ring_ = Ring::None;
    }
  }
  --depth_;
}

// Heights go in first, while the vertex lists are still whole; an alti that is not a number leaves
// them unset.
void FgdParser::CloseFeature() {
  if (const std::string* alti = attributes_.Find("alti")) {
    if (const auto height = support::StrictDouble::Parse(*alti)) {
      const auto raise = [&](Vertices& vertices) {
        for (GeoPointRecord& v : vertices) v.Height = height;
      };
      if (point_) point_->Height = height;
      raise(line_);
      raise(exterior_);
      for (Vertices& ring : interiors_) raise(ring);
    }
  }

  std::optional<G> geometry;
  // A point wins over a line, and a line over an area. This first point only settles that there is
  // a geometry; it is rebuilt below with its name and attributes.
  if (point_) {
    geometry = G::Point(*point_);
  } else if (line_.size() > 1) {
    geometry = G::Line(std::move(line_));
  } else {
    FgdOpenRing(exterior_);
    if (exterior_.size() >= 3) {
      std::vector<Vertices> holes;
      for (Vertices& ring : interiors_) {
        FgdOpenRing(ring);
        // A hole with fewer than three vertices is dropped while its polygon stays.
        if (ring.size() > 2) holes.push_back(std::move(ring));
      }
      geometry = G::Polygon(std::move(exterior_), std::move(holes));
    }
  }
  // Such an element does not use up the cap; Read adds it to SkippedCount.
  if (!geometry) {
    ++withoutGeometry_;
    return;
  }

  attributes_.Set("種別", type_);
  std::string name;
  // Without name and gcpCode, type ElevPt with id K1 is named "ElevPt_K1".
  if (const std::string* n = attributes_.Find("name")) name = *n;
  else if (const std::string* code = attributes_.Find("gcpCode")) name = *code;
  else name = type_ + "_" + id_;
  attributes_.ShareKeysWith(lastAttributes_);
  lastAttributes_ = attributes_;
  if (point_) {
    point_->Name = name;
    point_->Attributes = attributes_;
    geometry = G::Point(std::move(*point_));
  }
  features_.emplace_back(std::move(*geometry), std::move(name), attributes_, type_);
  // The feature that reaches the allowance is kept: with 3 allowed, the third is stored and then
  // Stop ends the parse, while capped_ tells Read to take no further document.
  if (static_cast<std::int32_t>(features_.size()) >= allowed_) {
    capped_ = true;
    Stop = true;
  }
}

}  // namespace formats
