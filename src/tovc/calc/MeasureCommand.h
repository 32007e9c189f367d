#pragma once
// tovc measure: geodesic distance and azimuths between two typed points
// (with grid values for plane rectangular and UTM references and an
// optional slope distance), the same angles alone ("bearing"), and the end
// point reached by an azimuth and a distance ("destination"). The entry
// MeasureCommand::Run is declared in CalcCommands.h; these are its parts.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "geodata/CoordRef.h"
#include "geodata/Ellipsoid.h"
#include "tovc/JsonOut.h"

namespace tovc {

class TovcArgs;

namespace MeasureCommand {

// One parsed point.
struct Pt {
  geodata::CoordRef Crs;  // as typed, never an "auto" zone
  double V1 = 0;          // after the axis swap: latitude, X or northing
  double V2 = 0;          // longitude, Y or easting
  std::optional<double> H;
  double Lat = 0;  // in the point's own datum
  double Lon = 0;
  bool operator==(const Pt&) const = default;
};

// The result members that "--dms" renders, in this order.
inline constexpr std::array<std::string_view, 10> AngleKeys{
    "azimuth12",          "azimuth21",           "directionAngle12",         "directionAngle21",
    "geodesicDirectionAngle12", "geodesicDirectionAngle21", "meridianConvergence1", "meridianConvergence2",
    "azimuth",            "directionAngle"};

int TwoPoints(const TovcArgs& args, std::string_view operation, std::string_view text1, std::string_view text2);
int Destination(const TovcArgs& args, std::string_view text);

// Whether "--axis" swaps the first two values (yx); raises UsageException
// for anything but xy and yx in any case.
bool Axis(const TovcArgs& args);
// The number of an argument text; raises UsageException with the label.
double Num(std::string_view text, std::string_view label);
Pt ParsePoint(std::string_view text, const geodata::CoordRef& ref, bool swap, std::string_view label);
// The point's latitude and longitude in the datum (the engine's default
// POS2JGD version where one is needed).
geodata::GeodeticPoint ToDatum(const Pt& point, geodata::Datum datum);
// The point's ellipsoidal height in the datum; kind is "ellipsoidal" or "tp".
double EllipsoidalHeight(const Pt& point, geodata::Datum datum, std::string_view kind);
Json PointJson(const Pt& point, double lat, double lon);
// The DMS texts of the angle members present in the result.
Json DmsOf(const Json& result);
// The answer for a missing item (exit code 3).
int Missing(const TovcArgs& args, std::string_view operation, std::string_view id, std::string_view label);
// The human lines of a result.
void Print(const Json& result);
std::string F(int n, double v);

}  // namespace MeasureCommand
}  // namespace tovc
