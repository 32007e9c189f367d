/*
 * Turns CityGML bytes, plain or zipped, into one feature set of level-0 building outlines and
 * points. Read gives each document a fresh CityGmlParser with the room left under kMaxFeatures,
 * then moves its features out and adds up its drops. Within a document the XML parser drives the
 * callbacks: StartElement sets the state and decides whether text is wanted, the text gathers in
 * one buffer, and EndElement turns that buffer into vertices or a feature. That state carries over
 * from tag to tag, so the callbacks must come in document order.
 */
#include "formats/CityGmlFormat.h"

#include <optional>
#include <utility>

#include "formats/ZipDocuments.h"
#include "geodata/GeoFileException.h"
#include "support/Text.h"

namespace formats {
namespace {

using geodata::GeoFeatureRecord;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeoPointRecord;
using G = geodata::Geometry<GeoPointRecord>;

bool CityGmlIsZipDocument(const support::MiniZip::Entry& entry) {
  const std::string lowered = support::ToLowerInvariant(entry.Name);
  // The name is lowered first, so .GML passes too, and the folder name is looked for anywhere in
  // the path.
  if (lowered.size() <= 3 || !lowered.ends_with(".gml") || lowered.find("__macosx") != std::string::npos) {
    return false;
  }
  // The resource-fork copies macOS writes beside each file are no XML.
  const std::size_t slash = lowered.rfind('/');
  return !lowered.substr(slash == std::string::npos ? 0 : slash + 1).starts_with("._");
}

// Anything but a bare 2 or 3 gives 0, which leaves Ring to judge by the count of numbers.
int CityGmlDimensionOf(std::string_view value) {
  if (value == "2") return 2;
  if (value == "3") return 3;
  return 0;
}

}  // namespace

geodata::GeoFeatureSet CityGmlFormat::Read(support::BytesView bytes) {
  LastReadNote.clear();
  std::vector<GeoFeatureRecord> features;
  std::int32_t dropped = 0;
  bool capped = false;

  // Reads one document; false when the cap ends the read.
  const auto readDocument = [&](support::BytesView document) {
    // Features kept from earlier documents use up the allowance. It stays at least 1 only as long
    // as no document is read after one that returned false.
    CityGmlParser parser(kMaxFeatures - static_cast<std::int32_t>(features.size()));
    std::string message;
    if (!support::XmlSax::Parse(document, parser, &message)) {
      throw GeoFileException(GeoFileErrorKind::ParseFailed, "CityGML として読み取れません（" + message + "）");
    }
    if (features.empty()) {
      features = std::move(parser.Features());
    } else {
      for (GeoFeatureRecord& feature : parser.Features()) features.push_back(std::move(feature));
    }
    dropped += parser.Dropped();
    capped = parser.Capped();
    return !capped;
  };

  // The content decides, not a file name. The size test comes first so that an empty or one-byte
  // input is not indexed past its end.
  if (bytes.size() > 1 && bytes[0] == 'P' && bytes[1] == 'K') {
    const auto names = ZipDocuments::Choose(bytes, 0, CityGmlIsZipDocument);
    ZipDocuments::Read(bytes, names, CityGmlIsZipDocument,
                       [&](const support::MiniZip::Entry& entry) { return readDocument(entry.Data); });
  } else {
    readDocument(bytes);
  }

  // Judged over all documents together, so a ZIP may hold documents without outlines or points as
  // long as one yields a feature.
  if (features.empty()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed,
                           "lod0 の面（lod0RoofEdge／lod0FootPrint）と点が見つかりませんでした（PLATEAU 以外の CityGML "
                           "か、lod0 の無いデータ）");
  }
  if (capped) LastReadNote = "要素が " + std::to_string(kMaxFeatures) + " 件を超えたので途中で止めました";

  geodata::GeoFeatureSet set;
  set.Features = std::move(features);
  set.Headers = {"種別", "gml_id"};
  set.EncodingLabel = "UTF-8";
  set.DeclaredRef = geodata::CoordRef(geodata::Datum::Jgd2011);
  set.DeclaredRefSource = "PLATEAU（EPSG:6697）";
  geodata::CrsSidecar sidecar;
  sidecar.Height.emplace();
  sidecar.Height->Datum = "TP";
  set.Sidecar = std::move(sidecar);
  set.SkippedCount = dropped;
  // Built after the features have moved into the set, because GeometrySummary is asked of the set
  // itself.
  set.Summary = set.GeometrySummary() + "（PLATEAU EPSG:6697・lod0 の面と点だけ" + (capped ? "・上限で停止" : "") + "）";
  return set;
}

// ---- CityGmlParser ---------------------------------------------------------

