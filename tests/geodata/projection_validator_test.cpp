// Cross-check of the projections against PROJ's cs2cs, an independent
// implementation (exact transverse Mercator). The plane series is truncated,
// so within about 130 km of an origin the two agree to a millimetre; UTM uses
// the same order of series and agrees to a micrometre. Skipped when cs2cs is
// not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geodata/GaussKrugerProjection.h"
#include "geodata/UtmProjection.h"

namespace geodata {
namespace {

bool HaveCs2cs() { return std::system("command -v cs2cs >/dev/null 2>&1") == 0; }

// Runs cs2cs from geographic (lon lat) to the given projection for every
// point and returns (easting, northing) pairs.
std::vector<PlanePoint> RunCs2cs(const std::string& ellps, const std::string& target,
                                 const std::vector<GeodeticPoint>& points) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string input = (dir / ("tovc_cs2cs_" + std::to_string(::getpid()) + ".txt")).string();
  {
    std::ofstream out(input);
    out.precision(17);
    for (const auto& p : points) out << p.Longitude << ' ' << p.Latitude << '\n';
  }
  const std::string command = "cs2cs -f %.9f +proj=longlat +ellps=" + ellps + " +to " + target +
                              " +ellps=" + ellps + " < " + input;
  std::vector<PlanePoint> result;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::istringstream in(line);
      double e = 0, n = 0;
      in >> e >> n;
      result.push_back({n, e});
    }
    ::pclose(pipe);
  }
  std::filesystem::remove(input);
  return result;
}

std::vector<GeodeticPoint> Around(const GeodeticPoint& centre) {
  std::vector<GeodeticPoint> points;
  for (double dLat : {-1.0, -0.35, 0.0, 0.6, 1.0}) {
    for (double dLon : {-1.2, -0.5, 0.0, 0.25, 1.2}) {
      points.push_back({centre.Latitude + dLat, centre.Longitude + dLon});
    }
  }
  return points;
}

TEST(ProjectionValidator, PlaneZonesAgreeWithProj) {
  if (!HaveCs2cs()) GTEST_SKIP() << "cs2cs not installed";
  for (const char* ellps : {"GRS80", "bessel"}) {
    const Ellipsoid& ell = std::string(ellps) == "GRS80" ? Ellipsoid::Grs80 : Ellipsoid::Bessel;
    for (int zone = 1; zone <= 19; ++zone) {
      const GeodeticPoint o = *GaussKrugerProjection::Origin(zone);
      std::ostringstream target;
      target.precision(17);
      target << "+proj=tmerc +lat_0=" << o.Latitude << " +lon_0=" << o.Longitude << " +k=0.9999";
      const auto points = Around(o);
      const auto expected = RunCs2cs(ellps, target.str(), points);
      ASSERT_EQ(expected.size(), points.size());
      for (std::size_t i = 0; i < points.size(); ++i) {
        const auto p = GaussKrugerProjection::ToPlaneRectangular(zone, ell, points[i].Latitude,
                                                                 points[i].Longitude);
        EXPECT_NEAR(p->X, expected[i].X, 1e-3) << ellps << " zone " << zone;
        EXPECT_NEAR(p->Y, expected[i].Y, 1e-3) << ellps << " zone " << zone;
      }
    }
  }
}

TEST(ProjectionValidator, UtmZonesAgreeWithProj) {
  if (!HaveCs2cs()) GTEST_SKIP() << "cs2cs not installed";
  for (int zone = 51; zone <= 56; ++zone) {
    const auto points = Around({34.0, UtmProjection::CentralMeridian(zone)});
    const auto expected = RunCs2cs("GRS80", "+proj=utm +zone=" + std::to_string(zone), points);
    ASSERT_EQ(expected.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto p =
          UtmProjection::ToUtm(zone, Ellipsoid::Grs80, points[i].Latitude, points[i].Longitude);
      EXPECT_NEAR(p->X, expected[i].X, 1e-6) << zone;
      EXPECT_NEAR(p->Y, expected[i].Y, 1e-6) << zone;
    }
  }
}

}  // namespace
}  // namespace geodata
