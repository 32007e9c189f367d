/*
 * Finds the earthquake corrections at a point, their size, and the areas where a conversion has no
 * parameters. A position becomes a mesh cell with four corner codes; the corner shifts are
 * interpolated and turned into metres, and the same codes are looked up among the excluded areas
 * read from the pack. GapsOnPath joins both results for the corrections a conversion crosses.
 * Callers must pass JGD2000 positions for "jgd2011" events and JGD2024 positions for the others.
 * Holes, bounds and data sources load on first demand into one shared state.
 */
#include "engine/QuakeLookup.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "engine/CoordinateConverter.h"
#include "engine/CornerInterpolation.h"
#include "engine/EnginePoint.h"
#include "engine/EngineService.h"
#include "engine/LoadOnce.h"
#include "engine/MeshCodeUtility.h"
#include "engine/VelkorContext.h"
#include "engine/YearNoEventCatalog.h"
#include "packdata/PackedDataException.h"
#include "support/Text.h"

namespace engine {
namespace {

constexpr char kNoData[] = "地震補正のデータを開けません";
constexpr char kHolesTag[] = "event_holes";
constexpr char kMaxTag[] = "event_max";

struct LookupState {
  // Computed once on first demand; a failure of that first reading is
  // repeated to every later caller.
  LoadOnce<QuakeHoles> holes{OnLoadError::Keep};
  // Computed from the holes, so asking for the bounds first also loads the holes.
  LoadOnce<std::vector<QuakeBounds>> bounds{OnLoadError::Keep};
  // The event data sets (jgdMerge2011, jgdMerge2024), kept once obtained so
  // that a lookup per vertex and event does not run the start-up again.
  LoadOnce<PackedDataSource::MeshSource> meshes[2];
  // The two counters are only reported to tests. No other data depends on their order, so relaxed
  // increments are enough.
  std::atomic<std::int64_t> holeLoads{0};
  std::atomic<std::int64_t> wgs84Conversions{0};
};

LookupState& State() {
  static LookupState state;
  return state;
}

bool IsJgd2011(std::string_view datasetKey) { return datasetKey == "jgd2011"; }

// The event of the data set with that number, or null.
const QuakeEvent* FindEvent(std::string_view datasetKey, std::int32_t yearNo) {
  // The returned pointer leads into the static event list, which is not changed after it is built,
  // so callers may keep it.
  for (const QuakeEvent& event : QuakeLookup::Events()) {
    if (event.Dataset == datasetKey && event.YearNo == yearNo) return &event;
  }
  return nullptr;
}

std::array<std::string, 4> CornerCodes(double latitude, double longitude) {
  // At runs the same two steps itself because it also needs the code of the cell for the relative
  // position.
  return MeshCodeUtility::GetAdjacentMeshCodes(
      MeshCodeUtility::LatLonToMeshCode(latitude, longitude));
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: a leading blank or plus sign, trailing characters and
  // values beyond 32 bits all give none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Stage of a datum on the way from the old datums to the newest: the
// JGD2011 corrections lie between stages 0 and 1, the jgd2024b ones between
// 1 and 2.
int Stage(std::string_view datum) {
  if (datum == "jgd2000" || datum == "tokyo") return 0;
  if (datum == "jgd2024b" || datum == "jgd2024bc" || datum == "jgd2024bd") return 2;
  // Every name not listed above, an unknown one included, counts as the middle stage.
  return 1;
}

// South-west corner of a third-level mesh code ppuuqvrw, in this order of
// operations so the bounds agree with the published extents to the bit.
double SouthWestLatitude(std::int32_t code) {
  const std::int32_t pp = code / 1000000;
  const std::int32_t q = code / 1000 % 10;
  const std::int32_t r = code / 10 % 10;
  // For 53394611 the parts are pp 53, q 4 and r 1, giving 35.3333 + 0.3333 + 0.0083 = 35.675
  // degrees.
  return pp / 1.5 + q * 5 / 60.0 + r * 30 / 3600.0;
}

double SouthWestLongitude(std::int32_t code) {
  const std::int32_t uu = code / 10000 % 100;
  const std::int32_t v = code / 100 % 10;
  const std::int32_t w = code % 10;
  // For 53394611 the parts are uu 39, v 6 and w 1, giving 139 + 0.75 + 0.0125 = 139.7625 degrees.
  return uu + 100 + v * 7.5 / 60 + w * 45 / 3600.0;
}

// --- "event_holes" ---------------------------------------------------------

[[noreturn]] void MalformedTag(const char* tag, const std::string& section,
                               const std::string& what) {
  throw packdata::PackedDataException("同梱データの" + std::string(tag) + "が不正です（" +
                                      section + "）: " + what);
}

// A member of a section of the table TAG names, or the malformed-data error.
const nlohmann::json& MemberOf(const char* tag, const nlohmann::json& object, const std::string& section,
                               const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) MalformedTag(tag, section, std::string("\"") + name + "\" がありません");
  // The reference points into the caller's parsed document and is valid only as long as that
  // document lives.
  return *it;
}

// A value that must be a 32-bit integer, or the malformed-data error.
std::int32_t Int32Of(const char* tag, const nlohmann::json& value, const std::string& section,
                     const std::string& name) {
  if (value.is_number_integer()) {
    // Unsigned values are read as unsigned because 18446744073709551615 read as signed would
    // become -1 and pass the range test. A value written as 1.0 is a floating number and is
    // refused further down.
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(INT32_MAX)) return static_cast<std::int32_t>(v);
    } else {
      const auto v = value.get<std::int64_t>();
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<std::int32_t>(v);
    }
    MalformedTag(tag, section, "\"" + name + "\" が 32 ビット整数の範囲外です");
  }
  MalformedTag(tag, section, "\"" + name + "\" が整数ではありません");
}

