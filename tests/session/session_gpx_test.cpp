// A conversion to GPX through the real KML reader and GPX writer: polygons
// go out as tracks of their outer ring, and the run says how many.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeTransformer.h"
#include "MemoryDefaultsStore.h"
#include "SessionFolder.h"
#include "formats/GpxFormat.h"
#include "session/FileConversionSession.h"

namespace session {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::Zone;

// Loads one KML triangle, converts it to GPX and checks both the session log and the text of the
// written file. A failed load or conversion stops the test at once, since the later checks would
// have no output to read.
TEST(SessionGpx, PolygonsWrittenAsTracksAreLogged) {
  testing::SessionFolder in;
  testing::SessionFolder out;
  testing::FakeTransformer engine;
  testing::MemoryDefaultsStore store;
  // The engine and store are declared before the session, so they are destroyed after it.
  FileConversionSession session{engine, &store};
  const std::string path = in.Write(
      "survey.kml",
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><name>A1</name><Polygon><outerBoundaryIs>"
      "<LinearRing><coordinates>139,35 139.001,35 139,35.001</coordinates></LinearRing></outerBoundaryIs>"
      "</Polygon></Placemark></kml>");
  session.LoadFile(path, false);
  ASSERT_FALSE(session.ErrorMessage) << *session.ErrorMessage;
  session.OutputFormat = GeoFileFormat::Gpx;
  session.MainOutputRef = CoordRef{Datum::Wgs84, Zone::Geographic};
  session.OutputFolder = out.Path();
  session.OutputFileName = "survey.gpx";
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");

  std::vector<std::string> log;
  for (const auto& line : session.LogMessages) log.push_back(testing::WithoutTime(line));
  EXPECT_NE(std::find(log.begin(), log.end(), "面 1件は外周を軌跡（trk）として書き出しました"), log.end());
  const std::string gpx = out.Read("survey.gpx");
  // KML gives longitude first, so 139,35.001 becomes lat 35.001, lon 139. The source ring does not
  // repeat its first vertex. The expected text therefore ends with the third vertex followed by
  // the first again, which proves that the track is closed.
  EXPECT_NE(gpx.find("<trkpt lat=\"35.001000000\" lon=\"139.000000000\"></trkpt>\n"
                     "      <trkpt lat=\"35.000000000\" lon=\"139.000000000\"></trkpt>\n    </trkseg>"),
            std::string::npos)
      << gpx;
}

}  // namespace
}  // namespace session
