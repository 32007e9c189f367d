#pragma once

#include <cstdint>

#include "SampleInputs.h"

namespace samplegen {

// A third-level mesh cell by its row and column counted from latitude 0 and
// longitude 100 (30″ by 45″ steps), so every corner is exact in integers.
struct MeshIndex {
  std::int32_t Row = 0;
  std::int32_t Column = 0;

  std::int32_t Code() const;  // ppuuqvrw
  double Latitude() const { return Row / 120.0; }
  double Longitude() const { return 100.0 + Column / 80.0; }
  static MeshIndex Of(std::int32_t code);
};

// TKY2JGD shift (seconds of arc) at a Tokyo-datum position: Bessel at height
// 0 to earth-centred coordinates, the translation (-146.414, +507.337,
// +680.507) m, back to latitude and longitude on GRS80.
void TokyoShift(double latitude, double longitude, double& dLatSec, double& dLonSec);

// Shift (seconds of arc) of a sample event at a position: `AmplitudeM` in
// the direction `AzimuthDeg`, falling off as exp(-(d / (radius / 2))²).
void EventShift(const SampleEvent& e, double latitude, double longitude, double& dLatSec, double& dLonSec);

// Distance (km) from the event's centre on a local flat approximation.
double EventDistanceKm(const SampleEvent& e, double latitude, double longitude);

// Smooth current-epoch field: version 0 is SemiDyna, 1 to 5 the POS2JGD
// versions from the oldest. |dB|, |dL| <= 0.05″, |dH| <= 0.1 m.
void CurrentEpochShift(int version, double latitude, double longitude, double& dB, double& dL, double& dH);

}  // namespace samplegen
