// A GeoJSON input read as packed features is converted straight from its
// packed numbers and kept compactly; the same document read as records
// takes the run's general path. Both must give the same run: every written
// file byte for byte, every count, warning and log line, whatever the
// output format and references, including vertices that fail and a
// cancelled run. The general path is the reference here.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FakeTransformer.h"
#include "SessionFolder.h"
#include "geodata/GeoFeature.h"
#include "session/ConvertedPointStore.h"
#include "session/FileConversionSession.h"
#include "support/OutputTimestamp.h"

namespace session {
namespace packed_run_test {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::Zone;
using testing::FakeTransformer;
using testing::SessionFolder;

// Runs each setup through FileConversionSession twice, over a packed and a records form of one
// generated document, and compares the two outcomes field by field. RunSetup describes a run,
// Document builds its input, RunConversion drives a fresh fake engine and session and copies what
// they show into an Outcome, and ExpectSameRun compares a pair. The runs share one input and one
// output folder, so they must go one after another. A separate test fills a ConvertedPointStore
// with points of many shapes and reads them back through cursors.
const CoordRef kZone9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kGeo2011{Datum::Jgd2011, Zone::Geographic};
const CoordRef kWgs84{Datum::Wgs84, Zone::Geographic};
const CoordRef kZone9Of2000{Datum::Jgd2000, Zone::Jp(9)};

// One position, written as JSON: [lon,lat] or [lon,lat,h] (the axes the
// other way round when swapped).
struct Position {
  double Lon;
  double Lat;
  std::optional<double> Height;
};

// Nine significant digits leave six decimals for a three-digit longitude, so what the session
// reads is the rounded text and not the double computed here. A vertex computed as 36.9 + 0.05 is
// therefore read as exactly 36.95.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// Only the first two numbers trade places when swapped; a height stays third. The overloads below
// nest this one: a run of positions gives a line or ring, and a list of runs gives a polygon or
// multi-line.
std::string Json(const Position& p, bool swapped) {
  std::string s = "[" + Number(swapped ? p.Lat : p.Lon) + "," + Number(swapped ? p.Lon : p.Lat);
  if (p.Height) s += "," + Number(*p.Height);
  return s + "]";
}

std::string Json(const std::vector<Position>& run, bool swapped) {
  std::string s = "[";
  for (std::size_t i = 0; i < run.size(); ++i) s += (i ? "," : "") + Json(run[i], swapped);
  return s + "]";
}

std::string Json(const std::vector<std::vector<Position>>& runs, bool swapped) {
  std::string s = "[";
  for (std::size_t i = 0; i < runs.size(); ++i) s += (i ? "," : "") + Json(runs[i], swapped);
  return s + "]";
}

// A closed ring of n vertices around a centre; heights on every k-th vertex
// when k > 0.
std::vector<Position> Ring(double lon, double lat, double radius, int n, int k = 0) {
  std::vector<Position> ring;
  for (int i = 0; i < n; ++i) {
    // The radius is in degrees on both axes. n must be at least 1, since the closing step reads
    // the first vertex.
    const double a = 2 * M_PI * i / n;
    Position p{lon + radius * std::cos(a), lat + radius * std::sin(a), std::nullopt};
    // With n = 60 and k = 7 the vertices 0, 7, ... 56 get heights 10, 17, ... 66 and the others
    // none, so one ring mixes both cases.
    if (k > 0 && i % k == 0) p.Height = 10.0 + i;
    ring.push_back(p);
  }
  // The first vertex is copied, height included, so that the ring closes exactly; computing it
  // again at a full turn could differ in the last bits.
  ring.push_back(ring.front());
  return ring;
}

// Latitude moves half as fast as longitude. A negative step runs south-west: six vertices from
// 139.7, 35.1 with step -0.01 end at 139.65, 35.075.
std::vector<Position> Line(double lon, double lat, int n, double step) {
  std::vector<Position> line;
  for (int i = 0; i < n; ++i) line.push_back({lon + step * i, lat + step * i * 0.5, std::nullopt});
  return line;
}

// Features of every kind: names and properties, heights on some vertices
// only, vertices far from zone 9 (145 E), vertices the stand-in engine
// cannot take (north of 36.95 N) and vertices outside its grids (west of
// 138.6 E).
std::string Document(bool asRecords, bool swapped) {
  const auto feature = [](const std::string& name, const std::string& type, const std::string& coordinates) {
    return R"({"type":"Feature","properties":{"name":")" + name + R"(","class":")" + type +
           R"(","n":7},"geometry":{"type":")" + type + R"(","coordinates":)" + coordinates + "}}";
  };
  const bool s = swapped;
  std::vector<std::string> features = {
      feature("pt", "Point", Json(Position{139.5, 35.5, 12.5}, s)),
      feature("pt-low", "Point", Json(Position{139.6, 35.6, std::nullopt}, s)),
      feature("mp", "MultiPoint",
              Json(std::vector<Position>{{139.1, 35.1, std::nullopt}, {139.2, 35.2, 3.0}, {139.3, 35.3, std::nullopt}}, s)),
      feature("line", "LineString", Json(Line(139.0, 35.0, 40, 0.01), s)),
      feature("multi-line", "MultiLineString",
              Json(std::vector<std::vector<Position>>{Line(139.4, 35.4, 5, 0.02), Line(139.7, 35.1, 6, -0.01)}, s)),
      feature("hole", "Polygon",
              Json(std::vector<std::vector<Position>>{Ring(139.8, 35.8, 0.1, 60, 7), Ring(139.8, 35.8, 0.03, 20)}, s)),
      feature("far", "Polygon", Json(std::vector<std::vector<Position>>{Ring(145.0, 35.0, 0.05, 12)}, s)),
      feature("north", "LineString", Json(Line(139.5, 36.9, 12, 0.01), s)),
      feature("west", "MultiPoint",
              Json(std::vector<Position>{{138.5, 35.0, std::nullopt}, {138.7, 35.0, std::nullopt}}, s)),
  };
  std::string multi = "[";
  multi += Json(std::vector<std::vector<Position>>{Ring(139.2, 35.9, 0.05, 30, 4), Ring(139.2, 35.9, 0.01, 8)}, s);
  multi += "," + Json(std::vector<std::vector<Position>>{Ring(139.4, 35.9, 0.04, 25)}, s) + "]";
  features.push_back(feature("multi", "MultiPolygon", multi));
  // A run of plain polygons, so that a cancelled run stops part way.
  for (int i = 0; i < 40; ++i) {
    features.push_back(feature("c" + std::to_string(i), "Polygon",
                               Json(std::vector<std::vector<Position>>{Ring(139.0 + 0.02 * i, 35.2, 0.01, 50)}, s)));
  }
  std::string doc = R"({"type":"FeatureCollection",)";
  // An escaped member name: the reader takes its general path.
  if (asRecords) doc += R"("\u0078":0,)";
  doc += R"("features":[)";
  for (std::size_t i = 0; i < features.size(); ++i) doc += (i ? ",\n" : "") + features[i];
  return doc + "]}";
}

