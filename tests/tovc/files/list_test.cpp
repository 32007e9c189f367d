/*
 * Pins what the list command prints, first through direct calls to the format parser and the
 * reference table, then through runs of the built program. Long listings are compared by SHA-256,
 * and a few lines are also checked as plain text so that a changed digest is easier to trace. The
 * order of the reference table is part of the contract: the text and JSON tests pick entries by
 * the same positions. Refused command lines must exit with 2 and print only to standard error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "geodata/CrsWkt.h"
#include "tovc/CrsArg.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/UsageException.h"
#include "tovc/files/FileCommands.h"

namespace tovc {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::Zone;
using testing::CliEnvironment;
using testing::CountLines;
using testing::Sha256Hex;

// These digests cover the full output byte for byte, including padding and line ends. A change of
// wording, order or column width therefore needs new values here, along with the counts and sample
// lines below.
constexpr const char* kFormatsSha = "7b90d4df4467b5cf4bf31f47c14f9c13c80bb16707618f425ac4216b9d5a4aa0";
constexpr const char* kAllCrsSha = "d0d71317019879a03c8f15bfa356ee9e151e3b13113cb157e8c8f671e01cc81c";
constexpr const char* kSimaCrsSha = "f7787eead9aea9e81d8c6bda61d8ecc620438d08a986e67d3f84aa4321897ab1";

// A final newline adds no empty last line, but empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b". Text after the last newline still counts as a line, since substr cuts the
// oversized length down to what is left. Empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Compares whole lines, so the column padding of a listing has to match too.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ListCommandTest, ParseFormatIgnoresCase) {
  EXPECT_EQ(ConvertCommand::ParseFormat("csv", false), GeoFileFormat::Csv);
  EXPECT_EQ(ConvertCommand::ParseFormat("KML", false), GeoFileFormat::Kml);
  EXPECT_EQ(ConvertCommand::ParseFormat("chizuxml", false), GeoFileFormat::ChizuXml);
  EXPECT_EQ(ConvertCommand::ParseFormat("ChizuXML", true), GeoFileFormat::ChizuXml);
  // The second argument decides what an unknown name does: true returns nullopt, false throws the
  // usage error checked below. Case is ignored but blanks are not trimmed, so " csv" is unknown.
  EXPECT_EQ(ConvertCommand::ParseFormat("xyz", true), std::nullopt);
  EXPECT_EQ(ConvertCommand::ParseFormat(" csv", true), std::nullopt);
  try {
    ConvertCommand::ParseFormat("xyz", false);
    ADD_FAILURE() << "no usage error";
  } catch (const UsageException& e) {
    // The message names writable formats only. The read-only chizuxml is missing from it, although
    // it parses with either flag.
    EXPECT_STREQ(e.what(),
                 "形式名が読めません: xyz（書き出せる形式: csv・sima・kml・kmz・geojson・gpx・gpkg・gfs・shapefile・"
                 "landxml・dxf・worldfile・las）");
  }
}

// Positions follow from blocks of 28 per datum: geographic, jp:auto, zones 1 to 19, utm:auto, then
// six UTM zones ending at 56. Nine such blocks fill 0 to 251. Tokyo comes last without UTM, which
// gives 1 + 1 + 19 = 21 more entries and a total of 273.
TEST(ListCommandTest, AllRefsInTheirFixedOrder) {
  const auto refs = ListCommand::AllRefs();
  ASSERT_EQ(refs.size(), 273u);
  EXPECT_EQ(refs.front(), CoordRef(Datum::Wgs84));
  EXPECT_EQ(refs[1], CoordRef(Datum::Wgs84, Zone::JpAuto));
  EXPECT_EQ(refs[2], CoordRef(Datum::Wgs84, Zone::Jp(1)));
  EXPECT_EQ(refs[21], CoordRef(Datum::Wgs84, Zone::UtmAuto));
  EXPECT_EQ(refs[27], CoordRef(Datum::Wgs84, Zone::Utm(56)));
  EXPECT_EQ(refs[28], CoordRef(Datum::Jgd2024));
  EXPECT_EQ(refs[252], CoordRef(Datum::Tokyo));
  EXPECT_EQ(refs.back(), CoordRef(Datum::Tokyo, Zone::Jp(19)));
  for (const auto& ref : refs) EXPECT_TRUE(ref.IsValidCombination()) << CrsArg::Id(ref);
}

TEST(ListCliTest, Formats) {
  // Both command lines must give identical output, so --format is accepted for this listing but
  // does not filter it.
  CliEnvironment env;
  for (const auto& args : {std::vector<std::string>{"list", "formats"},
                           std::vector<std::string>{"list", "formats", "--format", "csv"}}) {
    const auto r = env.Run(args);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Err, "");
    // One heading and 18 formats, the number the JSON test counts without a heading.
    EXPECT_EQ(CountLines(r.Out), 19);
    EXPECT_EQ(Sha256Hex(r.Out), kFormatsSha);
    const auto lines = Lines(r.Out);
    EXPECT_EQ(lines.front(), "形式名        読み 書き  説明");
    EXPECT_TRUE(Contains(lines, "kml           ✓    ✓    KML（.kml）・WGS84 固定"));
    EXPECT_TRUE(Contains(lines, "fgd           ✓    —    基盤地図情報 GML（.xml）"));
  }
}

TEST(ListCliTest, Crs) {
  CliEnvironment env;
  const auto all = env.Run({"list", "crs"});
  EXPECT_EQ(all.Exit, 0);
  EXPECT_EQ(all.Err, "");
  EXPECT_EQ(CountLines(all.Out), 273);
  EXPECT_EQ(Sha256Hex(all.Out), kAllCrsSha);
  const auto lines = Lines(all.Out);
  ASSERT_EQ(lines.size(), 273u);
  EXPECT_EQ(lines[0], "wgs84:geographic       WGS84（epsg:4326）");
  // The block of JGD2011 starts at 196, so zone 9 stands at 196 + 1 + 9 = 206. The JSON test below
  // uses the same position.
  EXPECT_EQ(lines[206], "jgd2011:jp:9           JGD2011 / 9系（epsg:6677）");
  EXPECT_EQ(lines[223], "jgd2011:utm:56         JGD2011 / UTM 56N");
  EXPECT_EQ(lines[251], "jgd2000:utm:56         JGD2000 / UTM 56N");  // EPSG has no such code
  EXPECT_EQ(lines[272], "tokyo:jp:19            東京測地系 / 19系（epsg:30179）");
  // An automatic zone stands for no single zone and so has no code to print. The JGD2024 entries
  // are expected without one as well.
  for (const auto& line : lines) {
    if (line.find("jp:auto") != std::string::npos || line.starts_with("jgd2024")) {
      EXPECT_EQ(line.find("epsg"), std::string::npos) << line;
    }
  }

  const auto sima = env.Run({"list", "crs", "--format", "sima"});
  EXPECT_EQ(sima.Exit, 0);
  // SIMA holds plane coordinates, so the geographic entry of each of the ten datums drops out: 273
  // − 10 = 263.
  EXPECT_EQ(CountLines(sima.Out), 263);
  EXPECT_EQ(Sha256Hex(sima.Out), kSimaCrsSha);
  const auto simaLines = Lines(sima.Out);
  bool autoZone = false;
  bool tokyo9 = false;
  for (const auto& line : simaLines) {
    EXPECT_EQ(line.find(":geographic"), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with("tokyo:utm")) << line;
    // The blank after the id marks its end, so a longer id with the same beginning would not
    // match.
    autoZone = autoZone || line.starts_with("jgd2011:jp:auto ");
    tokyo9 = tokyo9 || line.starts_with("tokyo:jp:9 ");
  }
  EXPECT_TRUE(autoZone);
  EXPECT_TRUE(tokyo9);

  // A read-only format restricts nothing.
  const auto fgd = env.Run({"list", "crs", "--format", "fgd"});
  EXPECT_EQ(fgd.Exit, 0);
  EXPECT_EQ(Sha256Hex(fgd.Out), kAllCrsSha);
}

TEST(ListCliTest, CrsJsonOfAWgs84Format) {
  CliEnvironment env;
  const auto r = env.Run({"list", "crs", "--format", "KML", "--json"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Err, "");
  // The exact text fixes indentation, member order and the final newline, which parsing would
  // hide. KML typed in capitals must come back as the id "kml".
  EXPECT_EQ(r.Out,
            "{\n"
            "  \"tovc\": \"1\",\n"
            "  \"command\": \"list\",\n"
            "  \"exit\": 0,\n"
            "  \"format\": \"kml\",\n"
            "  \"crs\": [\n"
            "    {\n"
            "      \"id\": \"wgs84:geographic\",\n"
            "      \"name\": \"WGS84\",\n"
            "      \"epsg\": 4326\n"
            "    }\n"
            "  ]\n"
            "}\n");

  // Without a format: no "format" member, and "epsg" only where there is a code.
  const auto plain = env.Run({"list", "crs", "--json"});
  EXPECT_EQ(plain.Exit, 0);
  // ordered_json keeps members in the order they were printed, so the dump comparisons below check
  // that order too. Plain nlohmann::json would sort them by name.
  const auto doc = nlohmann::ordered_json::parse(plain.Out);
  EXPECT_FALSE(doc.contains("format"));
  ASSERT_EQ(doc["crs"].size(), 273u);
  EXPECT_EQ(doc["crs"][1].dump(), R"({"id":"wgs84:jp:auto","name":"WGS84 / 系auto"})");
  EXPECT_EQ(doc["crs"][206].dump(), R"({"id":"jgd2011:jp:9","name":"JGD2011 / 9系","epsg":6677})");
}

TEST(ListCliTest, FormatsJson) {
  CliEnvironment env;
  const auto r = env.Run({"list", "formats", "--json"});
  EXPECT_EQ(r.Exit, 0);
  const auto doc = nlohmann::ordered_json::parse(r.Out);
  EXPECT_EQ(doc["command"], "list");
  EXPECT_EQ(doc["exit"], 0);
  const auto& formats = doc["formats"];
  ASSERT_EQ(formats.size(), 18u);
  EXPECT_EQ(formats[0].dump(),
            R"({"id":"csv","name":"CSV","extension":"csv","read":true,"write":true,"wgs84Only":false})");
  // Ids must be spelled as the program prints them, hence the capitals in chizuXML, because
  // Contains compares exactly. A format in neither list is expected to be writable and not tied to
  // WGS84, so a new one may need an entry here as well as a higher count.
  const std::vector<std::string> readOnly{"fgd", "chizuXML", "geotiff", "citygml", "dm"};
  const std::vector<std::string> wgs84{"kml", "kmz", "geojson", "gpx"};
  for (const auto& format : formats) {
    const std::string id = format["id"];
    EXPECT_EQ(format["read"], true) << id;
    EXPECT_EQ(format["write"], !Contains(readOnly, id)) << id;
    EXPECT_EQ(format["wgs84Only"], Contains(wgs84, id)) << id;
  }
}

TEST(ListCliTest, Refusals) {
  CliEnvironment env;
  const std::string usage = "tovc: tovc list formats か tovc list crs [--format <形式>] です\n";
  // A missing list name and a surplus one give the same usage text. List names are case-sensitive,
  // so "Formats" is refused, unlike format names. The last two rows show that list turns down
  // options it has no use for by name.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"list"}, usage},
      {{"list", "formats", "crs"}, usage},
      {{"list", "Formats"}, "tovc: 知らない一覧です: Formats（formats か crs）\n"},
      {{"list", "crs", "--format", "xyz"},
       "tovc: 形式名が読めません: xyz（書き出せる形式: csv・sima・kml・kmz・geojson・gpx・gpkg・gfs・shapefile・"
       "landxml・dxf・worldfile・las）\n"},
      {{"list", "crs", "--from", "x"}, "tovc: list では --from は使えません（tovc list --help）\n"},
      {{"list", "crs", "--dry-run"}, "tovc: list では --dry-run は使えません（tovc list --help）\n"},
  };
  for (const auto& c : cases) {
    const auto r = env.Run(c.args);
    EXPECT_EQ(r.Exit, 2) << c.err;
    // Standard output must stay empty on a refusal, so a script reading it never takes an error
    // for a listing.
    EXPECT_EQ(r.Out, "") << c.err;
    EXPECT_EQ(r.Err, c.err);
  }
}

TEST(ListCliTest, Help) {
  CliEnvironment env;
  // Help is asked for both directly after list and after a list name, in its long and short form.
  // It goes to standard output with exit 0, and only the first line and the blank line after it
  // are pinned.
  for (const auto& args : {std::vector<std::string>{"list", "--help"}, std::vector<std::string>{"list", "crs", "-h"}}) {
    const auto r = env.Run(args);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_TRUE(r.Out.starts_with("tovc list formats | crs [--format <形式>]\n\n")) << r.Out;
  }
}

}  // namespace
}  // namespace tovc