constexpr const char* kHolesLabel = "対象外区域（event_holes）";

[[noreturn]] void Malformed(const std::string& section, const std::string& what) {
  MalformedTag(kHolesLabel, section, what);
}

std::int32_t RequireInt32(const nlohmann::json& value, const std::string& section,
                          const std::string& name) {
  return Int32Of(kHolesLabel, value, section, name);
}

const nlohmann::json& RequireMember(const nlohmann::json& object, const std::string& section,
                                    const char* name) {
  return MemberOf(kHolesLabel, object, section, name);
}

// An optional text member; null counts as absent.
std::optional<std::string> OptionalText(const nlohmann::json& object, const std::string& section,
                                        const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) Malformed(section, std::string("\"") + name + "\" が文字列ではありません");
  return it->get<std::string>();
}

void ReadHoles(const std::string& datasetKey, const std::string& section, std::string_view text,
               QuakeHoles& out) {
  // With exceptions turned off, a syntax error gives a discarded value, so the caller gets the
  // malformed-data error with the section name instead of the parser's own exception.
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded()) Malformed(section, "JSON として読めません");
  if (!root.is_array()) Malformed(section, "配列ではありません");
  for (const nlohmann::json& element : root) {
    if (!element.is_object()) Malformed(section, "要素がオブジェクトではありません");
    const std::int32_t yearNo =
        RequireInt32(RequireMember(element, section, "yearNo"), section, "yearNo");
    const QuakeEvent* event = FindEvent(datasetKey, yearNo);
    if (event == nullptr) continue;  // a layer the catalogue does not know
    const nlohmann::json& areas = RequireMember(element, section, "areas");
    if (!areas.is_array()) Malformed(section, "\"areas\" が配列ではありません");
    QuakeEventHoles eventHoles;
    for (const nlohmann::json& area : areas) {
      if (!area.is_object()) Malformed(section, "\"areas\" の要素がオブジェクトではありません");
      const nlohmann::json& meshes = RequireMember(area, section, "meshes");
      if (!meshes.is_array()) Malformed(section, "\"meshes\" が配列ではありません");
      // One record is built per area and shared by all its mesh codes, so a large area does not
      // copy the event and its texts for each code.
      auto hole = std::make_shared<QuakeHole>();
      hole->Event = *event;
      hole->Reason = OptionalText(area, section, "reason");
      hole->Source = OptionalText(area, section, "source");
      // Counts the listed elements before they are checked, so a code listed twice counts twice.
      hole->Meshes = static_cast<std::int32_t>(meshes.size());
      std::shared_ptr<const QuakeHole> shared = std::move(hole);
      for (const nlohmann::json& code : meshes) {
        // A code listed in two areas of the same event belongs to the later one.
        eventHoles.insert_or_assign(RequireInt32(code, section, "meshes"), shared);
      }
    }
    // A second element with the same event number replaces the earlier one's areas; the two are
    // not merged. An event without codes still gets an entry, with an empty map.
    out.insert_or_assign(event->Id, std::move(eventHoles));
  }
}