// The tests fill this by position, so the order of the fields matters and a new one belongs at the
// end with a default.
struct RunSetup {
  const char* Label;
  GeoFileFormat Format;
  CoordRef Main;
  std::vector<CoordRef> Additional;
  std::string Sidecar = R"({"crs":{"datum":"JGD2011","system":"geographic"},"height":{"datum":"ellipsoidal"}})";
  // Has to agree with the axis order in Sidecar: this flag changes how the document is written,
  // the sidecar tells the session how to read it.
  bool Swapped = false;
  int CancelAtCall = 0;  // ask to cancel at this engine call, 0 for never
};

// What a run shows.
struct Outcome {
  // Shows which path the input took. It is set after loading; a failed load leaves it and the rest
  // at their defaults, apart from Error.
  bool Packed = false;
  bool Returned = false;
  bool Completed = false;
  std::optional<std::string> Error;
  std::vector<std::string> Log;  // the lines of ConvertFile, without their times
  std::vector<std::string> Warnings;
  std::string TotalCcq;
  std::map<std::string, std::string> Files;
  std::vector<geodata::ConvertedFeature> Features;
  // The engine call counts are compared as well, so a path that reaches the same files with more
  // or fewer engine calls still fails the test.
  int ToWgs84Calls = 0;
  int QuakeGapCalls = 0;
};

