#pragma once
// Per-thread record of how many of the four corners had data in each corner
// interpolation; the correction quality of a conversion is computed from it.
// Recording on one thread never sees the steps of another.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::CoordinateConverter {

class CornerStepRecorder {
 public:
  // Installs a new empty list on this thread (dropping one in progress).
  static void Start();
  // Number of entries; 0 when this thread is not recording.
  static std::int32_t Mark();
  // Removes the entries from index n on, when recording and n is below the count.
  static void Truncate(std::int32_t n);
  // Appends the count when recording.
  static void Add(std::int32_t cornerCount);
  // The list (empty when not recording); ends recording on this thread.
  static std::vector<std::int32_t> Stop();
  static bool IsRecording();

  // Starts recording for its lifetime and always stops it, also when the
  // measured work throws.
  class Scope {
   public:
    Scope() { Start(); }
    ~Scope() {
      if (!stopped_) (void)CornerStepRecorder::Stop();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // The entries recorded; recording ends.
    std::vector<std::int32_t> Stop() {
      stopped_ = true;
      return CornerStepRecorder::Stop();
    }

   private:
    bool stopped_ = false;
  };
};

}  // namespace engine::CoordinateConverter