// --- "event_max" -----------------------------------------------------------

constexpr const char* kMaxLabel = "最大変動地点（event_max）";

[[noreturn]] void MalformedMax(const std::string& section, const std::string& what) {
  MalformedTag(kMaxLabel, section, what);
}

const nlohmann::json& MaxMember(const nlohmann::json& object, const std::string& section,
                                const char* name) {
  return MemberOf(kMaxLabel, object, section, name);
}

std::int32_t MaxInt32(const nlohmann::json& object, const std::string& section, const char* name) {
  return Int32Of(kMaxLabel, MaxMember(object, section, name), section, name);
}

double MaxNumber(const nlohmann::json& object, const std::string& section, const char* name) {
  const nlohmann::json& value = MaxMember(object, section, name);
  // Integers pass as well, so a latitude written as 36 is accepted.
  if (!value.is_number()) MalformedMax(section, std::string("\"") + name + "\" が数ではありません");
  return value.get<double>();
}

std::optional<QuakeMax> ReadMax(const QuakeEvent& event, const std::string& section,
                                std::string_view text) {
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded()) MalformedMax(section, "JSON として読めません");
  if (!root.is_array()) MalformedMax(section, "配列ではありません");
  for (const nlohmann::json& element : root) {
    if (!element.is_object()) MalformedMax(section, "要素がオブジェクトではありません");
    // The first element with the event's number decides. Elements before it are checked only for
    // being objects with a valid "yearNo", and those after it are not looked at.
    if (MaxInt32(element, section, "yearNo") != event.YearNo) continue;
    QuakeMax out;
    out.Event = event;
    const nlohmann::json& mesh = MaxMember(element, section, "mesh");
    if (mesh.is_string()) {
      out.Mesh = mesh.get<std::string>();
    } else if (!mesh.is_null()) {
      MalformedMax(section, "\"mesh\" が文字列ではありません");
    }
    out.Lat = MaxNumber(element, section, "lat");
    out.Lon = MaxNumber(element, section, "lon");
    out.North = MaxNumber(element, section, "north");
    out.East = MaxNumber(element, section, "east");
    out.Horizontal = MaxNumber(element, section, "horizontal");
    out.Points = MaxInt32(element, section, "points");
    return out;
  }
  return std::nullopt;
}

// Plain equality would make a record holding NaN differ from its own copy.
bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// --- event names -------------------------------------------------------------

const icu::Normalizer2& Nfkc() {
  // The instance belongs to ICU and must not be deleted. If the initialiser throws, the static
  // stays unset and the next call tries again.
  static const icu::Normalizer2* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("NFKC を使えません");
    return n;
  }();
  return *instance;
}

