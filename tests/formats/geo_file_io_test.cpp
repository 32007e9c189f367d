/*
 * Exercises the table that maps a format to its reader and writer: formats with no entry, formats
 * that can be read but not written, and entries put in and taken out at run time. The table is
 * shared by all threads, so a test installs its small lambdas through Registration, which hands
 * the former entry back when it goes out of scope. Read, ReadRaw and Write then reach those
 * lambdas, and MessageOf turns a refusal into text to compare. The last tests cover state that the
 * formats keep per thread and the separate table of in-place rewriters, which is restored by hand.
 */
#include "formats/GeoFileIO.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "formats/DxfFormat.h"
#include "formats/GfsFormat.h"
#include "formats/GpxFormat.h"
#include "formats/InPlaceRewrite.h"
#include "formats/ShapefileFormat.h"
#include "formats/SimaFormat.h"
#include "geodata/FormatSettings.h"

namespace formats {
namespace {

using support::Bytes;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeoFileFormat;
using F = GeoFileFormat;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Puts a format's entry back at the end of a test.
class Registration {
 public:
  // RegisterExternal installs the new entry and returns the old one, so this single step both
  // registers and saves. Left out, the writer is empty and the entry can just read.
  Registration(GeoFileFormat format, GeoFileIO::Reader r, GeoFileIO::Writer w = {})
      : format_(format), previous_(GeoFileIO::RegisterExternal(format, std::move(r), std::move(w))) {}
  // Runs also when an ASSERT leaves the test early, so the next test finds the former entry.
  ~Registration() { GeoFileIO::Restore(format_, previous_); }

 private:
  GeoFileFormat format_;
  GeoFileIO::Entry previous_;
};

// Catches GeoFileException alone; anything else passes on and fails the test.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const GeoFileException& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(GeoFileIO, NotPorted) {
  const GeoFileException e = GeoFileIO::NotPorted(F::Kml);
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed);
  // Detail is the bare sentence; what() puts a heading for the kind of failure before it, as the
  // next test shows.
  EXPECT_EQ(e.Detail(), "KML は ZOVA にまだ移植していません（S-3 以降）");
}

TEST(GeoFileIO, UnregisteredAndStubFormats) {
  const Bytes bytes{1, 2, 3};
  // 42 has no display name, so the message falls back to the number itself.
  EXPECT_EQ(MessageOf([&] { GeoFileIO::Read(bytes, static_cast<F>(42)); }),
            "ファイルの解析に失敗しました: 42 は ZOVA にまだ移植していません（S-3 以降）");
}

TEST(GeoFileIO, ReadOnlyFormatsRefuseWriting) {
  EXPECT_EQ(MessageOf([] { GeoFileIO::Write({}, F::Fgd, {}); }), "基盤地図情報 GML は出力に対応していません");
  for (F f : {F::Fgd, F::ChizuXml, F::Geotiff, F::Citygml, F::Dm}) {
    try {
      GeoFileIO::Write({}, f, {});
      ADD_FAILURE() << "no error";
    } catch (const GeoFileException& e) {
      EXPECT_EQ(e.Kind(), GeoFileErrorKind::FormatNotWritable);
      EXPECT_EQ(e.Detail(), geodata::GeoFileFormatInfo::DisplayName(f));
    }
  }
}

TEST(GeoFileIO, RegisteredReaderAndWriterAreCalled) {
  int reads = 0;
  int writes = 0;
  {
    // The reader reports the size of its input and the writer returns the file name from the
    // options, so the checks show that both arguments arrive.
    Registration r(
        F::Gpkg,
        [&reads](support::BytesView b) {
          ++reads;
          geodata::GeoFeatureSet set;
          set.Summary = std::to_string(b.size());
          return set;
        },
        [&writes](const geodata::ConversionResultSet&, const geodata::FileWriteOptions& o) {
          ++writes;
          return support::ToBytes(o.OutputFileName);
        });
    EXPECT_EQ(GeoFileIO::Read(Bytes{1, 2}, F::Gpkg).Summary, "2");
    geodata::FileWriteOptions options;
    options.OutputFileName = "o.gpkg";
    EXPECT_EQ(GeoFileIO::Write({}, F::Gpkg, options), support::ToBytes("o.gpkg"));
  }
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(writes, 1);
  // Put back: unregistered again.
  EXPECT_THROW(GeoFileIO::Read(Bytes{}, F::Gpkg), GeoFileException);
}

TEST(GeoFileIO, ReaderWithoutWriter) {
  Registration r(F::Gpkg, [](support::BytesView) { return geodata::GeoFeatureSet(); });
  EXPECT_NO_THROW(GeoFileIO::Read(Bytes{}, F::Gpkg));
  // An entry without a writer is refused as not ported, a different error from the one for
  // read-only formats.
  EXPECT_EQ(MessageOf([] { GeoFileIO::Write({}, F::Gpkg, {}); }),
            "ファイルの解析に失敗しました: GeoPackage は ZOVA にまだ移植していません（S-3 以降）");
}

TEST(GeoFileIO, BuiltInEntryCanBeReplacedAndPutBack) {
  {
    Registration r(F::Dm, [](support::BytesView) { return geodata::GeoFeatureSet(); });
    EXPECT_NO_THROW(GeoFileIO::Read(Bytes{}, F::Dm));
  }
  // The replacement accepted empty input; the built-in reader refuses it, which shows that it is
  // back.
  EXPECT_THROW(GeoFileIO::Read(Bytes{}, F::Dm), GeoFileException);
}

