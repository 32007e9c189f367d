#pragma once
// The pieces that the point commands (geoid, inspect, quake) and info share:
// one typed point located in every datum (Spot), and the JSON records that
// describe it, its geoid heights, the earthquake and current-epoch
// corrections at it, its plane coordinates and a data set's version. The
// builders round halves away from zero; the command entries are declared in
// CalcCommands.h.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/NationalMax.h"
#include "engine/PointConverter.h"
#include "engine/Pos2JgdChooser.h"
#include "engine/QuakeEvent.h"
#include "geodata/CoordRef.h"
#include "tovc/JsonOut.h"

namespace tovc {

class TovcArgs;

namespace SpotCommands {

// One located point.
struct Spot {
  std::string Name;  // empty for a point typed on the command line
  geodata::CoordRef From;
  double V1 = 0;  // the input values as typed: latitude and longitude,
  double V2 = 0;  // X and Y, or northing and easting
  double Lat11 = 0;
  double Lon11 = 0;
  double Lat24 = 0;  // the JGD2011 values without a JGD2024 result
  double Lon24 = 0;
  double LatW = 0;
  double LonW = 0;
  std::vector<engine::PointResult> All;  // every datum, in the engine's order

  // The JGD2000 result's position, (Lat11, Lon11) without one.
  std::pair<double, double> Jgd2000() const;
  // Where the event's correction is looked up: Jgd2000 for "jgd2011"
  // events, the JGD2024 position for the others.
  std::pair<double, double> Pos(const engine::QuakeEvent& event) const;

  bool operator==(const Spot&) const = default;
};

// The typed point of a command line.
struct PointArgs {
  double V1 = 0;
  double V2 = 0;
  geodata::CoordRef From;
};

// Exactly two positionals (else UsageException with `usage`), the reference
// of "--from" (or "--crs"), never an automatic zone, and the two numbers.
PointArgs ParsePoint(const TovcArgs& args, const std::vector<std::string>& positionals, std::string_view usage);

// The point's latitude and longitude in its datum, then every datum through
// the engine (default POS2JGD version, no height). UsageException when a
// plane position has no latitude or a geographic one is out of range.
Spot Locate(const geodata::CoordRef& from, double v1, double v2, std::string_view name);

// A finite number in invariant form; UsageException name + "が数値ではありません: " + text.
double Num(std::string_view text, std::string_view name);

// Fixed-point text with n decimals.
std::string F(int n, double value);

// "範囲外" for an absent (null pointer) or null node, else the number with 4
// decimals and the unit.
std::string Gs(const Json* node, std::string_view unit);

// A CSV cell: the one rule of the conversion log (a lone carriage return is
// left unquoted).
std::string Csv(std::string_view text);

Json PointJson(const Spot& spot);
Json GeoidJson(const Spot& spot);
Json PlaceJson(const Spot& spot);
Json CurrentJson(const Spot& spot);
// Without an event: every event's shift at the point, the excluded areas,
// the totals per data set and the current corrections. `found` tells whether
// any correction (of the one event, or of any event) was found.
Json QuakesJson(const Spot& spot, const std::optional<engine::QuakeEvent>& event, bool& found);
Json EventJson(const engine::QuakeEvent& event);
Json ShiftJson(const engine::QuakeShift& shift);
Json HoleJson(const engine::QuakeHole& hole);
Json ExcludedJson(const engine::QuakeHole& hole);
std::string ExcludedMessage(const engine::QuakeHole& hole);


Json Pos2JgdJson(const engine::Pos2JgdChoice& choice);

// The distinct "expiryWarning" texts of a tree, in document order.
std::vector<std::string> ExpiryWarnings(const Json& node);
// "警告: " and each of them, one line each, to the program's output.
void PrintExpiry(const Json& node);

// The failed answer of a "max" operation (geoid max, quake max): the
// "failed" envelope with --json, else "tovc: " and the error on the error
// stream. Gives exit code 1.
int MaxFailed(const char* command, const TovcArgs& args, const std::string& error);

}  // namespace SpotCommands

}  // namespace tovc