std::vector<GeoPointRecord> CityGmlParser::Ring(std::string_view text, int dimension) {
  const std::vector<double> numbers = support::XmlSax::Numbers(text);
  const std::size_t n = numbers.size();
  // Twelve numbers are four triples, the least a closed triangle with heights needs. With no
  // dimension given, 12 numbers make 4 triples, 10 make 5 pairs, and 9 make 4 pairs with the last
  // number left over.
  const std::size_t d =
      dimension == 2 || dimension == 3 ? static_cast<std::size_t>(dimension) : (n % 3 == 0 && n >= 12 ? 3 : 2);
  std::vector<GeoPointRecord> ring;
  ring.reserve(n / d);
  for (std::size_t i = 0; i + d <= n; i += d) {
    GeoPointRecord& p = ring.emplace_back();
    p.Lat = numbers[i];
    p.Lon = numbers[i + 1];
    if (d == 3) p.Height = numbers[i + 2];
  }
  // Only latitude and longitude are compared, so a closing point with another height goes too. A
  // closed triangle of 4 points comes out as 3; a lone point stays.
  if (ring.size() >= 2 && ring.front().Lat == ring.back().Lat && ring.front().Lon == ring.back().Lon) ring.pop_back();
  return ring;
}

void CityGmlParser::StartElement(std::string_view name, const support::XmlElementReader& reader) {
  const std::string_view local = support::XmlSax::Local(name);
  // Read before the push below, while the back of the stack is still the parent.
  const bool parentIsPoint = !open_.empty() && open_.back().IsPoint;
  int dimension = open_.empty() ? 0 : open_.back().Dimension;
  if (const auto given = reader.GetAttribute("srsDimension")) dimension = CityGmlDimensionOf(*given);
  // Every element is pushed, wanted or not, since EndElement pops once per end tag. The dimension
  // is inherited from the parent unless the element gives its own.
  open_.push_back({local == "Point", dimension});

  collecting_ = false;
  if (local == "pos" || local == "posList") {
    text_.clear();
    // A posList counts only within a level-0 surface, a pos only outside one and directly under a
    // Point.
    collecting_ = local == "posList" ? inSurface_ : !inSurface_ && parentIsPoint;
  } else if (local == "Point") {
    // A missing gml:id empties the field, so the id of an earlier point cannot pass to this one.
    pointId_.assign(reader.GetAttribute("gml:id").value_or(""));
  } else if (local == "Building") {
    // The id stays until the next Building starts, so every surface in between carries it.
    buildingId_.assign(reader.GetAttribute("gml:id").value_or(""));
  } else if (local == "exterior" || local == "interior") {
    if (inSurface_) ring_ = local == "exterior" ? RingKind::Exterior : RingKind::Interior;
  } else if (local == "lod0RoofEdge" || local == "lod0FootPrint") {
    inSurface_ = true;
    surfaceName_.assign(local);
    ring_ = RingKind::None;
    exterior_.clear();
    interiors_.clear();
  }
}

void CityGmlParser::EndElement(std::string_view name) {
  const std::string_view local = support::XmlSax::Local(name);
  if (local == "posList" && inSurface_ && collecting_) {
    // The pop comes last in this method, so the back of the stack is still the posList with its
    // own dimension.
    if (ring_ == RingKind::Exterior) exterior_ = Ring(text_, open_.back().Dimension);
    else if (ring_ == RingKind::Interior) interiors_.push_back(Ring(text_, open_.back().Dimension));
  } else if ((local == "lod0RoofEdge" || local == "lod0FootPrint") && inSurface_) {
    inSurface_ = false;
    // The closing point is already gone, so three vertices are the least for an area. Holes below
    // that are left out without counting as dropped.
    if (exterior_.size() > 2) {
      ++counter_;
      std::vector<Vertices> holes;
      for (Vertices& ring : interiors_) {
        if (ring.size() > 2) holes.push_back(std::move(ring));
      }
      geodata::AttributeMap attributes{{"種別", surfaceName_}, {"gml_id", buildingId_}};
      attributes.ShareKeysWith(lastAttributes_);
      lastAttributes_ = attributes;
      // One counter serves surfaces and points: an unnamed outline followed by an unnamed point
      // gives B1 and P2. It restarts with each document, so such names can repeat within a ZIP.
      Add(GeoFeatureRecord(G::Polygon(std::move(exterior_), std::move(holes)),
                           buildingId_.empty() ? "B" + std::to_string(counter_) : buildingId_, std::move(attributes),
                           "Building"));
    } else {
      ++dropped_;
    }
    exterior_.clear();
    interiors_.clear();
  } else if (local == "pos" && collecting_) {
    const std::vector<double> numbers = support::XmlSax::Numbers(text_);
    if (numbers.size() >= 2) {
      ++counter_;
      GeoPointRecord p;
      p.Name = pointId_.empty() ? "P" + std::to_string(counter_) : pointId_;
      p.Lat = numbers[0];
      p.Lon = numbers[1];
      if (numbers.size() >= 3) p.Height = numbers[2];
      // Copied before the point is moved into the geometry, which would take its name along.
      std::string featureName = p.Name;
      Add(GeoFeatureRecord(G::Point(std::move(p)), std::move(featureName), pointAttributes_, "Point"));
    } else {
      ++dropped_;
    }
  }
  collecting_ = false;
  if (!open_.empty()) open_.pop_back();
}

void CityGmlParser::Add(GeoFeatureRecord feature) {
  features_.push_back(std::move(feature));
  // The feature that fills the allowance is still kept; Stop is raised after it is stored.
  if (static_cast<std::int32_t>(features_.size()) >= allowed_) {
    capped_ = true;
    Stop = true;
  }
}

}  // namespace formats
