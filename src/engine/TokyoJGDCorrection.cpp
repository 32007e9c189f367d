/*
 * Converts single points between the Tokyo datum and JGD2000 through one grid manager shared by
 * the whole process. InitializeDatabase has to succeed before a forward conversion; points then go
 * with that manager to ForwardCorrection, or to ConvertInverse for the way back. Both directions
 * name the 2011 geoid.
 */
#include "engine/TokyoJGDCorrection.h"

#include <stdexcept>

#include "engine/CorrectionInverse.h"

namespace engine {

std::pair<double, double> TokyoJGDCorrection::TokyoManager::GetTotalCorrection(double latitude,
                                                                               double longitude) {
  return CalculateBilinearCorrection(std::nullopt, latitude, longitude);
}

TokyoJGDCorrection::TokyoManager& TokyoJGDCorrection::Manager() {
  // Never destroyed: worker threads may still convert while the program exits.
  static TokyoManager* manager = new TokyoManager;
  return *manager;
}

bool TokyoJGDCorrection::InitializeDatabase() { return Manager().Initialize(); }

// Throws std::logic_error until the manager reports its grid loaded; nothing is loaded on demand
// here.
EnginePoint TokyoJGDCorrection::TokyoToJGD2000(double latitude, double longitude, double height,
                                               double geoid) {
  TokyoManager& manager = Manager();
  if (!manager.IsLoaded()) throw std::logic_error("Uninitialized");
  return ForwardCorrection(manager, GeoidModel::Geoid2011,
                           EnginePoint{latitude, longitude, height, geoid});
}

EnginePoint TokyoJGDCorrection::JGD2000ToTokyo(double latitude, double longitude, double height,
                                               double geoid) {
  return ConvertInverse(Manager(), GeoidModel::Geoid2011,
                        EnginePoint{latitude, longitude, height, geoid});
}

}  // namespace engine