std::optional<geodata::CoordinateValue> WithGridsEastOf1386(std::optional<double> h, std::optional<double> n,
                                                            const CoordRef& target, double latitude,
                                                            double longitude) {
  // An empty answer stands for a point outside the grids. Of the document's vertices only the one
  // at 138.5 in "west" falls here; its neighbour at 138.7 is converted.
  if (longitude < 138.6) return std::nullopt;
  geodata::CoordinateValue value(target);
  value.Latitude = latitude;
  value.Longitude = longitude;
  if (target.IsProjected()) {
    value.X = (latitude - 36.0) * 100000.0;
    value.Y = (longitude - 139.8333) * 91000.0;
    value.ZoneNumber = target.Zone.Number;
  }
  value.EllipsoidalHeight = h;
  value.GeoidHeight = n;
  value.GeoidModel = target.GeoidModel();
  return value;
}

// One input folder and one output folder for every run: log lines and
// sidecars may name paths.
SessionFolder& Inputs() {
  // Created on the first call and kept for all later runs, so the input path is the same string in
  // both runs of a pair and lines that name it can be compared whole.
  static SessionFolder folder;
  return folder;
}
SessionFolder& Outputs() {
  static SessionFolder folder;
  return folder;
}

// Prepares the folders, loads, sets the outputs, converts and then collects. The Outcome owns
// copies of everything, because the session ends here and the next run clears the output folder.
Outcome RunConversion(const RunSetup& setup, bool asRecords) {
  Outcome o;
  const SessionFolder& out = Outputs();
  // Cleared first, so that Files holds only what this run wrote; a file left by the previous run
  // would hide one that this run failed to write.
  for (const auto& e : std::filesystem::directory_iterator(out.Path())) std::filesystem::remove_all(e.path());
  // A new engine for each run starts its call counts afresh. It is declared before the session
  // that uses it and so is destroyed after it.
  FakeTransformer engine;
  engine.CcqAnswer = {6, 8, 0};
  engine.Gaps = {{"2024 年の地震", false}};
  engine.FailToWgs84 = [](double latitude, double) { return latitude > 36.95; };
  engine.ConvertFromWgs84Answer = WithGridsEastOf1386;
  const std::string path = Inputs().Write("shapes.geojson", Document(asRecords, setup.Swapped));
  Inputs().Sidecar("shapes.geojson", setup.Sidecar);
  FileConversionSession s{engine};
  s.LoadFile(path, false);
  // The prefix keeps a load error apart from one of ConvertFile. Two runs that fail to load alike
  // would have equal errors, but the check on Packed still fails.
  if (s.ErrorMessage) {
    o.Error = "load: " + *s.ErrorMessage;
    return o;
  }
  // The concrete type of the feature table tells the paths apart; for any other table, or none,
  // the cast gives null and Packed is false.
  o.Packed = dynamic_cast<const geodata::PackedFeatures*>(s.InputFeatures.Features.Table()) != nullptr;
  s.OutputFormat = setup.Format;
  s.MainOutputRef = setup.Main;
  s.AdditionalOutputRefs = setup.Additional;
  s.OutputFolder = out.Path();
  s.OutputFileName = "shapes_out." + std::string(geodata::GeoFileFormatInfo::FileExtension(setup.Format));
  s.WritesSidecar = true;
  if (setup.CancelAtCall > 0) {
    // Installed after LoadFile and only when a cancel is asked for. It holds references to the
    // session and the setup, both of which outlive the conversion.
    engine.OnToWgs84 = [&s, &setup](int call) {
      if (call == setup.CancelAtCall) {
        s.CancelRequested = true;
        // Holds the engine call after the flag is set, so a cancel check made at intervals shorter
        // than 60 ms falls due before the work goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
      }
    };
  }
  // Marks where the log stands after loading; only the lines that ConvertFile adds are kept.
  const std::size_t before = s.LogMessages.size();
  o.Returned = s.ConvertFile();
  o.Completed = s.ConversionCompleted;
  o.Error = s.ErrorMessage;
  for (std::size_t i = before; i < s.LogMessages.size(); ++i) o.Log.push_back(testing::WithoutTime(s.LogMessages[i]));
  o.Warnings = s.Warnings;
  o.TotalCcq = s.TotalCcqDisplay;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out.Path())) {
    if (e.is_regular_file()) o.Files[e.path().filename().string()] = out.Read(e.path().filename().string());
  }
  // Without results the list stays empty, and the comparison then requires the other run to have
  // none too.
  if (s.LastResults) {
    s.LastResults->Features.ForEach([&o](const geodata::ConvertedFeature& f) { o.Features.push_back(f); });
  }
  o.ToWgs84Calls = engine.Counted().ToWgs84;
  o.QuakeGapCalls = engine.Counted().QuakeGaps;
  return o;
}

class PackedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed clock gives both runs of a pair the same output timestamp, without which a byte
    // comparison could fail when the second changes.
    support::OutputTimestamp::SetClock([] {
      return std::chrono::sys_days{std::chrono::year{2026} / std::chrono::May / 1} + std::chrono::hours{9};
    });
  }
  void TearDown() override { support::OutputTimestamp::SetClock({}); }

  // A failed ASSERT here leaves only this function, so the caller's remaining setups still run.
  static void ExpectSameRun(const RunSetup& setup) {
    SCOPED_TRACE(setup.Label);
    const Outcome packed = RunConversion(setup, false);
    const Outcome records = RunConversion(setup, true);
    // These two guard the whole comparison: if both documents took the same path, every check
    // below would pass and prove nothing.
    EXPECT_TRUE(packed.Packed);
    EXPECT_FALSE(records.Packed);
    EXPECT_EQ(packed.Returned, records.Returned);
    EXPECT_EQ(packed.Completed, records.Completed);
    EXPECT_EQ(packed.Error, records.Error);
    EXPECT_EQ(packed.Log, records.Log);
    EXPECT_EQ(packed.Warnings, records.Warnings);
    EXPECT_EQ(packed.TotalCcq, records.TotalCcq);
    EXPECT_EQ(packed.ToWgs84Calls, records.ToWgs84Calls);
    EXPECT_EQ(packed.QuakeGapCalls, records.QuakeGapCalls);
    // With equal sizes, finding each records file among the packed ones also shows that the packed
    // run wrote no extra file.
    ASSERT_EQ(packed.Files.size(), records.Files.size());
    for (const auto& [name, bytes] : records.Files) {
      const auto it = packed.Files.find(name);
      ASSERT_NE(it, packed.Files.end()) << name;
      // Compared as a bool so that a failure prints the file name and not the whole contents,
      // which may be binary.
      EXPECT_TRUE(it->second == bytes) << name << " differs";
    }
    ASSERT_EQ(packed.Features.size(), records.Features.size());
    for (std::size_t i = 0; i < records.Features.size(); ++i) {
      const geodata::ConvertedFeature& a = packed.Features[i];
      const geodata::ConvertedFeature& b = records.Features[i];
      EXPECT_TRUE(a.Source == b.Source && a.Geometry == b.Geometry && a.FailedVertexCount == b.FailedVertexCount &&
                  a.Ccq == b.Ccq)
          << "feature " << i;
    }
  }
};