std::vector<QuakeBounds> ComputeBounds(const QuakeHoles& holes) {
  std::vector<QuakeBounds> out;
  for (const auto& [id, codes] : holes) {
    // Without codes there is no extent to report, and a box left at its defaults could match
    // unrelated points.
    if (codes.empty()) continue;
    QuakeBounds b;
    b.EventId = id;
    b.Dataset = id.starts_with("jgd2011") ? "jgd2011" : "jgd2024b";
    bool first = true;
    for (const auto& [code, hole] : codes) {
      // The box encloses the south-west corners of the cells, not the whole cells. NearAnyHole
      // makes up for that with its margin.
      const double lat = SouthWestLatitude(code);
      const double lon = SouthWestLongitude(code);
      if (first) {
        b.MinLat = b.MaxLat = lat;
        b.MinLon = b.MaxLon = lon;
        first = false;
        continue;
      }
      b.MinLat = std::min(b.MinLat, lat);
      b.MaxLat = std::max(b.MaxLat, lat);
      b.MinLon = std::min(b.MinLon, lon);
      b.MaxLon = std::max(b.MaxLon, lon);
    }
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace

const std::vector<std::string>& QuakeLookup::Datasets() {
  static const std::vector<std::string> keys = {"jgd2011", "jgd2024b"};
  return keys;
}

const std::vector<QuakeEvent>& QuakeLookup::Events() {
  static const std::vector<QuakeEvent> events = [] {
    std::vector<QuakeEvent> out;
    const auto catalogues = YearNoEventCatalogStore::All();
    // Keys and catalogues are matched by position, so their order must agree and there may be no
    // more catalogues than keys.
    const std::string keys[] = {"jgd2011", "jgd2024b"};
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
      for (const YearNoEventCatalogEntry& entry : catalogues[i].Entries) {
        QuakeEvent e;
        e.Id = keys[i] + ":" + std::to_string(entry.YearNo);
        e.Dataset = keys[i];
        e.YearNo = entry.YearNo;
        e.Name = entry.EventName;
        e.ShortLabel = entry.ShortLabel.value_or(entry.EventName);
        e.Period = entry.EventPeriodText.value_or(std::string());
        e.Date = entry.EventDateText;
        // A name that contains this word anywhere marks a re-survey; every other entry counts as
        // an earthquake.
        e.IsEarthquake = entry.EventName.find("改測") == std::string::npos;
        e.Note = entry.SourceNote;
        e.Records = entry.RecordCount.value_or(0);
        out.push_back(std::move(e));
      }
    }
    return out;
  }();
  return events;
}

const QuakeHoles& QuakeLookup::Holes() {
  return *State().holes.Load([] { return std::make_shared<const QuakeHoles>(LoadHoles()); });
}

const std::vector<QuakeBounds>& QuakeLookup::Bounds() {
  return *State().bounds.Load(
      [] { return std::make_shared<const std::vector<QuakeBounds>>(ComputeBounds(Holes())); });
}

// Any key other than "jgd2011" selects the second data set. Mesh chooses its slot by the same
// test, and the two must stay in step or a slot would hold the wrong source.
std::string QuakeLookup::DbFile(std::string_view datasetKey) {
  return IsJgd2011(datasetKey) ? "jgdMerge2011.db" : "jgdMerge2024.db";
}

const PackedDataSource::MeshSource& QuakeLookup::Mesh(std::string_view datasetKey) {
  LoadOnce<PackedDataSource::MeshSource>& slot = State().meshes[IsJgd2011(datasetKey) ? 0 : 1];
  if (const auto* source = slot.Get()) return *source;
  // Start-up runs outside the slot's loader, so an exception it throws is not taken for a failed
  // load of this slot.
  EngineService::Initialize();
  return *slot.Load([&] {
    auto source = VelkorContext::MeshDataFor(DbFile(datasetKey));
    // A missing source is turned into an exception here, so the code below can use the reference
    // without a null test.
    if (!source) throw std::logic_error(kNoData);
    return source;
  });
}

std::optional<QuakeShift> QuakeLookup::At(const QuakeEvent& event, double latitude,
                                          double longitude) {
  const PackedDataSource::MeshSource& source = Mesh(event.Dataset);
  // A one-layer data set answers its only layer for any event number; that
  // layer's shift is not another event's.
  if (!source.HasLayer(event.YearNo)) return std::nullopt;
  const std::string code = MeshCodeUtility::LatLonToMeshCode(latitude, longitude);
  const auto corners = MeshCodeUtility::GetAdjacentMeshCodes(code);
  PackedDataSource::MeshSource::Values values[4];
  bool any = false;
  std::int32_t withShift = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    values[i] = source.TryGet(corners[i], event.YearNo);
    // A corner without a record still takes part in the interpolation with the values its lookup
    // returned. The message of QuakeGap tells the user that such a corner counts as 0.
    if (!values[i].Found) continue;
    any = true;
    // A record with both shifts zero counts as found but not as shifted, so a result can have
    // Corners equal to 0.
    if (values[i].First != 0 || values[i].Second != 0) ++withShift;
  }
  // None means that no corner has a record, which differs from a shift of zero. Excluded and
  // GapsOnPath rely on this difference.
  if (!any) return std::nullopt;

  auto [hole, holeCorners] = HoleCorners(event, corners);
  const auto [fy, fx] = MeshCodeUtility::GetRelativePosition(code, latitude, longitude);
  // Corners: south-west, south-east, north-west, north-east.
  using CornerInterpolation::Bilinear;
  QuakeShift shift;
  shift.Event = event;
  shift.DLatSec =
      Bilinear(values[0].First, values[1].First, values[2].First, values[3].First, fy, fx);
  shift.DLonSec =
      Bilinear(values[0].Second, values[1].Second, values[2].Second, values[3].Second, fy, fx);
  const auto metres = Meters(latitude, shift.DLatSec, shift.DLonSec);
  shift.North = metres.North;
  shift.East = metres.East;
  shift.Corners = withShift;
  shift.Hole = std::move(hole);
  shift.HoleCorners = holeCorners;
  return shift;
}

