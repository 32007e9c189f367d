#pragma once
// Pieces of the full-size synthetic packs that benchmarks write in-process:
// a run of valid third-level mesh codes and a one-column grid of given size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PackWriter.h"

namespace bench_pack {

inline std::vector<std::int32_t> MeshCodes(std::size_t count) {
  std::vector<std::int32_t> codes;
  codes.reserve(count);
  for (int pp = 30; pp < 70 && codes.size() < count; ++pp) {
    for (int uu = 22; uu < 54 && codes.size() < count; ++uu) {
      for (int qv = 0; qv < 64 && codes.size() < count; ++qv) {
        for (int rw = 0; rw < 100 && codes.size() < count; ++rw) {
          codes.push_back(pp * 1000000 + uu * 10000 + (qv / 8) * 1000 + (qv % 8) * 100 + rw);
        }
      }
    }
  }
  return codes;
}

// Values base .. base + 19.9999 m (scale 10000), spread over the nodes.
inline packtool::SectionInput Grid(const char* name, std::int32_t rows, std::int32_t cols,
                                   std::int32_t base = 300000) {
  packtool::SectionInput s;
  s.Name = name;
  s.Kind = packdata::PackSectionKind::Grid;
  s.Scale = 10000;
  s.Columns = {"geoidHeight"};
  s.ColumnCount = 1;
  s.Layers = 1;
  std::vector<std::int32_t> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = base + static_cast<std::int32_t>((i * 7919) % 200000);
  s.Records = static_cast<std::int64_t>(values.size());
  s.Body = packtool::EncodeGridBody(0, rows - 1, 0, cols - 1, 10000, values);
  return s;
}

}  // namespace bench_pack
