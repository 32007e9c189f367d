/*
 * Indexes the compiled-in image array by name once, on the first call, and returns the same map
 * afterwards; the count bound keeps the closing null entry out.
 */
#include "tovc/calc/EmbeddedHeatmaps.h"

#include "tovc/calc/EmbeddedImages.h"

namespace tovc {

const std::map<std::string, support::BytesView, std::less<>>& EmbeddedHeatmaps() {
  static const std::map<std::string, support::BytesView, std::less<>> table = [] {
    std::map<std::string, support::BytesView, std::less<>> images;
    for (std::size_t i = 0; i < kEmbeddedImageCount; ++i) {
      images.emplace(kEmbeddedImages[i].Name, support::BytesView(kEmbeddedImages[i].Bytes, kEmbeddedImages[i].Size));
    }
    return images;
  }();
  return table;
}

}  // namespace tovc