std::vector<QuakeShift> QuakeLookup::AtAll(double lat2000, double lon2000, double lat2024,
                                           double lon2024) {
  std::vector<QuakeShift> out;
  for (const std::string& key : Datasets()) {
    const bool jgd2011 = IsJgd2011(key);
    const double lat = jgd2011 ? lat2000 : lat2024;
    const double lon = jgd2011 ? lon2000 : lon2024;
    const PackedDataSource::MeshSource& source = Mesh(key);
    const auto corners = CornerCodes(lat, lon);
    // The data set is asked which events have records at the four corners, so At runs only for
    // those and not for the whole catalogue.
    for (const std::int32_t yearNo :
         source.YearNosForMesh({corners[0], corners[1], corners[2], corners[3]})) {
      const QuakeEvent* event = FindEvent(key, yearNo);
      if (event == nullptr) continue;
      if (auto shift = At(*event, lat, lon)) out.push_back(std::move(*shift));
    }
  }
  return out;
}

std::vector<QuakeHole> QuakeLookup::ExcludedAll(double lat2000, double lon2000, double lat2024,
                                                double lon2024) {
  std::vector<QuakeHole> out;
  // All events have to be tried here: at an excluded point the event has no record, so the data
  // set cannot name it.
  for (const QuakeEvent& event : Events()) {
    const bool jgd2011 = IsJgd2011(event.Dataset);
    const double lat = jgd2011 ? lat2000 : lat2024;
    const double lon = jgd2011 ? lon2000 : lon2024;
    if (auto hole = Excluded(event, lat, lon)) out.push_back(std::move(*hole));
  }
  return out;
}

std::optional<QuakeHole> QuakeLookup::Excluded(const QuakeEvent& event, double latitude, double longitude) {
  // A record at a single corner is enough for a shift, and then the point does not count as
  // excluded.
  if (At(event, latitude, longitude)) return std::nullopt;
  // This can still be empty: a point far from the event has neither a record nor a corner in an
  // excluded area.
  return HoleCorners(event, CornerCodes(latitude, longitude)).first;
}

