#pragma once
// The summary text every reader gives its feature set: the geometry counts
// ("点 3・線 1") followed, when the reader has notes, by the notes joined
// with "・" in full-width parentheses.

#include <string>
#include <vector>

#include "geodata/GeoFeature.h"

namespace formats {

inline std::string ReaderSummary(const geodata::GeoFeatureSet& set, const std::vector<std::string>& notes) {
  std::string text = set.GeometrySummary();
  if (notes.empty()) return text;
  text += "（";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i > 0) text += "・";
    text += notes[i];
  }
  text += "）";
  return text;
}

}  // namespace formats
