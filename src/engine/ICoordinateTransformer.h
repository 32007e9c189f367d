#pragma once
// The engine as the file conversion session and the screens see it: points
// to and from WGS84 in any reference with heights, the Tokyo to JGD2000 step,
// correction quality, geoid heights, earthquake-correction gaps and the
// readiness of the data sets. The engine adapter implements it; tests put a
// deterministic stand-in in its place.
//
// Heights cross this interface as two optional numbers, the orthometric
// height H and the geoid height N (metres). x and y are the coordinates in
// the reference's own terms: latitude and longitude in degrees for a
// geographic reference, X (north) and Y (east) in metres for a plane
// rectangular or UTM one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geodata/Ccq.h"
#include "geodata/ConversionResult.h"
#include "geodata/CoordRef.h"
#include "geodata/Datum.h"

namespace engine {

// Names of the data sets that cannot be read, and whether all are ready.
struct DatabaseReadiness {
  std::vector<std::string> Failed;
  bool Ready = false;
  bool operator==(const DatabaseReadiness&) const = default;
};

// A geographic position in degrees.
struct GeographicPosition {
  double Latitude = 0;
  double Longitude = 0;
  bool operator==(const GeographicPosition&) const = default;
};

// A point in WGS84 with the heights carried along.
struct Wgs84Point {
  double Latitude = 0;
  double Longitude = 0;
  std::optional<double> OrthometricHeight;
  std::optional<double> GeoidHeight;
  bool operator==(const Wgs84Point&) const = default;
};

// One vertex converted into several targets (ConvertToTargets).
struct VertexConversion {
  // ToWgs84 of the vertex with its heights; none when it cannot be converted.
  std::optional<Wgs84Point> Wgs84;
  // Per target, ConvertFromWgs84 of the WGS84 state: Wgs84, or the vertex's
  // own numbers and heights taken as one when Wgs84 is none.
  std::vector<std::optional<geodata::CoordinateValue>> Values;
  // The sum over the targets of ComputeCcq at that state (0/0 when not
  // asked for).
  geodata::Ccq Ccq{};
};

// One earthquake-correction gap on the path of a conversion: its note text
// and whether the point lies in an excluded area.
struct QuakeGapNote {
  std::string Text;
  bool Excluded = false;
  bool operator==(const QuakeGapNote&) const = default;
};

class ICoordinateTransformer {
 public:
  virtual ~ICoordinateTransformer() = default;

  // Data-set read failures during a run.
  virtual std::int32_t ReadFailureCount() const = 0;
  virtual std::optional<std::string> FirstReadFailure() const = 0;

  virtual bool HasGeoid() const = 0;
  virtual engine::DatabaseReadiness DatabaseReadiness() = 0;

  // The geoid height of the model at the position, or none.
  virtual std::optional<double> ValidGeoid(geodata::GeoidModel model, double latitude,
                                           double longitude) = 0;

  // The JGD2000 position of a Tokyo-datum coordinate, or none.
  virtual std::optional<GeographicPosition> TokyoToJgd2000(const geodata::CoordRef& ref, double x,
                                                           double y) = 0;

  // The point in WGS84, or none when it cannot be converted.
  virtual std::optional<Wgs84Point> ToWgs84(std::optional<double> orthometricHeight,
                                            std::optional<double> geoidHeight,
                                            const geodata::CoordRef& ref, double x, double y) = 0;

  // The WGS84 point in the target reference, or none. EllipsoidalHeight of
  // the value carries the orthometric height in the target (the Bessel
  // ellipsoidal height for Tokyo); callers add GeoidHeight.
  virtual std::optional<geodata::CoordinateValue> ConvertFromWgs84(
      std::optional<double> orthometricHeight, std::optional<double> geoidHeight,
      const geodata::CoordRef& target, double latitude, double longitude) = 0;

  // Correction quality of converting the point from source to target; the
  // heights play no part.
  virtual geodata::Ccq ComputeCcq(const geodata::CoordRef& source,
                                  std::optional<double> orthometricHeight,
                                  std::optional<double> geoidHeight, double x, double y,
                                  double wgs84Latitude, double wgs84Longitude,
                                  const geodata::CoordRef& target) = 0;

  // The vertex into every target at once: ToWgs84 with its heights, then
  // for each target ConvertFromWgs84 of that state and, with withCcq,
  // ComputeCcq of the same conversion. This default makes exactly those
  // calls; an engine may compute what they share once per vertex instead
  // (the path to WGS84 and its grid corners), with the same results.
  virtual VertexConversion ConvertToTargets(std::optional<double> orthometricHeight,
                                            std::optional<double> geoidHeight, const geodata::CoordRef& source,
                                            double x, double y, const std::vector<geodata::CoordRef>& targets,
                                            bool withCcq);

  // Earthquake-correction gaps between the datums of the two references at
  // the WGS84 position.
  virtual std::vector<QuakeGapNote> QuakeGaps(const geodata::CoordRef& source,
                                              const geodata::CoordRef& target, double wgs84Latitude,
                                              double wgs84Longitude) = 0;

  // The POS2JGD version of the run; none means the default version.
  virtual std::optional<std::string> Pos2JgdId() const = 0;
  virtual void SetPos2JgdId(std::optional<std::string> id) = 0;
};

}  // namespace engine