bool QuakeLookup::Crosses(std::string_view datasetKey, std::string_view from, std::string_view to) {
  const int a = Stage(from);
  const int b = Stage(to);
  // Ordering the stages makes the answer the same in both directions. From "tokyo" to "jgd2024b"
  // (0 and 2) both data sets are crossed, from "jgd2011" to "jgd2024b" (1 and 2) only the second,
  // and between "tokyo" and "jgd2000" neither.
  const int low = std::min(a, b);
  const int high = std::max(a, b);
  if (datasetKey == "jgd2011") return low == 0 && high > 0;
  if (datasetKey == "jgd2024b") return low < 2 && high == 2;
  return false;
}

std::vector<QuakeGap> QuakeLookup::GapsOnPath(std::string_view from, std::string_view to,
                                              double lat2000, double lon2000, double lat2024,
                                              double lon2024) {
  const QuakeHoles& holes = Holes();
  std::vector<QuakeGap> out;
  if (holes.empty()) return out;
  for (const QuakeEvent& event : Events()) {
    // Events without a listed area or outside the path are dropped first, which spares them the
    // data set lookup in At.
    if (holes.find(event.Id) == holes.end() || !Crosses(event.Dataset, from, to)) continue;
    const bool jgd2011 = IsJgd2011(event.Dataset);
    const double lat = jgd2011 ? lat2000 : lat2024;
    const double lon = jgd2011 ? lon2000 : lon2024;
    if (auto shift = At(event, lat, lon)) {
      // The event has a shift here, so a hole at some corners makes the result approximate but not
      // absent.
      if (shift->Hole) out.push_back(QuakeGap{std::move(*shift->Hole), shift->HoleCorners, false});
      continue;
    }
    auto [hole, count] = HoleCorners(event, CornerCodes(lat, lon));
    // The counted corners are not used. No corner has a record here, so the gap is reported with
    // all 4 even when fewer of them are listed in an area.
    if (hole) out.push_back(QuakeGap{std::move(*hole), 4, true});
  }
  return out;
}

std::vector<QuakeGap> QuakeLookup::GapsOnPathWgs84(std::string_view from, std::string_view to,
                                                   double latitude, double longitude) {
  // The box test comes first so that points away from every excluded area skip both datum
  // conversions.
  if (!NearAnyHole(from, to, latitude, longitude)) return {};
  State().wgs84Conversions.fetch_add(1, std::memory_order_relaxed);
  // Only the positions are used below, so the conversions run without heights.
  constexpr double kNone = EnginePoint::kNoHeight;
  const EnginePoint p2000 = CoordinateConverter::WGS84ToJGD2000(latitude, longitude, kNone, kNone);
  const EnginePoint p2024 = CoordinateConverter::WGS84ToJGD2024(latitude, longitude, kNone, kNone);
  return GapsOnPath(from, to, p2000.Latitude, p2000.Longitude, p2024.Latitude, p2024.Longitude);
}

bool QuakeLookup::NearAnyHole(std::string_view from, std::string_view to, double latitude,
                              double longitude) {
  const bool crosses2011 = Crosses("jgd2011", from, to);
  const bool crosses2024 = Crosses("jgd2024b", from, to);
  // Leaving before Bounds is called means that a path crossing no correction does not load the
  // holes.
  if (!crosses2011 && !crosses2024) return false;
  for (const QuakeBounds& b : Bounds()) {
    if (!(b.Dataset == "jgd2011" ? crosses2011 : crosses2024)) continue;
    // The margin of 0.05 degrees covers what the box leaves out. A cell reaches 0.0083 degrees
    // north and 0.0125 degrees east of its south-west corner, a point may touch a hole through a
    // neighbouring corner, and the WGS84 position is compared without conversion. A NaN position
    // fails the test and gives false.
    if (b.MinLat - 0.05 <= latitude && latitude <= b.MaxLat + 0.05 &&
        b.MinLon - 0.05 <= longitude && longitude <= b.MaxLon + 0.05) {
      return true;
    }
  }
  return false;
}

