#pragma once
// Layering fixture: the model may not reach up into the engine.
#include "support/Bytes.h"
  #  include "engine/EngineService.h"
#include <vector>
