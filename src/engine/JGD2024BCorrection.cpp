/*
 * Moves points between JGD2024 and jgd2024b through one process-wide manager. InitializeDatabase
 * must have loaded the data before either conversion is called, because both throw otherwise. Each
 * direction then passes the manager, the 2024 geoid model and the point to the shared correction
 * routines.
 */
#include "engine/JGD2024BCorrection.h"

#include <stdexcept>

#include "engine/CorrectionInverse.h"

namespace engine {

std::pair<double, double> JGD2024BCorrection::Jgd2024BManager::GetTotalCorrection(
    double latitude, double longitude) {
  return CumulativeCorrection(*this, years_, latitude, longitude);
}

std::vector<std::int32_t> JGD2024BCorrection::Jgd2024BManager::GetYearNosForMesh(
    std::string_view code) {
  return years_.Get(*this, code).YearNos;
}

// Both conversions and InitializeDatabase reach the same object here, so one successful load
// serves all threads.
JGD2024BCorrection::Jgd2024BManager& JGD2024BCorrection::Manager() {
  // Never destroyed: worker threads may still convert while the program exits.
  static Jgd2024BManager* manager = new Jgd2024BManager;
  return *manager;
}

bool JGD2024BCorrection::InitializeDatabase() { return Manager().Initialize(); }

EnginePoint JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection(double latitude, double longitude,
                                                                double height, double geoid) {
  Jgd2024BManager& manager = Manager();
  // A missing data set stops the conversion, whereas the JGD2011 step returns its input; callers
  // must be ready for the exception.
  if (!manager.IsLoaded()) throw std::logic_error("Uninitialized");
  return ForwardCorrection(manager, GeoidModel::Geoid2024,
                           EnginePoint{latitude, longitude, height, geoid});
}

EnginePoint JGD2024BCorrection::JGD2024BToJGD2024WithCorrection(double latitude, double longitude,
                                                                double height, double geoid) {
  Jgd2024BManager& manager = Manager();
  if (!manager.IsLoaded()) throw std::logic_error("Uninitialized");
  return ConvertInverse(manager, GeoidModel::Geoid2024,
                        EnginePoint{latitude, longitude, height, geoid});
}

}  // namespace engine
