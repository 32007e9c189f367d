#pragma once
// The point report: one geographic position turned into a short plain-text
// account of its JGD2011 position, plane rectangular and UTM zones, geoid
// heights, the earthquake corrections that move it or leave it out, and how
// far the current-epoch datums lie from JGD2024 there.

#include <string>
#include <vector>

#include "engine/QuakeEvent.h"
#include "engine/SpotSummary.h"
#include "geodata/Datum.h"

namespace engine {

class SpotReport {
 public:
  // The report of (latitude, longitude) given in the datum. Either the whole
  // report or an error: failures of the data sets, the earthquake lookup and
  // the pack reach the caller.
  static SpotSummary Build(geodata::Datum datum, double latitude, double longitude);

  // The head line, then each shift and each excluded area indented by two
  // blanks.
  static std::vector<std::string> QuakeLines(const std::vector<QuakeShift>& shifts,
                                             const std::vector<QuakeHole>& holes);
  // One line without indentation.
  static std::string Shift(const QuakeShift& shift);
  static std::string Excluded(const QuakeHole& hole);

  // Fixed-point text with exactly that many decimals (half away from zero;
  // a negative value keeps its "-" also when it rounds to zero).
  static std::string F(int decimals, double value);
  // F(4, value) + " m" for a valid geoid height, otherwise "範囲外".
  static std::string G(double value);
};

}  // namespace engine