TEST(GeoFileIO, ReadDropsNonFiniteNumbersReadRawKeepsThem) {
  const auto testFormat = static_cast<F>(100);
  Registration r(testFormat, [](support::BytesView) {
    geodata::GeoPointRecord p;
    p.Name = "p";
    p.Lat = kNaN;
    p.Lon = 135.0;
    p.X = -kInf;
    p.Height = kInf;
    geodata::GeoPointRecord q = p;
    q.Name = "q";
    geodata::GeoFeatureSet set;
    set.Features.emplace_back(geodata::Geometry<geodata::GeoPointRecord>::Point(p), "pt");
    // Three vertices outside and three in the hole make the 6 expected below, so the filter has to
    // go through holes as well, and drop numbers but not vertices.
    set.Features.emplace_back(
        geodata::Geometry<geodata::GeoPointRecord>::Polygon({p, q, p}, {{q, p, q}}), "poly");
    return set;
  });
  const auto cooked = GeoFileIO::Read(Bytes{}, testFormat);
  for (const auto& feature : cooked.Features) {
    feature.Geometry.ForEachVertex([](const geodata::GeoPointRecord& v) {
      EXPECT_FALSE(v.Lat.has_value());
      EXPECT_EQ(v.Lon, std::optional<double>(135.0));
      EXPECT_FALSE(v.X.has_value());
      EXPECT_FALSE(v.Height.has_value());
    });
  }
  EXPECT_EQ(cooked.Features[1].Geometry.VertexCount(), 6u);
  EXPECT_EQ(cooked.Features[1].Geometry.Kind, geodata::GeometryKind::Polygon);
  const auto raw = GeoFileIO::ReadRaw(Bytes{}, testFormat);
  const auto& v = raw.Features[0].Geometry.Coordinates[0];
  ASSERT_TRUE(v.Lat.has_value());
  // NaN is not equal to itself, so it needs isnan.
  EXPECT_TRUE(std::isnan(*v.Lat));
  EXPECT_EQ(v.Height, std::optional<double>(kInf));
}

TEST(GeoFileIO, RegistrationWhileOtherThreadsRead) {
  const auto testFormat = static_cast<F>(101);
  Registration r(testFormat, [](support::BytesView) { return geodata::GeoFeatureSet(); });
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        try {
          GeoFileIO::Read(Bytes{}, testFormat);
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    // Changes the table under another number while the readers look up 101, whose entry must stay
    // usable throughout. The returned former entry is dropped here, so 102 is removed by hand at
    // the end.
    GeoFileIO::RegisterExternal(static_cast<F>(102), [](support::BytesView) { return geodata::GeoFeatureSet(); });
  }
  // Has to come before the joins, or the readers would loop for ever.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  GeoFileIO::Restore(static_cast<F>(102), {});
}

TEST(FormatStubs, PerThreadStateStartsEmpty) {
  // On a thread of its own: the formats' tests leave their state on this one.
  std::thread fresh([] {
    EXPECT_TRUE(DxfFormat::LastReadNote.empty());
    EXPECT_FALSE(DxfFormat::LastWriteSummary.has_value());
    EXPECT_FALSE(GfsFormat::LastWriteSummary.has_value());
    EXPECT_FALSE(ShapefileFormat::LastWriteSummary.has_value());
    EXPECT_FALSE(SimaFormat::LastWriteSummary.has_value());
    EXPECT_EQ(SimaFormat::LastBlankedHeights, 0);
    EXPECT_EQ(GpxFormat::LastPolygonsAsTracks, 0);
  });
  fresh.join();
  DxfFormat::LastReadNote = "set here";
  // Starts as something other than the expected empty text, so the check proves that the other
  // thread assigned it.
  std::string seen = "x";
  std::thread other([&] { seen = DxfFormat::LastReadNote; });
  other.join();
  EXPECT_EQ(seen, "");
  DxfFormat::LastReadNote.clear();
}

// SIMA, J-LandXML and DXF have built-in rewriters; every other format has
// none until one is registered.
TEST(InPlaceRewrite, RegisteredByFormat) {
  for (const F format : geodata::GeoFileFormatInfo::All) {
    const bool builtIn = format == F::Sima || format == F::Landxml || format == F::Dxf;
    EXPECT_EQ(InPlaceRewrite::Find(format).has_value(), builtIn) << static_cast<int>(format);
  }
  const Bytes bytes{'A'};
  const RewriteTarget target{geodata::CoordRef(geodata::Datum::Jgd2011, geodata::Zone::Jp(9))};

  InPlaceRewrite::Rewriter standIn;
  standIn.MakePlan = [](support::BytesView, const RewriteTarget&) { return std::optional<RewritePlan>(); };
  standIn.Apply = [](const RewritePlan&, const std::vector<ConvertedPlanePoint>&) { return RewriteResult{}; };
  // Register hands back the former rewriter, empty here since CSV has none. Registering that empty
  // one again removes the entry, as the last check confirms.
  const InPlaceRewrite::Rewriter before = InPlaceRewrite::Register(F::Csv, standIn);
  EXPECT_FALSE(before.MakePlan);
  ASSERT_TRUE(InPlaceRewrite::Find(F::Csv));
  EXPECT_EQ(InPlaceRewrite::Find(F::Csv)->MakePlan(bytes, target), std::nullopt);
  InPlaceRewrite::Register(F::Csv, before);
  EXPECT_FALSE(InPlaceRewrite::Find(F::Csv));
}

}  // namespace
}  // namespace formats
