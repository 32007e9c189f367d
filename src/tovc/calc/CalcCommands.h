#pragma once
// Entries of the calculation commands. Each takes the parsed arguments and the
// positionals after the command name and returns the exit code.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PointConverter.h"
#include "engine/QuakeEvent.h"
#include "geodata/CoordRef.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "tovc/JsonOut.h"

namespace tovc {

class TovcArgs;

namespace PointCommand {
// A point request as read from the command line, nothing computed.
struct Input {
  geodata::CoordRef From;  // geographic or a numbered zone, never "auto"
  std::vector<geodata::CoordRef> Targets;
  double V1 = 0.0;  // latitude, X (north) or northing
  double V2 = 0.0;  // longitude, Y (east) or easting
  std::optional<double> Height;            // the third value, when given
  std::string HeightKind = "ellipsoidal";  // "--height" in lower case: "ellipsoidal" or "tp"
  std::string Pos2Jgd;                     // the POS2JGD selection, empty when none
  std::optional<std::string> SurveyDate;   // "--date" as typed

  bool operator==(const Input&) const = default;
};

// Reads the request of "point" (positionals after the command name); raises
// UsageException for a wrong request. Computes nothing.
Input Parse(const TovcArgs& args, const std::vector<std::string>& positionals);

// Converts the point into every target and prints the rows (or the JSON
// result); prints nothing until all is computed.
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);

// The pieces of a run, each a pure function of its arguments.
// The row of one target: "crs", "name", "lat", "lon", the target zone's plane
// coordinates, the heights and the movement object.
Json Row(const geodata::CoordRef& target, const engine::PointResult& result, Json movement);
// From the input position to the result: geodesic distance and azimuth on
// GRS80, shifts in metres and seconds of arc, and the height difference when
// an orthometric height went in. Halves to even.
Json Movement(bool heightIn, std::optional<double> height, const engine::PointResult& result, double latitude,
              double longitude);
Json GapJson(const engine::QuakeGap& gap);
// The row as printed: the parts on one line, then its indented notes.
std::string Human(const Json& row);
// Heights of a result (the Tokyo datum's Height is above Bessel).
std::optional<double> Orthometric(const engine::PointResult& result);
std::optional<double> Ellipsoidal(const engine::PointResult& result);
// The JGD2011 result's latitude or longitude, else the fallback.
double Jgd2011Of(const std::vector<engine::PointResult>& results, double fallback);
double Jgd2011LonOf(const std::vector<engine::PointResult>& results, double fallback);
// A finite number; UsageException name + " が数値ではありません: " + text.
double Num(std::string_view text, std::string_view name);
std::string F(int n, double value);
}  // namespace PointCommand
namespace MeasureCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}
namespace GeometryCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}
namespace DiffCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}
namespace SpotCommands {
int RunGeoid(const TovcArgs& args, const std::vector<std::string>& positionals);
// "geoid max": the national extremes of the difference between the models.
int GeoidMax(const TovcArgs& args);
// The "--file" batch of "geoid", "inspect" and "quake" (at): every point of
// a point file evaluated into one row of a table; the first 20 rows printed,
// all of them written to the "--out" CSV file. `event`: "quake" with
// "--event" only.
int RunFile(std::string_view command, const TovcArgs& args, const std::vector<std::string>& positionals,
            const std::optional<engine::QuakeEvent>& event);
// Calls f(name, v1, v2) for every point feature of the set, in file order,
// with an input pair in the reference; an empty name becomes "#" and the
// point's number among these usable points.
void ForEachBatchPoint(const geodata::GeoFeatureSet& set, const geodata::CoordRef& inputRef,
                       const std::function<void(const std::string&, double, double)>& f);
int RunQuake(const TovcArgs& args, const std::vector<std::string>& positionals);
// The event of "--event": none without one (UsageException when required),
// UsageException for a text that names no event. Several matching events:
// the candidates are printed, `answered` is set to 3 and none returned; the
// caller then returns that code at once.
std::optional<engine::QuakeEvent> Event(const TovcArgs& args, bool required, int& answered);
int QuakeList(const TovcArgs& args, const std::vector<std::string>& positionals);
int QuakeAt(const TovcArgs& args, const std::vector<std::string>& positionals);
int QuakeMaxCmd(const TovcArgs& args, const std::vector<std::string>& positionals);
int QuakeMap(const TovcArgs& args, const std::vector<std::string>& positionals);
// "jgd2024c" or "jgd2024d" for their ids and aliases (trimmed, any case).
std::optional<std::string> CurrentId(const std::optional<std::string>& text);
int CurrentMaxCmd(const TovcArgs& args, const std::string& id);
// One line for a shift object, and the lines for the quake object of all
// events (each line ends with a line feed).
std::string HumanShift(const Json& shift);
std::string HumanQuakes(const Json& quakes);
// The embedded image "heatmaps/" + HeatmapName, or none.
std::optional<support::BytesView> Heatmap(const engine::QuakeEvent& event);
bool HasHeatmap(const engine::QuakeEvent& event);
namespace testing {
// Replaces the table of embedded images (nullptr: the build's own).
void SetHeatmapTable(const std::map<std::string, support::BytesView, std::less<>>* table);
}  // namespace testing
int RunInspect(const TovcArgs& args, const std::vector<std::string>& positionals);
}  // namespace SpotCommands

}  // namespace tovc
