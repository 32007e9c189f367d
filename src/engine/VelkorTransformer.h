#pragma once
// The engine as files and screens use it: points to and from WGS84 in any
// coordinate reference with heights, correction quality, geoid heights,
// earthquake-correction gaps and the readiness of the data sets. An instance
// holds only its POS2JGD version; every other state lives in the engine's
// process-wide data sets, so any number of instances may work on any number
// of threads at once.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ICoordinateTransformer.h"

namespace engine {

class VelkorTransformer final : public ICoordinateTransformer {
 public:
  VelkorTransformer() = default;

  // An engine height as an optional: absent for -9999 and non-finite values.
  static std::optional<double> Opt(double height);
  // True for the datums whose corrections change the height: jgd2024c,
  // jgd2024d, jgd2024bc and jgd2024bd. Raises std::invalid_argument for a
  // value outside the ten datums.
  static bool UsesCorrectionHeight(geodata::Datum datum);

  std::int32_t ReadFailureCount() const override;
  std::optional<std::string> FirstReadFailure() const override;
  bool HasGeoid() const override;
  // Runs the engine start-up on every call, so a repaired data set is picked
  // up at the next one.
  engine::DatabaseReadiness DatabaseReadiness() override;

  // Finite, not 0 and below 998.99; absent otherwise and for an invalid
  // position.
  std::optional<double> ValidGeoid(geodata::GeoidModel model, double latitude,
                                   double longitude) override;
  // (H + N − n, n) with n the model's valid geoid height at the position,
  // when both heights are present and n exists; otherwise both unchanged.
  std::pair<std::optional<double>, std::optional<double>> Reapply(
      std::optional<double> orthometricHeight, std::optional<double> geoidHeight,
      geodata::GeoidModel model, double latitude, double longitude);

  std::optional<GeographicPosition> TokyoToJgd2000(const geodata::CoordRef& ref, double x,
                                                   double y) override;
  std::optional<Wgs84Point> ToWgs84(std::optional<double> orthometricHeight,
                                    std::optional<double> geoidHeight,
                                    const geodata::CoordRef& ref, double x, double y) override;
  std::optional<geodata::CoordinateValue> ConvertFromWgs84(
      std::optional<double> orthometricHeight, std::optional<double> geoidHeight,
      const geodata::CoordRef& target, double latitude, double longitude) override;
  geodata::Ccq ComputeCcq(const geodata::CoordRef& source,
                          std::optional<double> orthometricHeight,
                          std::optional<double> geoidHeight, double x, double y,
                          double wgs84Latitude, double wgs84Longitude,
                          const geodata::CoordRef& target) override;
  // The path to WGS84 runs once and its grid corners serve the correction
  // quality of every target: ComputeCcq would run it again for each target
  // (without heights, which choose no grid cell), and the path back once
  // more beside the value's own.
  VertexConversion ConvertToTargets(std::optional<double> orthometricHeight, std::optional<double> geoidHeight,
                                    const geodata::CoordRef& source, double x, double y,
                                    const std::vector<geodata::CoordRef>& targets, bool withCcq) override;
  std::vector<QuakeGapNote> QuakeGaps(const geodata::CoordRef& source,
                                      const geodata::CoordRef& target, double wgs84Latitude,
                                      double wgs84Longitude) override;

  std::optional<std::string> Pos2JgdId() const override { return pos2jgdId_; }
  void SetPos2JgdId(std::optional<std::string> id) override { pos2jgdId_ = std::move(id); }

 private:
  std::optional<std::string> pos2jgdId_;
};

}  // namespace engine
