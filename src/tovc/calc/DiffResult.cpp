// tovc diff: the differences of the matched points, the result object, and
// the end of the command (lines or the JSON envelope, the "--out" file).

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "support/FilePath.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/FileInputs.h"
#include "tovc/FullPath.h"
#include "tovc/OutputFile.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcOpen.h"
#include "tovc/calc/CalcNumbers.h"
#include "tovc/calc/DiffCommand.h"
#include "tovc/calc/SpotCommands.h"

namespace tovc {
namespace {

using geodata::CoordRef;

// Caps both the printed point lines and the duplicated names printed for a file. The JSON page
// does not use it; Finish takes that size from the paging options.
constexpr std::size_t kDiffListed = 20;

double DiffRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Result adds deltaNote exactly when the compared coordinates are latitude and longitude, so the
// key doubles as the mark that tells OutText which headings and members to use.
bool IsGeographicResult(const Json& result) { return result.contains("deltaNote"); }

// The rows of the listing and of the JSON page: with a threshold the rows
// above it, else the rows that did not match followed (includeOthers) by
// the matched rows, largest displacement first, ties in result order.
std::vector<const Json*> DiffListed(const Json& points, bool hasThreshold, bool includeOthers) {
  // The returned pointers refer into points, so they hold only while that array is neither changed
  // nor replaced. Finish relies on this order: it copies the rows it wants before it overwrites
  // the array.
  std::vector<const Json*> rows;
  if (hasThreshold) {
    // Result writes the member only on a row over the threshold, so its presence is the whole
    // test. These rows keep result order and are not sorted by size.
    for (const Json& row : points) {
      if (row.contains("exceeded")) rows.push_back(&row);
    }
    return rows;
  }
  // The displacement is read once per row, not once per comparison.
  std::vector<std::pair<double, const Json*>> matched;
  for (const Json& row : points) {
    // Only matched rows carry a displacement, so a missing member marks an added or removed point.
    if (const auto it = row.find("horizontal"); it != row.end()) {
      matched.emplace_back(it->get<double>(), &row);
    } else if (includeOthers) {
      rows.push_back(&row);
    }
  }
  // The values compared are already rounded to four decimals: 0.12341 and 0.12339 are both 0.1234
  // here and count as a tie.
  std::stable_sort(matched.begin(), matched.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& entry : matched) rows.push_back(entry.second);
  return rows;
}

std::string DiffNumber(const Json& value) { return JsonOut::Serialize(value); }

// One CSV field of a row's member: the text of a string, the JSON text of a
// number, empty for anything else or a missing member.
std::string DiffCell(const Json& object, std::string_view name) {
  // OutText passes a null value for the side that an added or removed point lacks; that has to
  // give an empty cell, not an error.
  if (!object.is_object()) return "";
  const auto it = object.find(name);
  if (it == object.end()) return "";
  if (it->is_string()) return DiffCommand::Csv(it->get<std::string>());
  if (it->is_number()) return DiffNumber(*it);
  return "";
}

void DiffPrintHuman(const Json& envelope, bool hasThreshold, const std::optional<std::string>& written) {
  // Every line is made before the first is written, so a failure prints
  // nothing.
  std::string text;
  const auto line = [&](const std::string& s) { text += s + "\n"; };
  const auto result = envelope.find("result");
  // Without a result no comparison was made, so the lines name the inputs that are not ok,
  // followed by the error of the command as a whole.
  if (result == envelope.end()) {
    for (const Json& file : envelope.at("files")) {
      const std::string status = DiffCommand::S(file);
      if (status == "ok") continue;
      std::string first = "✕ " + file.at("file").get<std::string>() + " " + status;
      if (const auto missing = file.find("missing"); missing != file.end()) {
        std::vector<std::string> labels;
        for (const Json& item : *missing) {
          const std::string label = item.at("label").get<std::string>();
          // Several missing items can share a label; it is printed once, at the place where it
          // first came.
          if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
        }
        first += "：" + support::JoinTexts(labels, "・");
      }
      if (const auto error = file.find("error"); error != file.end()) first += " " + error->get<std::string>();
      line(first);
      if (const auto duplicates = file.find("duplicates"); duplicates != file.end()) {
        std::vector<std::string> keys;
        for (const Json& key : *duplicates) {
          if (keys.size() == kDiffListed) break;
          keys.push_back(key.get<std::string>());
        }
        line("    重複した点名: " + support::JoinTexts(keys, "・"));
      }
    }
    if (const auto error = envelope.find("error"); error != envelope.end()) line(error->get<std::string>());
    TovcConsole::Out() << text;
    return;
  }
  const Json& r = *result;
  const std::string oldCrs = r.at("oldCrs").get<std::string>();
  const std::string newCrs = r.at("newCrs").get<std::string>();
  if (r.at("asIs").get<bool>()) {
    line("座標の値のまま比べました（変換していません。旧 " + oldCrs + "・新 " + newCrs + "）");
  } else {
    line("比べた座標系: " + r.at("crs").get<std::string>() + "（旧 " + oldCrs + "・新 " + newCrs + "）");
  }
  std::string counts = "対応 " + DiffNumber(r.at("matched")) + "・新だけ " + DiffNumber(r.at("added")) + "・旧だけ " +
                       DiffNumber(r.at("removed")) + "・最大の水平変位 " +
                       DiffCommand::F(4, r.at("maxHorizontal").get<double>()) + " m";
  if (hasThreshold) {
    counts += "・" + DiffNumber(r.at("threshold")) + " m を超えた点 " + DiffNumber(r.at("exceeded"));
  }
  line(counts);
  // Unmatched rows are left out because the loop below reads dX, dY and horizontal with at(),
  // which throws on a row without them.
  const std::vector<const Json*> listed = DiffListed(r.at("points"), hasThreshold, false);
  for (std::size_t i = 0; i < listed.size() && i < kDiffListed; ++i) {
    const Json& row = *listed[i];
    std::string listedLine = "  " + row.at("key").get<std::string>() + ": ΔX " + DiffCommand::F(4, row.at("dX").get<double>()) +
                       "  ΔY " + DiffCommand::F(4, row.at("dY").get<double>());
    // dH is null when the heights have no common basis or one of the two points has no height; the
    // column is then dropped from the line.
    if (row.at("dH").is_number()) listedLine += "  ΔH " + DiffCommand::F(4, row.at("dH").get<double>());
    line(listedLine + "  水平 " + DiffCommand::F(4, row.at("horizontal").get<double>()) + " m");
  }
  // With 25 rows to list, 20 are printed and this line reports the other 5.
  if (listed.size() > kDiffListed) {
    line("  …ほか " + std::to_string(listed.size() - kDiffListed) + " 点（全件は --out <file>）");
  }
  if (const auto warnings = r.find("warnings"); warnings != r.end()) {
    for (const Json& warning : *warnings) line("注意: " + warning.get<std::string>());
  }
  if (written) line("全件: " + *written);
  TovcConsole::Out() << text;
}

}  // namespace

// Gives the move from old to new in metres. Projected coordinates are simply subtracted; latitude
// and longitude differences are scaled by the ellipsoid's radii at the mean latitude of the two
// points. Near 35 degrees on GRS80, 0.00001 degrees comes to about 1.11 m north and 0.91 m east.
std::pair<double, double> DiffCommand::Delta(const P& oldPoint, const P& newPoint, const CoordRef& ref) {
  if (ref.IsProjected()) return {newPoint.V1 - oldPoint.V1, newPoint.V2 - oldPoint.V2};
  const geodata::Ellipsoid ellipsoid = ref.Ellipsoid();
  const double e2 = ellipsoid.E2();
  const double phi = DiffRadians((oldPoint.V1 + newPoint.V1) / 2.0);
  const double s = std::sin(phi);
  const double w = std::sqrt(1.0 - e2 * s * s);
  // m is the radius of curvature along the meridian and n the one across it. East-west distance
  // also shrinks with the cosine of the latitude, which is why only the second value below is
  // multiplied by it.
  const double m = ellipsoid.A * (1.0 - e2) / (w * w * w);
  const double n = ellipsoid.A / w;
  return {DiffRadians(newPoint.V1 - oldPoint.V1) * m, DiffRadians(newPoint.V2 - oldPoint.V2) * n * std::cos(phi)};
}

// Degrees keep ten decimals where metres keep four, because 0.0001 degrees would already be some
// 11 m on the ground.
Json DiffCommand::Xyh(const P& point, const CoordRef& ref) {
  Json object = Json::object();
  if (ref.IsProjected()) {
    object["x"] = RoundAway(point.V1, 4);
    object["y"] = RoundAway(point.V2, 4);
  } else {
    object["lat"] = RoundAway(point.V1, 10);
    object["lon"] = RoundAway(point.V2, 10);
  }
  // The height is written as null instead of being left out, so readers find the key on both kinds
  // of point.
  object["h"] = point.H ? Json(*point.H) : Json(nullptr);
  return object;
}

// Turns the pairs into rows and counts them in one pass. A pair must hold at least one side: when
// Old is empty, New is dereferenced without a further test.
Json DiffCommand::Result(const ResultInput& input, const std::vector<Pair>& pairs) {
  Json points = Json::array();
  std::int64_t matched = 0, added = 0, removed = 0, exceeded = 0;
  double maxHorizontal = 0;
  for (const Pair& pair : pairs) {
    Json row = Json::object();
    row["key"] = pair.Old ? pair.Old->Key : pair.New->Key;
    if (pair.Old && pair.New) {
      ++matched;
      const auto [dX, dY] = Delta(*pair.Old, *pair.New, input.Crs);
      // The distance comes from the unrounded deltas, and both the maximum and the threshold test
      // use it unrounded. With a threshold of 0.05, a displacement of 0.05003 is shown as 0.05 and
      // still counts as exceeded; one of exactly 0.05 does not.
      const double horizontal = std::sqrt(dX * dX + dY * dY);
      maxHorizontal = std::max(maxHorizontal, horizontal);
      row["status"] = "matched";
      row["old"] = Xyh(*pair.Old, input.Crs);
      row["new"] = Xyh(*pair.New, input.Crs);
      row["dX"] = RoundAway(dX, 4);
      row["dY"] = RoundAway(dY, 4);
      // A height difference needs a common height basis as well as a height on both points;
      // otherwise it is null, which is not the same as a difference of 0.
      row["dH"] = input.HeightBasis && pair.Old->H && pair.New->H ? Json(RoundAway(*pair.New->H - *pair.Old->H, 4))
                                                                  : Json(nullptr);
      row["horizontal"] = RoundAway(horizontal, 4);
      if (input.Threshold && horizontal > *input.Threshold) {
        ++exceeded;
        // Never written as false, since DiffListed and OutText test for the key and not for its
        // value.
        row["exceeded"] = true;
      }
    } else if (pair.Old) {
      ++removed;
      row["status"] = "removed";
      row["old"] = Xyh(*pair.Old, input.Crs);
    } else {
      ++added;
      row["status"] = "added";
      row["new"] = Xyh(*pair.New, input.Crs);
    }
    points.push_back(std::move(row));
  }
  Json result = Json::object();
  result["old"] = input.OldArg;
  result["new"] = input.NewArg;
  result["key"] = input.Key;
  result["crs"] = CrsArg::Id(input.Crs);
  result["asIs"] = input.AsIs;
  result["oldCrs"] = CrsArg::Id(input.OldCrs);
  result["newCrs"] = CrsArg::Id(input.NewCrs);
  if (input.HeightBasis) {
    result["heightBasis"] = *input.HeightBasis == geodata::HeightDatum::Orthometric ? "TP" : "ellipsoidal";
  } else {
    result["heightBasis"] = nullptr;
  }
  result["matched"] = matched;
  result["added"] = added;
  result["removed"] = removed;
  result["maxHorizontal"] = RoundAway(maxHorizontal, 4);
  if (input.Threshold) {
    result["threshold"] = *input.Threshold;
    result["exceeded"] = exceeded;
  }
  if (!input.Crs.IsProjected()) {
    result["deltaNote"] = "比べる座標系が緯度経度なので、dX＝北向き・dY＝東向きの m（その場所の楕円体の半径で換算）";
  }
  if (!input.Warnings.empty()) result["warnings"] = Arr(input.Warnings);
  result["points"] = std::move(points);
  return result;
}

// Ends the command in a fixed order: build the full envelope, write the file, then print either
// lines or a page of the JSON. The later steps cut the envelope down, so they cannot come before
// the file.
int DiffCommand::Finish(const TovcArgs& args, int exitCode, std::string_view status, Json files,
                        std::optional<Json> result, const std::optional<std::string>& error,
                        const std::optional<std::string>& outPath, bool hasThreshold, double threshold) {
  (void)threshold;  // the result carries it
  const int offset = Paging::Offset(args);
  const int limit = Paging::Limit(args, 20);
  Json envelope = JsonOut::Envelope("diff", exitCode);
  envelope["status"] = status;
  envelope["files"] = std::move(files);
  if (error) envelope["error"] = *error;
  if (result) envelope["result"] = std::move(*result);
  // Noted before the optional is reset, because the moved-from value must not be used to tell
  // whether there was a result.
  const bool ran = result.has_value();
  result.reset();
  std::optional<std::string> written;
  if (ran && outPath) {
    // At this point the envelope still holds all rows and has no "out" member, so the file gets
    // the complete result whatever page is printed.
    WriteOut(*outPath, envelope, envelope["result"]);
    written = FullPath(*outPath);
  }
  if (!args.Json()) {
    DiffPrintHuman(envelope, hasThreshold, written);
    return exitCode;
  }
  // While TovcOpen::Running is set the rows are not paged and the printed envelope carries them
  // all.
  if (ran && !TovcOpen::Running.load()) {
    Json& shown = envelope["result"];
    const Json& all = shown.at("points");
    const std::vector<const Json*> list = DiffListed(all, hasThreshold, true);
    // Clamping keeps an offset past the end harmless: with 30 rows and offset 50, start is 30,
    // count is 0 and the page is empty.
    const std::size_t start = std::min(list.size(), static_cast<std::size_t>(offset));
    const std::size_t count = std::min(list.size() - start, static_cast<std::size_t>(limit));
    const std::size_t rows = all.size();
    Json page = Json::array();
    for (std::size_t i = start; i < start + count; ++i) page.push_back(*list[i]);
    // This replaces the array that all and list point into. The page and the row count were taken
    // beforehand, and from here on only list.size() may be used.
    shown["points"] = std::move(page);
    const auto size = static_cast<std::size_t>(limit);
    // The paging members are left out only if nothing was withheld. With 30 rows, 3 over the
    // threshold and a limit of 20, they are still added, because the page does not show the other
    // 27.
    if (!(size >= list.size() && size >= rows && offset == 0)) {
      shown["pointsShown"] = count;
      shown["pointsTotal"] = list.size();
      shown["pointsOffset"] = offset;
      // With 45 rows, offset 20 and limit 20 this gives 40; on the last page the key is absent,
      // which tells the caller to stop.
      if (start + count < list.size()) shown["nextOffset"] = start + count;
    }
  }
  if (written) envelope["out"] = *written;
  JsonOut::Print(envelope);
  return exitCode;
}

// The extension decides the format without regard to case: "json" gives the whole envelope,
// anything else, or no extension, gives CSV.
std::string DiffCommand::OutText(const std::string& path, const Json& envelope, const Json& result) {
  const auto extension = support::FilePath::Extension(path);
  if (extension && support::ToLowerInvariant(*extension) == "json") return JsonOut::Serialize(envelope);
  // The text begins with the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding of the Japanese headings.
  std::string text = IsGeographicResult(result)
                         ? "\xEF\xBB\xBF点名,結果,旧 緯度,旧 経度,旧 高さ,新 緯度,新 経度,新 高さ,ΔX(北 m),ΔY(東 m),ΔH,水平変位量,しきい値超え\n"
                         : "\xEF\xBB\xBF点名,結果,旧 X,旧 Y,旧 高さ,新 X,新 Y,新 高さ,ΔX,ΔY,ΔH,水平変位量,しきい値超え\n";
  const bool geographic = IsGeographicResult(result);
  const std::string_view first = geographic ? "lat" : "x";
  const std::string_view second = geographic ? "lon" : "y";
  // Stands in for the absent side of an added or removed point, so that each row still has its 13
  // fields and the columns stay aligned. It is static because the lambda returns a reference to
  // it.
  static const Json kNone;
  for (const Json& row : result.at("points")) {
    const auto side = [&](std::string_view name) -> const Json& {
      const auto it = row.find(name);
      return it == row.end() ? kNone : *it;
    };
    const Json& oldSide = side("old");
    const Json& newSide = side("new");
    text += DiffCell(row, "key") + ',' + DiffCell(row, "status") + ',' + DiffCell(oldSide, first) + ',' +
            DiffCell(oldSide, second) + ',' + DiffCell(oldSide, "h") + ',' + DiffCell(newSide, first) + ',' +
            DiffCell(newSide, second) + ',' + DiffCell(newSide, "h") + ',' + DiffCell(row, "dX") + ',' +
            DiffCell(row, "dY") + ',' + DiffCell(row, "dH") + ',' + DiffCell(row, "horizontal") + ',' +
            (row.contains("exceeded") ? "1" : "") + '\n';
  }
  return text;
}

void DiffCommand::WriteOut(const std::string& path, const Json& envelope, const Json& result) {
  OutputFile::Write(path, std::string_view(OutText(path, envelope, result)));
}

Json DiffCommand::Arr(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

std::string DiffCommand::S(const Json& object) { return object.at("status").get<std::string>(); }

std::string DiffCommand::F(int n, double v) { return tovc::F(n, v); }

std::string DiffCommand::Csv(std::string_view text) { return SpotCommands::Csv(text); }

}  // namespace tovc
