/*
 * Moves points between JGD2000 and JGD2011 through one process-wide manager. InitializeDatabase
 * has to succeed first for a shift to be applied; until then both directions hand the point back
 * unchanged and raise nothing. Once loaded, each direction passes the manager, the 2011 geoid
 * model and the point to the shared correction routines.
 */
#include "engine/JGD2011Correction.h"

#include <stdexcept>

#include "engine/CorrectionInverse.h"

namespace engine {

std::pair<double, double> JGD2011Correction::Jgd2011Manager::GetTotalCorrection(double latitude,
                                                                                double longitude) {
  return CumulativeCorrection(*this, years_, latitude, longitude);
}

std::vector<std::int32_t> JGD2011Correction::Jgd2011Manager::GetYearNosForMesh(
    std::string_view code) {
  return years_.Get(*this, code).YearNos;
}

// The local static is constructed once, even when several threads make the first call together.
JGD2011Correction::Jgd2011Manager& JGD2011Correction::Manager() {
  // Never destroyed: worker threads may still convert while the program exits.
  static Jgd2011Manager* manager = new Jgd2011Manager;
  return *manager;
}

bool JGD2011Correction::InitializeDatabase() { return Manager().Initialize(); }

EnginePoint JGD2011Correction::JGD2000ToJGD2011WithCorrection(double latitude, double longitude,
                                                              double height, double geoid) {
  Jgd2011Manager& manager = Manager();
  // The result looks the same as a zero shift, so a caller that must know the difference has to
  // check the load itself.
  if (!manager.IsLoaded()) return EnginePoint{latitude, longitude, height, geoid};
  return ForwardCorrection(manager, GeoidModel::Geoid2011,
                           EnginePoint{latitude, longitude, height, geoid});
}

EnginePoint JGD2011Correction::JGD2011ToJGD2000WithCorrection(double latitude, double longitude,
                                                              double height, double geoid) {
  Jgd2011Manager& manager = Manager();
  if (!manager.IsLoaded()) return EnginePoint{latitude, longitude, height, geoid};
  return ConvertInverse(manager, GeoidModel::Geoid2011,
                        EnginePoint{latitude, longitude, height, geoid});
}

}  // namespace engine
