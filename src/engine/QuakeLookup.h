#pragma once
// Questions about the PatchJGD earthquake-correction events, one event at a
// time: which events move a point and by how much, which leave it without a
// correction because it lies in an excluded area, and which corrections a
// conversion between two datums passes without applying them fully.
//
// An event's shift at a point is its own layer alone, interpolated
// bilinearly from the four corners of the point's cell as every mesh grid is
// (CornerInterpolation.h), and turned from seconds of arc into metres on
// GRS80 with the meridian and parallel radii at the point's latitude.
//
// The events come from the built-in catalogue; the excluded areas from the
// "event_holes" tags of the pack's event data sets, read once on first
// demand. That first reading's result, or its failure, holds for the rest of
// the run: the pack does not change while a program runs.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/PackedDataSource.h"
#include "engine/QuakeEvent.h"
#include "geodata/QuakeMeters.h"

namespace engine {

// Per event id, the excluded area covering each 8-digit mesh code.
using QuakeEventHoles = std::unordered_map<std::int32_t, std::shared_ptr<const QuakeHole>>;
using QuakeHoles = std::map<std::string, QuakeEventHoles, std::less<>>;

// The extent of one event's excluded meshes: lowest and highest south-west
// corner latitude and longitude, in degrees.
struct QuakeBounds {
  std::string EventId;
  std::string Dataset;  // "jgd2011" for ids beginning so, else "jgd2024b"
  double MinLat = 0;
  double MaxLat = 0;
  double MinLon = 0;
  double MaxLon = 0;
  friend bool operator==(const QuakeBounds&, const QuakeBounds&) = default;
};

// The grid point where an event's correction moves the ground most, as
// computed when the pack was made ("event_max" of the event's data set).
struct QuakeMax {
  QuakeEvent Event;
  std::string Mesh;  // third-level mesh code; empty when the pack gives null
  double Lat = 0;
  double Lon = 0;
  double North = 0;       // metres
  double East = 0;        // metres
  double Horizontal = 0;  // metres
  std::int32_t Points = 0;  // grid points searched

  // Floating-point fields compare equal when both are NaN too.
  friend bool operator==(const QuakeMax& a, const QuakeMax& b);
};

class QuakeLookup {
 public:
  // "jgd2011", "jgd2024b".
  static const std::vector<std::string>& Datasets();
  // The JGD2011 catalogue's events, then the JGD2024B catalogue's.
  static const std::vector<QuakeEvent>& Events();

  // Computed once (LoadHoles); a failure of that computation is raised again
  // to every later caller.
  static const QuakeHoles& Holes();
  // From Holes, once, for each event with at least one excluded mesh, in
  // event id order. Read without a lock once computed.
  static const std::vector<QuakeBounds>& Bounds();

  // "jgdMerge2011.db" for "jgd2011", "jgdMerge2024.db" for any other key.
  static std::string DbFile(std::string_view datasetKey);

  // The key's event data set. Until it has been obtained once, each call runs
  // EngineService::Initialize and asks the data provider; afterwards the
  // source is kept and returned at once. Raises std::logic_error
  // "地震補正のデータを開けません" when there is no provider or it gives no
  // mesh data set; pack failures pass through. The reference stays valid for
  // the run (until a test reset).
  static const PackedDataSource::MeshSource& Mesh(std::string_view datasetKey);

  // The event's shift at a position in its frame (JGD2000 for "jgd2011",
  // JGD2024 for "jgd2024b"); none when no corner of the position's cell has
  // an entry in the event's layer, or the data set has no layer for it.
  static std::optional<QuakeShift> At(const QuakeEvent& event, double latitude, double longitude);
  // Every event with data at the point, by data set, then event number.
  static std::vector<QuakeShift> AtAll(double lat2000, double lon2000, double lat2024,
                                       double lon2024);
  // One excluded area per event without data at the point whose areas cover
  // a corner of the point's cell.
  static std::vector<QuakeHole> ExcludedAll(double lat2000, double lon2000, double lat2024,
                                            double lon2024);

  // The event's excluded area at a position in its frame: none when the
  // event has a correction there or no corner of the position's cell lies in
  // one of its areas.
  static std::optional<QuakeHole> Excluded(const QuakeEvent& event, double latitude, double longitude);

  // Whether converting between the two datums applies the data set's
  // corrections.
  static bool Crosses(std::string_view datasetKey, std::string_view from, std::string_view to);
  static std::vector<QuakeGap> GapsOnPath(std::string_view from, std::string_view to,
                                          double lat2000, double lon2000, double lat2024,
                                          double lon2024);
  // GapsOnPath at a WGS84 position; converts the position only when
  // NearAnyHole says it may be near an excluded area.
  static std::vector<QuakeGap> GapsOnPathWgs84(std::string_view from, std::string_view to,
                                               double latitude, double longitude);
  // Within 0.05° of the bounds of an excluded area of a data set that the
  // conversion crosses (bounds inclusive). No lock once Bounds is computed.
  static bool NearAnyHole(std::string_view from, std::string_view to, double latitude,
                          double longitude);

  // The first excluded area found among the codes, and how many of them lie
  // in one of the event's areas.
  static std::pair<std::optional<QuakeHole>, std::int32_t> HoleCorners(
      const QuakeEvent& event, const std::array<std::string, 4>& codes);

  // The event's maximum from its data set's "event_max" tag; none when the
  // pack has no such tag or it has no element for the event. A malformed tag
  // raises packdata::PackedDataException.
  static std::optional<QuakeMax> Max(const QuakeEvent& event);

  // NFKC, then every white-space code point removed, then invariant lower
  // case: the form in which typed event names and ids are compared.
  static std::string Normalize(std::string_view text);
  // The event a typed id or name means. Ids match exactly ("-" may stand for
  // ":"); names and short labels exactly, else by containment. None when
  // nothing or several events match; candidates then holds those events in
  // catalogue order (cleared first).
  static std::optional<QuakeEvent> Resolve(std::string_view text,
                                           std::vector<QuakeEvent>& candidates);

  // Reads the excluded areas from the pack afresh (Holes keeps the first
  // result). Pack failures and malformed "event_holes" tags raise.
  static QuakeHoles LoadHoles();

  // A shift in seconds of arc at a latitude, in metres north and east.
  static geodata::NorthEastMeters Meters(double latitude, double dLatSec, double dLonSec);
  // The nearest of the 16 compass points, halves to even ("北", "北北東", ...).
  // Raises std::invalid_argument for a non-finite azimuth.
  static std::string Direction16(double azimuth);
};

namespace testing {
// Forgets the excluded areas, their bounds (and a kept failure), the kept
// event data sets and the counters below.
void ResetQuakeLookupForTests();
// Runs of LoadHoles since the last reset.
std::int64_t QuakeHoleLoadCount();
// Positions GapsOnPathWgs84 converted since the last reset.
std::int64_t QuakeWgs84ConversionCount();
}  // namespace testing

}  // namespace engine