TEST_F(PackedRunTest, SameFilesCountsAndLogAsTheGeneralPath) {
  const std::string noHeights = R"({"crs":{"datum":"JGD2011","system":"geographic"},"height":{"datum":"none"}})";
  // Goes with Swapped = true in the table: the point at 139.5 E, 35.5 N is then written as
  // [35.5,139.5,12.5].
  const std::string northFirst =
      R"({"crs":{"datum":"JGD2011","system":"geographic"},"axis":{"order":"north,east","unit":"deg"}})";
  const std::vector<RunSetup> setups = {
      {"csv, plane and WGS84", GeoFileFormat::Csv, kZone9, {kWgs84}},
      {"geojson", GeoFileFormat::Geojson, kZone9, {}},
      {"kml, two references", GeoFileFormat::Kml, kGeo2011, {kZone9}},
      {"gpkg, plane and geographic", GeoFileFormat::Gpkg, kZone9, {kGeo2011}},
      {"shapefile", GeoFileFormat::Shapefile, kZone9, {}},
      {"dxf", GeoFileFormat::Dxf, kZone9, {}},
      {"sima", GeoFileFormat::Sima, kZone9, {kZone9Of2000}},
      {"csv, geographic only", GeoFileFormat::Csv, kGeo2011, {}},
      {"csv, no heights", GeoFileFormat::Csv, kZone9, {kGeo2011}, noHeights},
      {"geojson, north first", GeoFileFormat::Geojson, kZone9, {}, northFirst, true},
      {"csv, north first, three references", GeoFileFormat::Csv, kZone9, {kWgs84, kZone9Of2000}, northFirst, true},
  };
  for (const RunSetup& setup : setups) ExpectSameRun(setup);
}

TEST_F(PackedRunTest, CancelledRunStopsAtTheSameFeatureAndWritesNothing) {
  RunSetup setup{"cancelled", GeoFileFormat::Csv, kZone9, {kWgs84}};
  // The first ten features hold 231 vertices and each of the forty polygons 51, 2271 in all. At
  // one engine call per vertex, call 1200 falls among the polygons with more than a thousand
  // vertices still to come.
  setup.CancelAtCall = 1200;
  ExpectSameRun(setup);
  // ExpectSameRun shows only that the runs agree, not what they gave, so one more run is made to
  // look at its files and last log line.
  const Outcome packed = RunConversion(setup, false);
  EXPECT_TRUE(packed.Files.empty());
  ASSERT_FALSE(packed.Log.empty());
  EXPECT_TRUE(packed.Log.back().starts_with("⏹ 変換を中止しました（")) << packed.Log.back();
}

