#pragma once
// Peak resident memory of this process, for benchmarks that show memory use.
// Linux keeps a high-water mark (VmHWM) that writing "5" to clear_refs resets.

#include <fstream>
#include <string>

namespace support::bench {

inline double StatusMiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;  // kB
  }
  return -1;
}

inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double PeakMiB() { return StatusMiB("VmHWM:"); }
inline double CurrentMiB() { return StatusMiB("VmRSS:"); }

}  // namespace support::bench