std::pair<std::optional<QuakeHole>, std::int32_t> QuakeLookup::HoleCorners(
    const QuakeEvent& event, const std::array<std::string, 4>& codes) {
  const QuakeHoles& holes = Holes();
  const auto it = holes.find(event.Id);
  if (it == holes.end()) return {std::nullopt, 0};
  std::optional<QuakeHole> first;
  std::int32_t count = 0;
  for (const std::string& text : codes) {
    // A corner without a usable code is passed over and does not count as lying in a hole.
    if (text.empty()) continue;
    const auto code = ParseInt32(text);
    if (!code) continue;
    const auto hit = it->second.find(*code);
    if (hit == it->second.end()) continue;
    ++count;
    // The first hit in corner order, south-west first, names the hole. The count includes all
    // hits, even those in another area of the event.
    if (!first) first = *hit->second;
  }
  return {std::move(first), count};
}

bool operator==(const QuakeMax& a, const QuakeMax& b) {
  return a.Event == b.Event && a.Mesh == b.Mesh && SameNumber(a.Lat, b.Lat) &&
         SameNumber(a.Lon, b.Lon) && SameNumber(a.North, b.North) && SameNumber(a.East, b.East) &&
         SameNumber(a.Horizontal, b.Horizontal) && a.Points == b.Points;
}

std::optional<QuakeMax> QuakeLookup::Max(const QuakeEvent& event) {
  EngineService::Initialize();
  const packdata::PackDirectory directory = PackedDataSource::ReadDirectory();
  const std::string name = PackedDataSource::DataSetName(DbFile(event.Dataset));
  const packdata::PackSection* section = directory.Find(name);
  // A pack without the data set or without the tag gives no result, whereas a tag that is present
  // but malformed raises an error. Nothing is kept, so each call reads and parses again.
  if (section == nullptr) return std::nullopt;
  const auto tag = section->Tag(kMaxTag);
  if (!tag) return std::nullopt;
  return ReadMax(event, section->Name, *tag);
}

std::string QuakeLookup::Normalize(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // Normalising comes before the white space test and the lower-casing, so full-width letters,
  // digits and colons are already plain ones there. "ＪＧＤ２０１１ ： ７" ends as "jgd2011:7".
  const icu::UnicodeString normal = Nfkc().normalize(source, status);
  if (U_FAILURE(status)) throw std::runtime_error("NFKC に失敗しました");
  std::string utf8;
  normal.toUTF8String(utf8);
  std::string kept;
  kept.reserve(utf8.size());
  // NextCodePoint moves the position forward itself, hence the loop header without a step.
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = support::NextCodePoint(utf8, pos);
    if (!support::IsWhiteSpace(cp)) support::AppendUtf8(kept, cp);
  }
  return support::ToLowerInvariant(kept);
}

