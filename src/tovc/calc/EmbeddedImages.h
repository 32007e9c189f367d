#pragma once
// The heat-map images as the build's generated source holds them: plain byte
// arrays, so that source needs no library header and compiles in a moment.

#include <cstddef>

namespace tovc {

struct EmbeddedImage {
  const char* Name;  // "heatmaps/" + QuakeEvent::HeatmapName
  const unsigned char* Bytes;
  std::size_t Size;
};

// kEmbeddedImageCount images, then an entry of nulls.
extern const EmbeddedImage kEmbeddedImages[];
extern const std::size_t kEmbeddedImageCount;

}  // namespace tovc
