/*
 * Swaps the readers in GeoFileIO's registry for scripted ones and builds small feature sets for
 * them to return. Each Use wraps its reader in a lambda that counts the read and notes the axis
 * option, registers that, and saves what RegisterExternal returned so that the destructor can
 * restore it.
 */
#include "FakeReaders.h"

#include "geodata/FormatSettings.h"

namespace session::testing {

FakeReaders::~FakeReaders() {
  // Newest first: with one format registered twice, the later entry saved is the earlier fake, so
  // the oldest entry must be put back last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    formats::GeoFileIO::Restore(it->first, it->second);
}

void FakeReaders::Use(geodata::GeoFileFormat format, geodata::GeoFeatureSet set) {
  Use(format, [set = std::move(set)](support::BytesView) { return set; });
}

void FakeReaders::Use(geodata::GeoFileFormat format, formats::GeoFileIO::Reader reader) {
  // Copies of the shared pointers let the lambda count without holding this.
  auto reads = reads_;
  auto lastDxf = lastDxf_;
  auto counted = [reader = std::move(reader), reads, lastDxf](support::BytesView bytes) {
    ++*reads;
    lastDxf->store(geodata::FormatSettings::DxfXAxisNorth);
    return reader(bytes);
  };
  saved_.emplace_back(format, formats::GeoFileIO::RegisterExternal(format, std::move(counted)));
}

geodata::GeoFeatureSet PointSet(int count) {
  geodata::GeoFeatureSet set;
  for (int i = 1; i <= count; ++i) {
    geodata::GeoPointRecord p;
    p.Name = "P" + std::to_string(i);
    p.Lat = 35 + i / 1000.0;
    p.Lon = 139 + i / 1000.0;
    geodata::GeoFeatureRecord feature(geodata::Geometry<geodata::GeoPointRecord>::Point(p), p.Name);
    set.Features.push_back(std::move(feature));
  }
  set.Summary = "点 " + std::to_string(count);
  return set;
}

geodata::GeoFeatureRecord LineFeature(const std::string& name, int vertices) {
  std::vector<geodata::GeoPointRecord> points;
  for (int i = 0; i < vertices; ++i) {
    geodata::GeoPointRecord p;
    p.Lat = 35.0;
    p.Lon = 139 + i / 1000.0;
    points.push_back(std::move(p));
  }
  return geodata::GeoFeatureRecord(
      geodata::Geometry<geodata::GeoPointRecord>::Line(std::move(points)), name);
}

}  // namespace session::testing
