// The system's own WKT read by GDAL (an independent reader) must describe the
// same projection as the EPSG definition of the reference.

#include "geodata/CrsWkt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

using geodata::CoordRef;
using geodata::CrsWkt;
using geodata::Datum;
using geodata::Zone;

namespace {

bool HaveGdal() { return std::system("gdalsrsinfo --version >/dev/null 2>&1") == 0; }

std::string Run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  return out;
}

// The PROJ.4 form, without its datum shift (GDAL leaves the shift out of some
// EPSG definitions) and without blank lines.
std::string Proj4(const std::string& source) {
  std::string out;
  std::string text = Run("gdalsrsinfo -o proj4 " + source + " 2>/dev/null");
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(" \n", pos);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(pos, end - pos);
    if (!token.empty() && !token.starts_with("+towgs84=")) out += token + " ";
    pos = end + 1;
  }
  return out;
}

TEST(CrsWktGdalTest, OwnWktMatchesTheEpsgDefinition) {
  if (!HaveGdal()) GTEST_SKIP() << "gdalsrsinfo not installed";
  std::vector<CoordRef> refs{CoordRef{Datum::Jgd2011}, CoordRef{Datum::Tokyo}, CoordRef{Datum::Jgd2000, Zone::Utm(53)},
                             CoordRef{Datum::Tokyo, Zone::Jp(9)}, CoordRef{Datum::Jgd2000, Zone::Jp(14)}};
  // Zones whose origin longitudes carry minutes, and the ends of the ranges.
  for (int n : {1, 3, 5, 7, 10, 19}) refs.push_back(CoordRef{Datum::Jgd2011, Zone::Jp(n)});
  for (int n : {51, 56}) refs.push_back(CoordRef{Datum::Wgs84, Zone::Utm(n)});

  auto dir = std::filesystem::temp_directory_path() / ("crs_wkt_gdal_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const CoordRef& r : refs) {
    SCOPED_TRACE(r.Id());
    auto code = CrsWkt::Epsg(r);
    ASSERT_TRUE(code);
    auto file = dir / "ref.prj";
    std::ofstream(file) << CrsWkt::Wkt(r).value();
    std::string ours = Proj4(file.string());
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, Proj4("EPSG:" + std::to_string(*code)));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
