/*
 * Derives names, messages, length and direction from the event, hole, shift and gap records, using
 * their members alone; a gap's message also draws on the event and label of its hole.
 */
#include "engine/QuakeEvent.h"

#include <cmath>
#include <numbers>

namespace engine {

std::string QuakeEvent::HeatmapName() const {
  return "datum_" + Dataset + "_yn" + std::to_string(YearNo) + ".png";
}

std::string QuakeEvent::Kind() const {
  if (Dataset == "jgd2011") return "JGD2011 の地震時補正（PatchJGD・JGD2000→JGD2011）";
  return "jgd2024b の地震時補正（JGD2024 以後の地震）";
}

std::string QuakeHole::Label() const {
  return Reason ? *Reason : std::string("補正パラメータが作られていない区域。理由は未確認");
}

double QuakeShift::Horizontal() const { return std::sqrt(North * North + East * East); }

double QuakeShift::Azimuth() const {
  if (Horizontal() == 0) return 0;
  // With East as the first argument the angle starts at north and grows clockwise. North 0 and
  // East -1 give -90, which the added 360 turns into 270.
  return std::fmod(std::atan2(East, North) * 180.0 / std::numbers::pi + 360.0, 360.0);
}

std::string QuakeGap::Message() const {
  const QuakeEvent& e = Hole.Event;
  const std::string head = "「" + e.Name + "」（" + e.Period + "・" + e.Id + "）の補正は";
  if (Excluded) {
    return head + "入っていません（補正の対象外の区域: " + Hole.Label() +
           "）。補正量 0 "
           "ではなく、補正パラメータが無いため計算できません。地震後の座標は、改定された基準点から"
           "の測量で求めます";
  }
  return head + "参考値です（4 隅のうち " + std::to_string(HoleCorners) +
         " 隅が補正の対象外の区域: " + Hole.Label() + "。その隅を 0 として補間）";
}

}  // namespace engine
