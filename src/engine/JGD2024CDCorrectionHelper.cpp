/*
 * Shifts points between the current and the reference epoch with a grid of corner values. A
 * position is turned into a coarse cell code, the cell's four corners are fetched or taken from
 * this thread's last cell, and the shift is interpolated between them. Current to reference epoch
 * subtracts that shift; the reverse direction calls it repeatedly until the result leads back to
 * the given point. The data set must be loaded before either conversion, which otherwise throws.
 */
#include "engine/JGD2024CDCorrectionHelper.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "engine/CornerInterpolation.h"
#include "engine/CornerStepRecorder.h"
#include "support/Log.h"

namespace engine {

// label_ is declared before dataSet_ and so is initialized first; the messages must use label_, as
// the parameter has already been moved from.
CurrentEpochCorrectionCore::CurrentEpochCorrectionCore(std::string dbFileName, std::string label)
    : label_(std::move(label)),
      dataSet_(std::move(dbFileName),
               {.Failed = "[" + label_ + "] InitializeDatabase エラー: ",
                .PackageFile = "[" + label_ + "] GetDatabasePathSync エラー: "}) {}

CurrentEpochCorrectionCore::~CurrentEpochCorrectionCore() = default;

std::optional<CurrentEpochCorrectionCore::LastCell>
CurrentEpochCorrectionCore::LastCellOfThisThread() const {
  if (const LastCell* cell = lastCell_.Find()) return *cell;
  return std::nullopt;
}

void CurrentEpochCorrectionCore::ResetForTests() {
  dataSet_.ResetForTests();
  lastCell_.Forget();
}

std::optional<CurrentEpochCorrectionCore::Corner> CurrentEpochCorrectionCore::QueryCorner(
    std::string_view code) const {
  const auto* source = dataSet_.Get();
  if (!source) return std::nullopt;
  const auto values = source->TryGet(code);
  if (!values.Found) return std::nullopt;
  return Corner{values.First, values.Second, values.Third};
}

std::optional<CurrentEpochCorrectionCore::FourCornerCorrections>
CurrentEpochCorrectionCore::GetFourCornerCorrections(std::string_view code) {
  if (!IsLoaded()) return std::nullopt;
  // A remembered cell without any data matches too, so further points in it return none without
  // querying the corners again.
  if (const LastCell* last = lastCell_.Find(); last && last->MeshCode == code)
    return last->Corrections;
  try {
    auto result = CornerInterpolation::GatherCorners<Corner>(
        GetAdjacentMeshCodes5x(code), [this](const std::string& corner) { return QueryCorner(corner); });
    // Stored only after all corners were gathered: an exception leaves the previous cell in place,
    // and the next call for this code tries again.
    return lastCell_.Store(LastCell{std::string(code), std::move(result)}).Corrections;
  } catch (const std::exception& e) {
    support::Log::Debug(std::string("4隅の補正値取得エラー: ") + e.what());
    return std::nullopt;
  }
}

std::tuple<double, double, double> CurrentEpochCorrectionCore::GetCorrectionValues(
    double latitude, double longitude) {
  if (!IsLoaded()) return {0.0, 0.0, 0.0};
  const std::string code = LatLonToMeshCode5x(latitude, longitude);
  const auto corners = GetFourCornerCorrections(code);
  if (!corners) return {0.0, 0.0, 0.0};
  // fy comes before fx both here and in Bilinear; both are doubles, so a swap would compile and
  // mix the two axes.
  const auto [fy, fx] = GetRelativePosition5x(code, latitude, longitude);
  const FourCornerCorrections& c = *corners;
  using CornerInterpolation::Bilinear;
  const double dB =
      Bilinear(c.SouthWest.DbSec, c.SouthEast.DbSec, c.NorthWest.DbSec, c.NorthEast.DbSec, fy, fx);
  const double dL =
      Bilinear(c.SouthWest.DlSec, c.SouthEast.DlSec, c.NorthWest.DlSec, c.NorthEast.DlSec, fy, fx);
  const double dH =
      Bilinear(c.SouthWest.DhM, c.SouthEast.DhM, c.NorthWest.DhM, c.NorthEast.DhM, fy, fx);
  // Seconds of arc become degrees, for example 0.36″ gives 0.0001°; dH is already in metres.
  return {dB / 3600, dL / 3600, dH};
}

EnginePoint CurrentEpochCorrectionCore::KonkiToGenkiWithCorrection(double latitude,
                                                                   double longitude, double height,
                                                                   double geoid) {
  if (!IsLoaded()) throw std::logic_error(kNotInitialized);
  const auto [dB, dL, dH] = GetCorrectionValues(latitude, longitude);
  // Subtracting from the marker would turn it into an ordinary number: with dH = 0.05, -9999 would
  // become -9999.05 and no longer count as absent.
  const double h = height == EnginePoint::kNoHeight ? EnginePoint::kNoHeight : height - dH;
  return EnginePoint{latitude - dB, longitude - dL, h, geoid};
}

EnginePoint CurrentEpochCorrectionCore::GenkiToKonkiWithCorrection(double latitude,
                                                                   double longitude, double height,
                                                                   double geoid) {
  if (!IsLoaded()) throw std::logic_error(kNotInitialized);
  using CoordinateConverter::CornerStepRecorder;
  // These steps record no corners; the record is still cut back per pass so
  // that the iteration keeps the same shape as the other reverse steps.
  const std::int32_t mark = CornerStepRecorder::Mark();
  double x = latitude;
  double y = longitude;
  double h = height;
  // With a constant latitude shift of 0.0001° and 35° given, pass one leads back to 34.9999 and
  // moves x to 35.0001; pass two leads back to 35, finds no error and stops.
  for (int pass = 0; pass < 6; ++pass) {
    CornerStepRecorder::Truncate(mark);
    const EnginePoint back = KonkiToGenkiWithCorrection(x, y, h, geoid);
    const double eLat = latitude - back.Latitude;
    const double eLon = longitude - back.Longitude;
    // An absent height comes back as the same marker, so eH is 0: h stays absent and does not hold
    // up the stop test.
    const double eH = height - back.Height;
    // The step is added before the test, so the answer includes the last correction even when the
    // loop ends on it.
    x += eLat;
    y += eLon;
    h += eH;
    if (std::fabs(eLat) * 3600 < 0.001 && std::fabs(eLon) * 3600 < 0.001 && std::fabs(eH) < 0.001)
      break;
  }
  return EnginePoint{x, y, h, geoid};
}

}  // namespace engine
