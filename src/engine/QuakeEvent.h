#pragma once
// The earthquake-correction events of the PatchJGD data sets and what the
// lookup says about them at a point: an event's shift, the excluded area that
// leaves a point without a correction, and the gap a conversion passes.

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

struct QuakeEvent {
  std::string Id;       // "jgd2011:7": data set key, ":" and event number
  std::string Dataset;  // "jgd2011" or "jgd2024b"
  std::int32_t YearNo = 0;
  std::string Name;
  std::string ShortLabel;
  std::string Period;  // empty when the catalogue has none
  std::optional<std::string> Date;
  bool IsEarthquake = true;  // false for a re-survey ("改測")
  std::optional<std::string> Note;
  std::int32_t Records = 0;

  // "datum_" + Dataset + "_yn" + YearNo + ".png".
  std::string HeatmapName() const;
  std::string Kind() const;

  friend bool operator==(const QuakeEvent&, const QuakeEvent&) = default;
};

struct QuakeHole {
  QuakeEvent Event;
  std::optional<std::string> Reason;
  std::optional<std::string> Source;
  std::int32_t Meshes = 0;  // mesh codes of the area

  // Reason, or "補正パラメータが作られていない区域。理由は未確認" without one.
  std::string Label() const;

  friend bool operator==(const QuakeHole&, const QuakeHole&) = default;
};

struct QuakeShift {
  QuakeEvent Event;
  double DLatSec = 0;
  double DLonSec = 0;
  double North = 0;          // metres
  double East = 0;           // metres
  std::int32_t Corners = 0;  // corners of the cell with a non-zero shift
  std::optional<QuakeHole> Hole;
  std::int32_t HoleCorners = 0;  // corners of the cell in an excluded area

  // Metres.
  double Horizontal() const;
  // Degrees clockwise from north in [0, 360); 0 without a shift.
  double Azimuth() const;

  friend bool operator==(const QuakeShift&, const QuakeShift&) = default;
};

struct QuakeGap {
  QuakeHole Hole;
  std::int32_t HoleCorners = 0;
  // True: the point lies wholly outside the event's correction; false: only
  // some corners of its cell do.
  bool Excluded = false;

  // The note shown with a converted point.
  std::string Message() const;

  friend bool operator==(const QuakeGap&, const QuakeGap&) = default;
};

}  // namespace engine
