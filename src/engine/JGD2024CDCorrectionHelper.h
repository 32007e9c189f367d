#pragma once
// The semi-dynamic correction ("jgd2024c") and POS2JGD ("jgd2024d") move a
// JGD2024 position between the reference epoch of the datum (genki) and the
// current epoch of a survey (konki), in latitude, longitude and ellipsoidal
// height, by GSI's correction parameters for each: a grid of (dB″, dL″,
// dH m) at the corners of coarse cells of five third-level cells each way
// (2.5′ × 3.75′), interpolated bilinearly from the four corners of the
// point's cell like every mesh grid (CornerInterpolation.h). Current to
// reference epoch subtracts the shift at the given position. Reference to
// current epoch solves for the position whose shift leads back to the given
// one by plain fixed-point passes, at most six; it stops after the pass
// whose step is below 0.001″ in latitude and longitude (about 3 cm) and
// 0.001 m in height, and after six passes the last estimate is the answer
// without an error. Positions outside the grid find no shift and stay.
// None of these steps counts towards the correction quality.

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "engine/EnginePoint.h"
#include "engine/MeshCodeUtility.h"
#include "engine/MeshCorrection.h"
#include "engine/PackDataSet.h"
#include "engine/ThreadLastCell.h"

namespace engine {

// A parameter row of the semi-dynamic and POS2JGD grids.
struct ICorrectionParameter {
  std::string MeshCode;
  double DbSec = 0;  // latitude shift, seconds of arc
  double DlSec = 0;  // longitude shift, seconds of arc
  double DhM = 0;    // ellipsoidal height shift, metres
  friend bool operator==(const ICorrectionParameter&, const ICorrectionParameter&) = default;
};

namespace testing {
// Returns the semi-dynamic helper to unloaded, forgets every thread's last
// cell of it and empties the POS2JGD version map. The programs never call it.
void ResetCurrentEpochCorrectionsForTests();
}  // namespace testing

// Everything of a helper that does not depend on its row type.
class CurrentEpochCorrectionCore {
 public:
  // The shift at one corner, copied from its parameter row.
  struct Corner {
    double DbSec = 0;
    double DlSec = 0;
    double DhM = 0;
    friend bool operator==(const Corner&, const Corner&) = default;
  };

  // South-west (the cell's code), south-east, north-west, north-east.
  using FourCornerCorrections = FourCorners<Corner>;

  // The last cell looked up and what it held (none: no corner had data).
  struct LastCell {
    std::string MeshCode;
    std::optional<FourCornerCorrections> Corrections;
    friend bool operator==(const LastCell&, const LastCell&) = default;
  };

  static constexpr char kNotInitialized[] = "データベースが初期化されていません。";

  CurrentEpochCorrectionCore(std::string dbFileName, std::string label);
  CurrentEpochCorrectionCore(const CurrentEpochCorrectionCore&) = delete;
  CurrentEpochCorrectionCore& operator=(const CurrentEpochCorrectionCore&) = delete;
  virtual ~CurrentEpochCorrectionCore();

  const std::string& DbFileName() const { return dataSet_.Name(); }
  const std::string& Label() const { return label_; }

  // True when loaded: at once, or from the data provider. Otherwise the
  // per-file path, which can never load a grid in this system and only logs
  // why; false, and the helper stays unloaded. Never raises.
  bool InitializeDatabase() { return dataSet_.Initialize(); }

  // Loads the provider's data set of DbFileName; false when it has none.
  // Failures of the provider propagate.
  bool TryInitializeFromProvider() { return dataSet_.TryLoadFromProvider(); }

  bool IsLoaded() const { return dataSet_.IsLoaded(); }

  // Current epoch to reference epoch: (φ − dB, λ − dL, H − dH, N) with the
  // shifts at (φ, λ); an absent H (-9999) stays absent. Raises
  // std::logic_error when not loaded.
  EnginePoint KonkiToGenkiWithCorrection(double latitude, double longitude, double height,
                                         double geoid);

  // Reference epoch to current epoch: the point whose KonkiToGenki is the
  // given one, by at most six fixed-point passes (0.001″ and 0.001 m); the
  // last estimate without an error when they do not meet the tolerance.
  // Raises std::logic_error when not loaded.
  EnginePoint GenkiToKonkiWithCorrection(double latitude, double longitude, double height,
                                         double geoid);

  // (dB, dL) in degrees and dH in metres at the position; (0, 0, 0) when not
  // loaded or when no corner of its cell has data.
  std::tuple<double, double, double> GetCorrectionValues(double latitude, double longitude);

  // The corners of the coarse cell `code`, none when not loaded or when no
  // corner has data. A corner without data counts as zero shifts.
  std::optional<FourCornerCorrections> GetFourCornerCorrections(std::string_view code);

  // This thread's last cell of this helper, none before its first look-up.
  std::optional<LastCell> LastCellOfThisThread() const;

  static std::string LatLonToMeshCode5x(double latitude, double longitude) {
    return MeshCodeUtility::LatLonToMeshCode5x(latitude, longitude);
  }
  static std::pair<double, double> MeshCodeToLatLon5x(std::string_view code) {
    return MeshCodeUtility::MeshCodeToLatLon5x(code);
  }
  static std::array<std::string, 4> GetAdjacentMeshCodes5x(std::string_view code) {
    return MeshCodeUtility::GetAdjacentMeshCodes5x(code);
  }
  static std::pair<double, double> GetRelativePosition5x(std::string_view code, double latitude,
                                                         double longitude) {
    return MeshCodeUtility::GetRelativePosition5x(code, latitude, longitude);
  }

 protected:
  // The corner values at one code; none when not loaded or without a value.
  std::optional<Corner> QueryCorner(std::string_view code) const;

 private:
  friend void testing::ResetCurrentEpochCorrectionsForTests();
  void ResetForTests();

  const std::string label_;
  PackDataSet<PackedDataSource::MeshSource> dataSet_;
  ThreadLastCell<LastCell> lastCell_;
};

template <class TParam>
requires std::derived_from<TParam, ICorrectionParameter> && std::default_initializable<TParam>
class JGD2024CDCorrectionHelper final : public CurrentEpochCorrectionCore {
 public:
  using CurrentEpochCorrectionCore::CurrentEpochCorrectionCore;

  // The row at one code: the data set's values without an event number;
  // none when not loaded or without a value there.
  std::optional<TParam> Query(std::string_view code) const {
    const auto corner = QueryCorner(code);
    if (!corner) return std::nullopt;
    TParam row;
    row.MeshCode = std::string(code);
    row.DbSec = corner->DbSec;
    row.DlSec = corner->DlSec;
    row.DhM = corner->DhM;
    return row;
  }
};

}  // namespace engine
