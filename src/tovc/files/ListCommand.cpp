/*
 * Prints the two listings of the "list" command: the file formats and the coordinate references.
 * Run checks the options, requires exactly one positional and picks the listing by it; anything
 * else leaves as a UsageException. Both listings write either an aligned text or a JSON envelope
 * and return 0. The reference listing starts from AllRefs, which builds the full set in a fixed
 * order, and keeps that order when a format narrows it.
 */
#include <ostream>
#include <string>

#include "geodata/CrsWkt.h"
#include "geodata/Datum.h"
#include "tovc/CrsArg.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/UsageException.h"
#include "tovc/files/FileCommands.h"

namespace tovc {
namespace {

using geodata::GeoFileFormat;
using geodata::GeoFileFormatInfo;

// Left-aligned in a field of width characters (the texts are ASCII).
std::string PadRight(std::string text, std::size_t width) {
  // A text already at the width is returned uncut; the test also keeps the unsigned subtraction
  // from wrapping to a huge count.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

int ListFormats(const TovcArgs& args) {
  if (args.Json()) {
    Json formats = Json::array();
    for (const GeoFileFormat format : GeoFileFormatInfo::All) {
      Json item = Json::object();
      item["id"] = GeoFileFormatInfo::RawValue(format);
      item["name"] = GeoFileFormatInfo::DisplayName(format);
      item["extension"] = GeoFileFormatInfo::FileExtension(format);
      item["read"] = true;
      item["write"] = GeoFileFormatInfo::SupportsOutput(format);
      item["wgs84Only"] = GeoFileFormatInfo::IsWgs84Fixed(format);
      formats.push_back(std::move(item));
    }
    Json envelope = JsonOut::Envelope("list", 0);
    envelope["formats"] = std::move(formats);
    JsonOut::Print(envelope);
    return 0;
  }
  std::string text = "形式名        読み 書き  説明\n";
  for (const GeoFileFormat format : GeoFileFormatInfo::All) {
    // 13 columns and the blank before the mark put ✓ in the column where 読み starts: the heading
    // has three double-width characters and 8 blanks before it, 14 columns.
    text += PadRight(std::string(GeoFileFormatInfo::RawValue(format)), 13);
    text += " ✓    ";
    text += GeoFileFormatInfo::SupportsOutput(format) ? "✓" : "—";
    text += "    ";
    text += GeoFileFormatInfo::DisplayName(format);
    text += "（.";
    text += GeoFileFormatInfo::FileExtension(format);
    text += "）";
    if (GeoFileFormatInfo::IsWgs84Fixed(format)) text += "・WGS84 固定";
    text += "\n";
  }
  TovcConsole::Out() << text;
  return 0;
}

int ListCrs(const TovcArgs& args) {
  std::optional<GeoFileFormat> format;
  // With tryOnly false an unknown name raises a UsageException, so a mistyped format cannot pass
  // for "no format" and list everything.
  if (const auto name = args.Option("--format")) format = ConvertCommand::ParseFormat(*name, false);
  std::vector<geodata::CoordRef> refs;
  for (const auto& ref : ListCommand::AllRefs()) {
    // Without "--format" every reference is kept; with it, only those the format can write.
    if (!format || GeoFileFormatInfo::CanWrite(*format, ref)) refs.push_back(ref);
  }
  if (args.Json()) {
    Json list = Json::array();
    for (const auto& ref : refs) {
      Json item = Json::object();
      item["id"] = CrsArg::Id(ref);
      item["name"] = ref.DisplayName();
      // The key is left out, not set to null, for a reference without an EPSG code.
      if (const auto epsg = geodata::CrsWkt::Epsg(ref)) item["epsg"] = *epsg;
      list.push_back(std::move(item));
    }
    Json envelope = JsonOut::Envelope("list", 0);
    if (format) envelope["format"] = GeoFileFormatInfo::RawValue(*format);
    envelope["crs"] = std::move(list);
    JsonOut::Print(envelope);
    return 0;
  }
  std::string text;
  for (const auto& ref : refs) {
    text += PadRight(CrsArg::Id(ref), 22);
    text += " ";
    text += ref.DisplayName();
    if (const auto epsg = geodata::CrsWkt::Epsg(ref)) text += "（epsg:" + std::to_string(*epsg) + "）";
    text += "\n";
  }
  TovcConsole::Out() << text;
  return 0;
}

}  // namespace

std::vector<geodata::CoordRef> ListCommand::AllRefs() {
  std::vector<geodata::CoordRef> refs;
  // Each datum gives 2 + 19 + 7 = 28 references and Tokyo only 21, so 273 is 9 × 28 + 21. The
  // number only reserves space; a change in the datum list would still give a complete result.
  refs.reserve(273);
  for (const geodata::Datum datum : geodata::DatumExtensions::All) {
    refs.emplace_back(datum, geodata::Zone::Geographic);
    refs.emplace_back(datum, geodata::Zone::JpAuto);
    for (int zone = 1; zone <= 19; ++zone) refs.emplace_back(datum, geodata::Zone::Jp(zone));
    // The UTM entries must stay below this line, since it is what keeps them from the Tokyo datum.
    if (datum == geodata::Datum::Tokyo) continue;
    refs.emplace_back(datum, geodata::Zone::UtmAuto);
    for (int zone = 51; zone <= 56; ++zone) refs.emplace_back(datum, geodata::Zone::Utm(zone));
  }
  return refs;
}

int ListCommand::Run(const TovcArgs& args, const std::vector<std::string>& positionals) {
  args.Allow("list", {"--format"});
  // Exactly one positional is required, which also makes the front() below valid.
  if (positionals.size() != 1) throw UsageException("tovc list formats か tovc list crs [--format <形式>] です");
  const std::string& what = positionals.front();
  if (what == "formats") return ListFormats(args);
  if (what == "crs") return ListCrs(args);
  throw UsageException("知らない一覧です: " + what + "（formats か crs）");
}

}  // namespace tovc
