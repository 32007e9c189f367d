#pragma once
// tovc diff: two point files compared point by point. Both are loaded as
// `tovc check` loads them, their points paired by a key (the point name, a
// CSV column or an attribute), brought into one comparison reference (or
// taken as they are with "--as-is") and onto one height basis, and every key
// classified as matched, only old ("removed") or only new ("added"). The
// entry DiffCommand::Run is declared in CalcCommands.h; these are its parts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/CoordRef.h"
#include "geodata/CrsSidecar.h"
#include "geodata/Datum.h"
#include "geodata/GeoFeature.h"
#include "geodata/GeoFileFormat.h"
#include "tovc/JsonOut.h"

namespace tovc {

class TovcArgs;

namespace DiffCommand {

// One keyed point: V1, V2 are latitude and longitude (degrees) in a
// geographic reference, X north and Y east (metres) in a projected one.
struct P {
  std::string Key;
  double V1 = 0;
  double V2 = 0;
  std::optional<double> H;
  bool operator==(const P&) const = default;
};

// What the comparison keeps of a file's loaded session, taken while the
// check holds it (the session itself lives only for the check).
struct Loaded {
  geodata::CoordRef Ref;                        // the effective input reference
  geodata::GeoFeatureSet Features;              // CSV rows resolved to coordinates
  std::vector<std::string> Headers;             // the column headers as read
  std::optional<geodata::CrsSidecar> Sidecar;   // the sidecar in force
  bool HeightItemMissing = false;               // the sheet's "高さの基準" is missing
  geodata::GeoFileFormat Format = geodata::GeoFileFormat::Csv;
};

// A loaded file: the session's contents when the check said "ok", and the
// file summary object.
struct LoadResult {
  std::optional<Loaded> Session;
  Json Summary;
};

struct PointsResult {
  std::vector<P> Points;
  std::vector<std::string> Duplicates;  // distinct, in order of first repetition
  std::size_t EmptyKeys = 0;
};

// The height basis of one file.
struct HeightBasisResult {
  std::string Reason;  // empty when determined
  double OffsetToTP = 0;
  bool Determined = false;
  geodata::HeightDatum Datum = geodata::HeightDatum::Orthometric;
  bool operator==(const HeightBasisResult&) const = default;
};

// One row of the matching: both points, or only the old or the new one
// (pointing into the two lists given to Match).
struct Pair {
  const P* Old = nullptr;
  const P* New = nullptr;
};

// Runs the check on the file (a full path) and keeps what the comparison
// needs of its session.
LoadResult Load(const std::string& fullPath, const std::optional<geodata::CoordRef>& from);
// The keyed points of a loaded file; none when the key exists nowhere in it.
// A geographic pair outside the Earth's range is a UsageException naming
// the point.
std::optional<PointsResult> Points(const Loaded& loaded, const std::string& key);
HeightBasisResult HeightBasis(const Loaded& loaded);
geodata::GeoidModel GeoidFor(const std::optional<geodata::CrsSidecar>& sidecar, geodata::Datum datum);
// Brings the points' heights from the file's basis onto the common one (in
// the file's own reference); gives the number of points that lost theirs.
std::size_t NormalizeHeights(std::vector<P>& points, const geodata::CoordRef& ref, const HeightBasisResult& basis,
                             geodata::HeightDatum common, geodata::GeoidModel model);
// The geoid height of the model at the point, none where there is none.
std::optional<double> GeoidAt(const P& point, const geodata::CoordRef& ref, geodata::GeoidModel model);
// The points in the to-reference; UsageException for a point that cannot be
// brought there.
std::vector<P> Transform(const std::vector<P>& points, const geodata::CoordRef& from, const geodata::CoordRef& to);
// "jgd2024" for every datum of the JGD2024 family, else the datum's text.
std::string Family(geodata::Datum datum);
// Matched and removed rows in old order, then added rows in new order.
std::vector<Pair> Match(const std::vector<P>& olds, const std::vector<P>& news);

// (dX, dY) in metres north and east; in a geographic reference on the
// ellipsoid of the comparison datum at the mean latitude.
std::pair<double, double> Delta(const P& oldPoint, const P& newPoint, const geodata::CoordRef& ref);
Json Xyh(const P& point, const geodata::CoordRef& ref);
// The result object of a comparison that ran.
struct ResultInput {
  std::string OldArg, NewArg, Key;
  geodata::CoordRef Crs, OldCrs, NewCrs;
  bool AsIs = false;
  std::optional<geodata::HeightDatum> HeightBasis;
  std::optional<double> Threshold;
  std::vector<std::string> Warnings;
};
Json Result(const ResultInput& input, const std::vector<Pair>& pairs);
// Builds the envelope, writes the "--out" file, prints, and gives the exit
// code back.
int Finish(const TovcArgs& args, int exitCode, std::string_view status, Json files, std::optional<Json> result, const std::optional<std::string>& error,
           const std::optional<std::string>& outPath, bool hasThreshold, double threshold);
// The "--out" file's bytes: the envelope as JSON for a ".json" name (any
// case), else the CSV of every row.
std::string OutText(const std::string& path, const Json& envelope, const Json& result);
void WriteOut(const std::string& path, const Json& envelope, const Json& result);
Json Arr(const std::vector<std::string>& texts);
std::string S(const Json& object);
std::string F(int n, double v);
std::string Csv(std::string_view text);

}  // namespace DiffCommand
}  // namespace tovc
