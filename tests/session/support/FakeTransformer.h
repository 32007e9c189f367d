#pragma once
// A deterministic stand-in for the engine. Plane and UTM coordinates map to
// degrees by a fixed linear rule (36° N, 140° E at X = Y = 0, 100 km per
// degree), geographic coordinates pass unchanged, heights pass through, and
// every call is counted so that tests see what the session asked of the
// engine. Answers can be replaced per test.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/ICoordinateTransformer.h"

namespace session::testing {

class FakeTransformer final : public engine::ICoordinateTransformer {
 public:
  struct Calls {
    int ReadFailureCount = 0;
    int FirstReadFailure = 0;
    int HasGeoid = 0;
    int DatabaseReadiness = 0;
    int ValidGeoid = 0;
    int TokyoToJgd2000 = 0;
    int ToWgs84 = 0;
    int ConvertFromWgs84 = 0;
    int ComputeCcq = 0;
    int QuakeGaps = 0;
    int SetPos2JgdId = 0;
    int Total() const;
  };

  // The linear rule, open to tests that compute expected values.
  static constexpr double kOriginLatitude = 36.0;
  static constexpr double kOriginLongitude = 140.0;
  static constexpr double kMetresPerDegree = 100000.0;

  // Answers that tests may replace.
  std::int32_t ReadFailures = 0;
  std::optional<std::string> FirstFailure;
  engine::DatabaseReadiness Readiness{{}, true};
  std::optional<double> GeoidHeight = 36.5;  // for every position
  geodata::Ccq CcqAnswer{0, 0};
  std::vector<engine::QuakeGapNote> Gaps;
  // When set and true for (x, y), ToWgs84 answers none.
  std::function<bool(double x, double y)> FailToWgs84;
  // Runs at the start of every ToWgs84 call with the call's number (1, 2,
  // ...): a test sleeps or asks the session to cancel there.
  std::function<void(int call)> OnToWgs84;
  // When set, answers ConvertFromWgs84 in place of the linear rule.
  std::function<std::optional<geodata::CoordinateValue>(std::optional<double> h, std::optional<double> n,
                                                        const geodata::CoordRef& target, double latitude,
                                                        double longitude)>
      ConvertFromWgs84Answer;

  // The arguments of every ToWgs84 call, in order.
  struct ToWgs84Args {
    std::optional<double> OrthometricHeight;
    std::optional<double> GeoidHeight;
    geodata::CoordRef Ref;
    double X = 0;
    double Y = 0;
  };
  const std::vector<ToWgs84Args>& ToWgs84Received() const { return toWgs84Received_; }

  const Calls& Counted() const { return calls_; }
  // Every id set through SetPos2JgdId, in order.
  const std::vector<std::optional<std::string>>& Pos2JgdHistory() const { return pos2jgdHistory_; }

  std::int32_t ReadFailureCount() const override;
  std::optional<std::string> FirstReadFailure() const override;
  bool HasGeoid() const override;
  engine::DatabaseReadiness DatabaseReadiness() override;
  std::optional<double> ValidGeoid(geodata::GeoidModel model, double latitude,
                                   double longitude) override;
  std::optional<engine::GeographicPosition> TokyoToJgd2000(const geodata::CoordRef& ref, double x,
                                                           double y) override;
  std::optional<engine::Wgs84Point> ToWgs84(std::optional<double> orthometricHeight,
                                            std::optional<double> geoidHeight,
                                            const geodata::CoordRef& ref, double x,
                                            double y) override;
  std::optional<geodata::CoordinateValue> ConvertFromWgs84(std::optional<double> orthometricHeight,
                                                           std::optional<double> geoidHeight,
                                                           const geodata::CoordRef& target,
                                                           double latitude,
                                                           double longitude) override;
  geodata::Ccq ComputeCcq(const geodata::CoordRef& source, std::optional<double> orthometricHeight,
                          std::optional<double> geoidHeight, double x, double y,
                          double wgs84Latitude, double wgs84Longitude,
                          const geodata::CoordRef& target) override;
  std::vector<engine::QuakeGapNote> QuakeGaps(const geodata::CoordRef& source,
                                              const geodata::CoordRef& target, double wgs84Latitude,
                                              double wgs84Longitude) override;
  std::optional<std::string> Pos2JgdId() const override { return pos2jgdId_; }
  void SetPos2JgdId(std::optional<std::string> id) override;

 private:
  mutable Calls calls_;
  std::vector<ToWgs84Args> toWgs84Received_;
  std::optional<std::string> pos2jgdId_;
  std::vector<std::optional<std::string>> pos2jgdHistory_;
};

}  // namespace session::testing