std::optional<QuakeEvent> QuakeLookup::Resolve(std::string_view text,
                                               std::vector<QuakeEvent>& candidates) {
  candidates.clear();
  const std::string n = Normalize(text);
  if (n.empty()) return std::nullopt;
  std::string asId = n;
  // Lets "jgd2011-7" find the id "jgd2011:7". Only this copy is changed, so names that contain a
  // hyphen are still compared as typed.
  std::replace(asId.begin(), asId.end(), '-', ':');
  const std::vector<QuakeEvent>& events = Events();
  // The catalogue is fixed: its texts are normalised once.
  struct Normal {
    std::string Id;
    std::string Name;
    std::string Short;
  };
  // Entry i belongs to event i, and the loops below use one index for both lists, so no event may
  // be skipped here.
  static const std::vector<Normal> normals = [&events] {
    std::vector<Normal> out;
    out.reserve(events.size());
    for (const QuakeEvent& event : events) {
      out.push_back({Normalize(event.Id), Normalize(event.Name), Normalize(event.ShortLabel)});
    }
    return out;
  }();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (normals[i].Id == asId) return events[i];
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (normals[i].Name == n || normals[i].Short == n) candidates.push_back(events[i]);
  }
  // Parts of names are tried only when no full name or short label matched. A complete name thus
  // stays unambiguous even if a longer name contains it.
  if (candidates.empty()) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (normals[i].Name.find(n) != std::string::npos ||
          normals[i].Short.find(n) != std::string::npos) {
        candidates.push_back(events[i]);
      }
    }
  }
  // With several matches the list stays filled for the caller to offer a choice; with no match it
  // is empty. Both cases return none.
  if (candidates.size() != 1) return std::nullopt;
  QuakeEvent answer = std::move(candidates.front());
  // A unique answer leaves the list empty, so a filled list always means an ambiguous text.
  candidates.clear();
  return answer;
}

QuakeHoles QuakeLookup::LoadHoles() {
  EngineService::Initialize();
  // Counted before the reading starts, so an attempt that fails is counted too.
  State().holeLoads.fetch_add(1, std::memory_order_relaxed);
  const packdata::PackDirectory directory = PackedDataSource::ReadDirectory();
  QuakeHoles out;
  for (const std::string& key : Datasets()) {
    const std::string name = PackedDataSource::DataSetName(DbFile(key));
    const packdata::PackSection* section = directory.Find(name);
    // A data set that is missing or carries no tag adds no holes and is no error. A malformed tag
    // throws, and the holes slot repeats that failure to later callers.
    if (section == nullptr) continue;
    const auto tag = section->Tag(kHolesTag);
    if (!tag) continue;
    ReadHoles(key, section->Name, *tag, out);
  }
  return out;
}

geodata::NorthEastMeters QuakeLookup::Meters(double latitude, double dLatSec, double dLonSec) {
  // The metres in an arc second of longitude shrink towards the poles, so the latitude is needed
  // as well as the two shifts.
  return geodata::Grs80ArcSecondsToMeters(latitude, dLatSec, dLonSec);
}

std::string QuakeLookup::Direction16(double azimuth) {
  static constexpr const char* kNames[16] = {"北",   "北北東", "北東", "東北東", "東",   "東南東",
                                             "南東", "南南東", "南",   "南南西", "南西", "西南西",
                                             "西",   "西北西", "北西", "北北西"};
  // Without this test NaN or infinity would reach the conversion to int below, which is undefined
  // for them.
  if (!std::isfinite(azimuth)) throw std::invalid_argument("方位が有限の数ではありません");
  // Halves go to the even neighbour (the default rounding mode).
  double index = std::fmod(std::nearbyint(azimuth / 22.5), 16.0);
  // The remainder keeps the sign of its input: -45 gives -2, which becomes 14, "北西". At the other
  // end 350 rounds to 16 and wraps to 0, "北", and the half step 33.75 goes to 2, "北東".
  if (index < 0) index += 16;
  return kNames[static_cast<int>(index)];
}

namespace testing {

void ResetQuakeLookupForTests() {
  // The slots and counters are cleared one after another, so no lookup should run meanwhile. The
  // event list and the normalised names in Resolve are plain statics and stay as they are.
  LookupState& state = State();
  state.holes.Reset();
  state.bounds.Reset();
  for (auto& slot : state.meshes) slot.Reset();
  state.holeLoads.store(0);
  state.wgs84Conversions.store(0);
}

std::int64_t QuakeHoleLoadCount() { return State().holeLoads.load(); }

std::int64_t QuakeWgs84ConversionCount() { return State().wgs84Conversions.load(); }

}  // namespace testing

}  // namespace engine
