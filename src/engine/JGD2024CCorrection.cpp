/*
 * Binds the one shared semi-dynamic helper to its grid file and its label.
 */
#include "engine/JGD2024CCorrection.h"

namespace engine {

JGD2024CCorrection::Helper& JGD2024CCorrection::Instance() {
  static Helper* helper = new Helper("SemiDyna2026.db", "jgd2024c");
  return *helper;
}

bool JGD2024CCorrection::InitializeDatabase() { return Instance().InitializeDatabase(); }

}  // namespace engine
