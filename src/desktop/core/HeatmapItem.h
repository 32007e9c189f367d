#pragma once
// One heat map of the information screen's catalogue: its heading, the file
// name of its image among the program's resources, its description and the
// address of an article that explains it (empty for none).

#include <string>

namespace desktop {

struct HeatmapItem {
  std::string Title;
  std::string ImageName;  // "datum_jgd2011_yn0.png"
  std::string Description;
  std::string ArticleUrl;

  bool operator==(const HeatmapItem&) const = default;
};

}  // namespace desktop
