#pragma once
// A manager of its own over the provider's "TKY2JGD.db", apart from the
// program's TokyoJGDCorrection: one layer, no events, logging as
// "TestManager".

#include "engine/BaseCorrectionManager.h"

namespace enginetest {

inline constexpr engine::MeshStepConfig kTestTokyoStep{
    .DataSetName = "TKY2JGD.db",
    .ClassName = "TestManager",
    .Geoid = engine::GeoidModel::Geoid2011,
    .Layered = false,
    .Unloaded = engine::WhenUnloaded::Raise,
};

struct TestRow : engine::ICorrectionModel {};

class TestManager final : public engine::BaseCorrectionManager<TestRow> {
 public:
  TestManager() : BaseCorrectionManager(kTestTokyoStep) {}
};

}  // namespace enginetest
