#pragma once
// One geographic point shown in all ten datums at once, in the fixed menu
// order, with plane rectangular coordinates in an optional zone and heights;
// and the datum chains as two dispatching operations. The positions come
// from the datum chains (CoordinateConverter.h), the plane coordinates from
// the zone's Gauss–Krüger series on the datum's ellipsoid
// (geodata/GaussKrugerProjection.h), and the Tokyo datum's height is the
// height over Bessel of the three-parameter translation
// (geodata/EllipsoidHeight.h).

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EnginePoint.h"
#include "geodata/Datum.h"

namespace engine {

struct DatumOption {
  geodata::Datum Datum = geodata::Datum::Wgs84;
  std::string Label;

  // The text form is the label.
  const std::string& ToString() const { return Label; }
  friend bool operator==(const DatumOption&, const DatumOption&) = default;
};

std::ostream& operator<<(std::ostream& os, const DatumOption& option);

// One datum's result. Height is the orthometric height and GeoidHeight the
// geoid height under the point, except for Tokyo: there Height is the
// ellipsoidal height on Bessel and GeoidHeight that minus the orthometric
// height.
struct PointResult {
  geodata::Datum Datum = geodata::Datum::Wgs84;
  double Latitude = 0;
  double Longitude = 0;
  std::optional<double> X;
  std::optional<double> Y;
  std::optional<double> Height;
  std::optional<double> GeoidHeight;

  // Value equality over all members; two NaN count as equal.
  friend bool operator==(const PointResult& a, const PointResult& b);
};

std::ostream& operator<<(std::ostream& os, const PointResult& result);

struct PointConverter {
  // The results in Options order and the note ("" or why heights were
  // dropped).
  struct Conversion {
    std::vector<PointResult> Results;
    std::string Note;
  };

  static constexpr char kNoGeoidNote[] =
      "この地点はジオイド・モデルの範囲外のため、高さは換算しません。";

  // A new list of the ten options in menu order on every call.
  static std::vector<DatumOption> Options();

  // The point (φ, λ) of the source datum, with an optional orthometric height
  // and an optional plane rectangular zone, in every datum. The errors of the
  // chains (a data set or geoid model not loaded, an unknown POS2JGD version)
  // pass to the caller; invalid positions give NaN positions in all ten rows.
  static Conversion ConvertAll(geodata::Datum source, std::optional<double> height,
                               std::optional<int> zone, std::optional<std::string_view> versionId,
                               double latitude, double longitude);

  // The datum's chain to and from WGS84; a datum outside 0 to 9 raises
  // std::invalid_argument.
  static EnginePoint ToWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                             const EnginePoint& point);
  static EnginePoint FromWgs84(geodata::Datum datum, std::optional<std::string_view> versionId,
                               const EnginePoint& point);

  // TKY2JGD without heights (no position test: NaN in, NaN out).
  static EnginePoint TokyoJgd2000(double latitude, double longitude);

  // Finite and not -9999.
  static bool IsHeight(double value);
};

}  // namespace engine
