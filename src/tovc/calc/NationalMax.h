#pragma once
// Nationwide extremes that the calculation commands report beside a point:
// the largest current-epoch correction anywhere in the data (per data set
// and POS2JGD section), the largest and smallest difference between the two
// geoid models, and the land test that marks points at sea. The maxima scan
// whole pack tables once per process and keep the result; the version
// records of the pack sections they name are the engine's
// (engine/NationalMax.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/NationalMax.h"

namespace tovc::NationalMax {

// The largest current-epoch correction of one data set.
struct CurrentMax {
  std::string Id;  // "jgd2024c" or "jgd2024d"
  std::string Label;
  engine::DataVersion Version;  // of the scanned section
  std::string Mesh;             // 8-digit code of the largest horizontal shift
  double Lat = 0;               // its south-west corner, degrees
  double Lon = 0;
  double North = 0;  // metres
  double East = 0;
  double Horizontal = 0;
  double Up = 0;      // the height shift at Mesh
  std::string VMesh;  // 8-digit code of the largest absolute height shift
  double VLat = 0;
  double VLon = 0;
  double VUp = 0;  // signed height shift at VMesh
  std::int32_t Points = 0;

  // Degrees clockwise from north in [0, 360); 0 for no horizontal shift.
  double Azimuth() const;

  bool operator==(const CurrentMax&) const = default;
};

// The extremes of the geoid difference, model 2024 minus model 2011.
struct GeoidDiffMax {
  double MaxLat = 0;
  double MaxLon = 0;
  double MaxDiff = 0;
  double MaxG11 = 0;
  double MaxG24 = 0;
  double MinLat = 0;
  double MinLon = 0;
  double MinDiff = 0;
  double MinG11 = 0;
  double MinG24 = 0;
  std::int32_t Points = 0;  // grid cells compared
  std::optional<engine::DataVersion> V2011;
  std::optional<engine::DataVersion> V2024;

  bool operator==(const GeoidDiffMax&) const = default;
};

// The kept maximum of "jgd2024c", or of "jgd2024d" for a POS2JGD version
// (none: today's default version; the two share one entry). Computed under
// one lock on first demand, none kept as well. Another id raises
// std::invalid_argument; pack failures pass through and keep nothing.
std::optional<CurrentMax> Current(std::string_view id, std::optional<std::string_view> pos2jgdVersion = std::nullopt);

// The scan behind Current: every record of every layer of the section's mesh
// table; none when the pack has no such section, table or record. Values
// rounded to 4 decimals, halves to even.
std::optional<CurrentMax> ComputeCurrent(std::string_view id,
                                         std::optional<std::string_view> pos2jgdVersion = std::nullopt);

// Whether the position lies on the TKY2JGD mesh (any of the four corner
// cells of its cell has a record). True without that data set and on any
// failure: the test only marks points at sea, it never refuses one.
bool OnLand(double latitude, double longitude) noexcept;

// The south-west corner (latitude, longitude) of an 8-digit third-level mesh.
std::pair<double, double> MeshSouthWest(std::int32_t code);

// The scan behind GeoidDiff: every cell of the 2011 grid against the 2024
// grid's cell 300 rows further; none without both grids or without a cell
// compared. Positions rounded to 6 decimals, metres to 4, halves to even.
std::optional<GeoidDiffMax> ComputeGeoid();

// ComputeGeoid once per process: later readers wait for the first; its
// failure is kept and raised to every reader.
const std::optional<GeoidDiffMax>& GeoidDiff();

}  // namespace tovc::NationalMax

namespace tovc::testing {
// Forgets the kept maxima, the kept geoid difference (and its failure) and
// the engine's kept version records. Call it with
// engine::testing::ResetEngineForTests whenever a test switches packs.
void ResetNationalMaxForTests();
}  // namespace tovc::testing
