#pragma once
// tovc geometry area|perimeter|length: the area, perimeter or length of the
// figures of data files, on the plane rectangular grid or on the ellipsoid.
// Figures are used as the file gives them: polygons are never built from
// points. The entry GeometryCommand::Run is declared in CalcCommands.h;
// these are its parts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geodata/CoordRef.h"
#include "geodata/CrsSidecar.h"
#include "geodata/Ellipsoid.h"
#include "geodata/GeoFeature.h"
#include "tovc/JsonOut.h"

namespace tovc::GeometryCommand {

// One ring or line as measured: plane coordinates in the measuring zone (X
// north, Y east) and the same vertices as latitude and longitude in the
// input's datum.
struct Ring {
  std::vector<geodata::PlanePoint> Plane;
  std::vector<geodata::GeodeticPoint> Geo;
  bool operator==(const Ring&) const = default;
};

struct Polygon {
  Ring Outer;
  std::vector<Ring> Holes;
};

// One measured figure: a feature of the file, or a SIMA hole without owner.
struct Part {
  int Index = 0;     // 1-based position in the file's feature list
  std::string Name;  // "#" + Index for an unnamed feature
  std::string Layer;
  std::string Kind;  // "線", "複数線", "面", "複数面"
  std::vector<Polygon> Polygons;
  std::vector<Ring> Lines;
  std::vector<std::pair<std::string, std::string>> Attributes;
};

// The base of a SIMA hole name "<base>(穴<digits>)": ASCII parentheses, one
// or more Unicode decimal digits, a base of at least one character and no
// line feed. None for any other text.
std::optional<std::string> HoleName(std::string_view name);

// Latitude and longitude of an input pair: numbered plane rectangular and
// UTM zones are unprojected, other references give the pair as it is. None
// when the result is no valid latitude and longitude.
std::optional<geodata::GeodeticPoint> ToGeo(const geodata::CoordRef& ref, double first, double second);

// The ring of the vertices in the measuring zone, or none when a vertex
// cannot be read, placed or projected. A polygon ring drops an exactly
// repeated last vertex; a line keeps every vertex.
std::optional<Ring> MakeRing(const std::vector<geodata::GeoPointRecord>& vertices, const geodata::CoordRef& ref,
                             int zone, bool polygonRing);

// None when the ring is usable, else the reason: fewer than 3 distinct points
// or crossing edges, the label ("外周", "穴1") in front.
std::optional<std::string> CheckRing(const std::vector<geodata::PlanePoint>& plane, std::string_view label);

enum class Method { Plane, Geodesic };

double RingArea(const Ring& ring, Method method, const geodata::Ellipsoid& ellipsoid);
double RingPerimeter(const Ring& ring, Method method, const geodata::Ellipsoid& ellipsoid, bool closed);

// Crossing-number test (x the first, y the second coordinate).
bool Inside(const std::vector<geodata::PlanePoint>& ring, double x, double y);
// Within 1e-6 of an edge of the ring.
bool OnBoundary(const std::vector<geodata::PlanePoint>& ring, double x, double y);

// The file result marked "missing_parameters" with the one missing item
// "geometry" of the reason.
Json Missing(Json result, std::string_view reason);

// The object's "status", or the empty text.
std::string S(const Json& object);

// Measures one input file: "area", "perimeter" or "length" by the method.
Json One(const std::string& path, std::string_view operation, Method method,
         const std::optional<geodata::CoordRef>& from, const std::optional<geodata::CrsSidecar>& sidecar);

// The printed value of an operation: "9800.000 m²（0.9800 ha）" for area,
// "398.830 m" otherwise.
std::string Unit(std::string_view operation, double value);

// The texts as a JSON array.
Json Arr(const std::vector<std::string>& texts);

// The lines of a run on the program's output.
void PrintHuman(std::string_view operation, const Json& files, const Json& summary, bool perFeature,
                const std::optional<std::string>& outPath);

// The "--out" file: the envelope as JSON for ".json" (any case), else the
// CSV of every figure of every file.
void WriteOut(const std::string& path, const Json& envelope);

// The CSV text of the "--out" file, byte-order mark first.
std::string CsvText(const Json& files);

}  // namespace tovc::GeometryCommand
