/*
 * Keeps the corner counts in one thread-local optional list whose presence is itself the recording
 * flag, so Add and Truncate do nothing outside a Start and Stop pair.
 */
#include "engine/CornerStepRecorder.h"

#include <optional>
#include <utility>

namespace engine::CoordinateConverter {
namespace {

thread_local std::optional<std::vector<std::int32_t>> tlsSteps;

}  // namespace

void CornerStepRecorder::Start() { tlsSteps.emplace(); }

std::int32_t CornerStepRecorder::Mark() {
  return tlsSteps ? static_cast<std::int32_t>(tlsSteps->size()) : 0;
}

void CornerStepRecorder::Truncate(std::int32_t n) {
  if (tlsSteps && n >= 0 && static_cast<std::size_t>(n) < tlsSteps->size()) {
    tlsSteps->resize(static_cast<std::size_t>(n));
  }
}

void CornerStepRecorder::Add(std::int32_t cornerCount) {
  if (tlsSteps) tlsSteps->push_back(cornerCount);
}

std::vector<std::int32_t> CornerStepRecorder::Stop() {
  std::vector<std::int32_t> out;
  if (tlsSteps) out = std::move(*tlsSteps);
  // Moving the vector out leaves the optional engaged; without this reset, IsRecording would stay
  // true and Add would keep appending.
  tlsSteps.reset();
  return out;
}

bool CornerStepRecorder::IsRecording() { return tlsSteps.has_value(); }

}  // namespace engine::CoordinateConverter
