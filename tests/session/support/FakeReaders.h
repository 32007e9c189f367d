#pragma once
// Stand-in readers for formats whose real readers arrive later (GeoJSON,
// GeoFeatureSet, DXF, SIMA, ...), registered through GeoFileIO for the life of
// one object and put back when it ends, so every test leaves the registry as
// it found it. Each reader records how often it ran and the DXF axis option
// it saw on its thread.

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/GeoFileIO.h"
#include "geodata/CoordRef.h"
#include "geodata/GeoFeature.h"
#include "geodata/GeoFileFormat.h"

namespace session::testing {

class FakeReaders {
 public:
  FakeReaders() = default;
  ~FakeReaders();
  FakeReaders(const FakeReaders&) = delete;
  FakeReaders& operator=(const FakeReaders&) = delete;

  // The format reads as a copy of the set, whatever the bytes.
  void Use(geodata::GeoFileFormat format, geodata::GeoFeatureSet set);
  // The format reads through the function.
  void Use(geodata::GeoFileFormat format, formats::GeoFileIO::Reader reader);

  int ReadCount() const { return reads_->load(); }
  // FormatSettings::DxfXAxisNorth as the last reader saw it.
  bool LastDxfXAxisNorth() const { return lastDxf_->load(); }

 private:
  std::vector<std::pair<geodata::GeoFileFormat, formats::GeoFileIO::Entry>> saved_;
  std::shared_ptr<std::atomic<int>> reads_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> lastDxf_ = std::make_shared<std::atomic<bool>>(false);
};

// Point features named P1, P2, ... at (lat, lon) = (35 + i/1000, 139 + i/1000).
geodata::GeoFeatureSet PointSet(int count);
// A line feature of the given vertices along the equator of the rule above.
geodata::GeoFeatureRecord LineFeature(const std::string& name, int vertices);

}  // namespace session::testing