// The compact layout gives back every number and flag a point had, NaN and
// -0 included, at an index or in order.
TEST(ConvertedPointStoreTest, GivesBackWhatWasAdded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<geodata::ConvertedPoint> points;
  // The different divisors mix present and absent fields in many combinations: point 5 has no
  // WGS84 position, point 9 has a NaN height and point 11 has no values.
  for (int i = 0; i < 70; ++i) {
    geodata::ConvertedPoint p;
    if (i % 5 != 0) {
      p.Wgs84Latitude = 35.0 + i * 1e-3;
      p.Wgs84Longitude = i == 7 ? -0.0 : 139.0 + i * 1e-3;
    }
    if (i % 3 == 0) p.EllipsoidalHeight = i == 9 ? nan : 40.0 + i;
    if (i % 4 == 0) p.GeoidHeight = 36.5;
    p.Ccq = {i % 4, 8, i % 7 == 0 ? 1 : 0};
    if (i % 11 != 0) {
      // Points 13, 26, 39, 52 and 65 get one value, the others here two. Multiples of 11 keep an
      // empty list, which must come back empty and not as two empty values.
      p.Values.resize(i % 13 == 0 ? 1 : 2);  // a short list is filled to the reference count
      for (std::size_t k = 0; k < p.Values.size(); ++k) {
        // Leaves single slots empty: point 6 lacks its first value and point 5 its second.
        if ((i + static_cast<int>(k)) % 6 == 0) continue;
        geodata::CoordinateValue v(k == 0 ? kZone9 : CoordRef{Datum::Jgd2011, Zone::JpAuto});
        // Mostly the point's own latitude and longitude, as a JGD2011 value
        // has them; +0 where the point has -0 is another number.
        v.Latitude = i % 4 == 1 ? 35.0 + i : p.Wgs84Latitude;
        v.Longitude = i == 7 ? std::optional<double>(0.0) : p.Wgs84Longitude;
        if (k == 0 || i % 2 == 0) {
          v.X = -1000.5 * i;
          v.Y = 20.25 * i;
          // The second reference picks its zone by point, here 8, 9 or 10, so the number can't be
          // derived from the reference and has to survive the store.
          v.ZoneNumber = k == 0 ? 9 : 8 + i % 3;
        }
        // Covers a height equal to the point's own (49 at point 9 would be 49.0, but is NaN there)
        // and one that differs: point 3 has 43 while its values have 50.
        if (i % 9 == 0) {
          v.EllipsoidalHeight = p.EllipsoidalHeight;  // NaN at 9
        } else if (i % 3 == 0) {
          v.EllipsoidalHeight = 50.0;
        }
        if (i % 8 == 0) v.GeoidHeight = p.GeoidHeight;
        if (i % 8 == 0) v.PassedOrthometricHeight = 12.0;
        if (i % 2 == 0) v.GeoidModel = geodata::GeoidModel::Geoid2024;
        p.Values[k] = v;
      }
    }
    points.push_back(p);
  }
  // The 2 is the number of references, the length to which a short value list is filled.
  ConvertedPointStore store(2);
  for (const auto& p : points) store.Add(p);
  ASSERT_EQ(store.Count(), points.size());
  const auto expected = [&points](std::size_t i) {
    geodata::ConvertedPoint p = points[i];
    if (!p.Values.empty()) p.Values.resize(2);
    return p;
  };
  const auto same = [](const geodata::ConvertedPoint& a, const geodata::ConvertedPoint& b) {
    // NaN is kept bit for bit; compare the numbers as bits.
    const auto bits = [](const std::optional<double>& v) {
      return v ? std::optional<std::uint64_t>(std::bit_cast<std::uint64_t>(*v)) : std::nullopt;
    };
    if (bits(a.Wgs84Latitude) != bits(b.Wgs84Latitude) || bits(a.Wgs84Longitude) != bits(b.Wgs84Longitude) ||
        bits(a.EllipsoidalHeight) != bits(b.EllipsoidalHeight) || bits(a.GeoidHeight) != bits(b.GeoidHeight) ||
        !(a.Ccq == b.Ccq) || a.Values.size() != b.Values.size()) {
      return false;
    }
    // The sizes were found equal above, so the same index is valid in both lists.
    for (std::size_t k = 0; k < a.Values.size(); ++k) {
      if (a.Values[k].has_value() != b.Values[k].has_value()) return false;
      if (!a.Values[k]) continue;
      const geodata::CoordinateValue& x = *a.Values[k];
      const geodata::CoordinateValue& y = *b.Values[k];
      if (bits(x.Latitude) != bits(y.Latitude) || bits(x.Longitude) != bits(y.Longitude) || bits(x.X) != bits(y.X) ||
          bits(x.Y) != bits(y.Y) || bits(x.EllipsoidalHeight) != bits(y.EllipsoidalHeight) ||
          bits(x.GeoidHeight) != bits(y.GeoidHeight) || bits(x.PassedOrthometricHeight) != bits(y.PassedOrthometricHeight) ||
          x.GeoidModel != y.GeoidModel || !(x.Ref == y.Ref) || x.ZoneNumber != y.ZoneNumber) {
        return false;
      }
    }
    return true;
  };
  ConvertedPointStore::Cursor at = store.At(0);
  // Reusing one point shows that Read also clears what the last point left: point 11 must lose the
  // values of point 10. Read moves the cursor on, as nothing else here does.
  geodata::ConvertedPoint reused;
  for (std::size_t i = 0; i < points.size(); ++i) {
    store.Read(at, reused);  // in order, into one reused point
    EXPECT_TRUE(same(reused, expected(i))) << "in order " << i;
  }
  // Jumps back and forth, with the last point first, so each cursor has to find its place without
  // earlier reads. Point 33 has no values, 15 no WGS84 position and 48 only its second value.
  for (std::size_t i : {69u, 0u, 33u, 16u, 15u, 17u, 48u}) {
    ConvertedPointStore::Cursor one = store.At(i);
    geodata::ConvertedPoint p;
    store.Read(one, p);
    EXPECT_TRUE(same(p, expected(i))) << "at " << i;
  }
}

}  // namespace packed_run_test
}  // namespace session
