/*
 * Takes two point files from the command line to a list of matched, removed and added points. Run
 * refuses a wrong request first, then loads both files, extracts their keyed points, brings the
 * heights onto one basis, moves the positions into the comparison reference, and matches. Heights
 * have to go before positions, because the geoid is looked up with coordinates still in each
 * file's own reference. A wrong request leaves as UsageException, while a file that cannot be
 * compared still ends in Finish with a status and exit code 1 or 3. The matched pairs are pointers
 * into the point lists that Run holds.
 */
#include "tovc/calc/DiffCommand.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/EngineService.h"
#include "engine/GeoidCorrection.h"
#include "engine/PointConverter.h"
#include "geodata/GeoMath.h"
#include "geodata/SurveyCalc.h"
#include "session/FileConversionSession.h"
#include "support/FilePath.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/FileInputs.h"
#include "tovc/FullPath.h"
#include "tovc/OutputFile.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/CalcNumbers.h"

namespace tovc {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::HeightDatum;
using geodata::SurveyCalc;

constexpr std::string_view kDiffUsage =
    "tovc diff <旧> <新> --key <点名の列|name> [--crs <比べる座標系> | --as-is] [--threshold <m>] [--out <file.csv|json>]";

std::string DiffOfIds(const CoordRef& oldRef, const CoordRef& newRef) {
  return "（旧 " + CrsArg::Id(oldRef) + "・新 " + CrsArg::Id(newRef) + "）";
}

std::string_view BasisWord(HeightDatum datum) { return geodata::HeightDatumExtensions::DisplayName(datum); }

std::string_view GeoidWord(geodata::GeoidModel model) {
  return model == geodata::GeoidModel::Geoid2024 ? "ジオイド2024" : "ジオイド2011";
}

// A key's value of one point, or none when the point does not carry it.
struct KeyLookup {
  // The three sources are tried in a fixed order: the point's name, then a CSV column, then the
  // attributes. Points sets IsName and Column once per file, so the same source is used for each
  // of its points.
  bool IsName = false;
  std::optional<std::size_t> Column;
  std::string Key;

  const std::string* Find(const geodata::GeoFeatureRecord& feature, const geodata::GeoPointRecord& point,
                          std::string& scratch) const {
    if (IsName) return &point.Name;
    if (Column) {
      // A row may have fewer fields than the header line; its point then counts as one with an
      // empty key.
      if (*Column >= point.SourceFields.size()) return nullptr;
      // The field is copied into the caller's scratch string, so the returned pointer holds just
      // until the next Find with the same scratch.
      scratch = std::string(point.SourceFields[*Column]);
      return &scratch;
    }
    // An attribute of the feature wins over one of the same name on the point.
    if (const std::string* value = feature.Attributes.Find(Key)) return value;
    return point.Attributes.Find(Key);
  }
};

// The geographic position of a point in its reference; none when it is not
// a position on the Earth.
std::optional<geodata::GeodeticPoint> PositionOf(const DiffCommand::P& point, const CoordRef& ref) {
  // With a fixed zone number V1 and V2 are plane coordinates and have to be unprojected; otherwise
  // they already are latitude and longitude and need no more than the range check.
  if (ref.Zone.FixedNumber()) {
    const auto position = SurveyCalc::Unproject(ref.Datum, ref.Zone, point.V1, point.V2);
    if (!position || !geodata::GeoMath::IsValidGeographic(position->Latitude, position->Longitude)) return std::nullopt;
    return position;
  }
  if (!geodata::GeoMath::IsValidGeographic(point.V1, point.V2)) return std::nullopt;
  return geodata::GeodeticPoint{point.V1, point.V2};
}

// Being noreturn matters to Transform, which dereferences the position straight after the check
// that calls this.
[[noreturn]] void NotGeographic(const std::string& key) {
  throw UsageException("点 " + key + " を緯度経度に直せませんでした");
}

}  // namespace

// The check owns the session and lends it to a callback, so whatever the comparison needs is
// copied out there; afterwards the session is gone.
DiffCommand::LoadResult DiffCommand::Load(const std::string& fullPath, const std::optional<CoordRef>& from) {
  std::optional<Loaded> taken;
  const auto keep = [&](session::FileConversionSession& session) {
    Loaded loaded;
    loaded.Ref = session.EffectiveInputRef();
    loaded.Features = session.InputFeatureSetForMap();
    loaded.Headers = session.InputFeatures.Headers;
    loaded.Sidecar = session.CombinedSidecar();
    for (const geodata::SidecarStatusRow& row : session.InputSidecarStatus()) {
      // HeightBasis reads this flag to refuse a guess from the file format when the check reports
      // the height item as missing.
      if (row.Item == "高さの基準" && row.IsMissing) loaded.HeightItemMissing = true;
    }
    if (session.InputFormat) loaded.Format = *session.InputFormat;
    taken = std::move(loaded);
  };
  const Json checked = ConvertCommand::CheckFile(fullPath, keep, from);
  LoadResult result;
  result.Summary = Json::object();
  result.Summary["file"] = checked.at("file");
  result.Summary["status"] = checked.at("status");
  // These members are copied just when the check produced them, so their absence in the summary
  // carries meaning.
  for (const char* name : {"format", "inputCrs", "missing", "hint", "error"}) {
    if (const auto it = checked.find(name); it != checked.end()) result.Summary[name] = *it;
  }
  // The callback may have run although the check did not end in "ok"; such contents are dropped,
  // and Run tells a usable file by Session being set.
  if (checked.at("status") == "ok" && taken) result.Session = std::move(taken);
  return result;
}

// Walks the features once, collecting a point wherever there is a non-empty key and a coordinate
// pair, then looks for repeated keys. An absent key gives none, which Run reports as a wrong
// --key, whereas a key that exists but yields no points gives an empty list.
std::optional<DiffCommand::PointsResult> DiffCommand::Points(const Loaded& loaded, const std::string& key) {
  KeyLookup lookup;
  lookup.Key = key;
  // "name" means the point name even when a CSV column has that header, since the headers are then
  // not searched.
  lookup.IsName = key == "name";
  bool exists = lookup.IsName;
  if (!lookup.IsName) {
    for (std::size_t i = 0; i < loaded.Headers.size(); ++i) {
      // With two columns of the same header the first one is used.
      if (loaded.Headers[i] == key) {
        lookup.Column = i;
        exists = true;
        break;
      }
    }
  }
  PointsResult result;
  std::string scratch;
  const geodata::FeatureList& features = loaded.Features.Features;
  const bool geographic = !loaded.Ref.IsProjected();
  for (std::size_t i = 0; i < features.size(); ++i) {
    const geodata::GeoFeatureRecord& feature = features[i];
    const std::optional<geodata::GeoPointRecord> point = feature.PointRecord();
    if (!point) continue;
    const std::string* value = lookup.Find(feature, *point, scratch);
    // An attribute key has no header to prove it exists, so it counts as existing once a point
    // carries it, even with an empty value.
    if (value && !lookup.IsName && !lookup.Column) exists = true;
    const std::string_view trimmed = value ? support::TrimWhiteSpace(*value) : std::string_view{};
    if (trimmed.empty()) {
      // Counted before the coordinates are looked at, so a point lacking both key and coordinates
      // is included in this number.
      ++result.EmptyKeys;
      continue;
    }
    const auto pair = point->InputPair(loaded.Ref);
    // A point without a coordinate pair is left out and not counted.
    if (!pair) continue;
    // The trimmed view may point into scratch or into the point of this pass, so the key needs its
    // own copy to outlive the loop step.
    std::string text(trimmed);
    // A pair taken as latitude and longitude must be one; converting it
    // would give no position at all.
    if (geographic ? !geodata::GeoMath::IsValidGeographic(pair->first, pair->second)
                   : !std::isfinite(pair->first) || !std::isfinite(pair->second)) {
      NotGeographic(text);
    }
    std::optional<double> height = point->Height;
    // A height that is not finite is treated as no height; the point itself stays in the
    // comparison by position.
    if (height && !std::isfinite(*height)) height.reset();
    result.Points.push_back(P{std::move(text), pair->first, pair->second, height});
  }
  if (!exists) return std::nullopt;
  // The first point of a key stays; the list no longer moves while the
  // views into its keys live.
  std::unordered_set<std::string_view> seen;
  std::unordered_set<std::string_view> repeated;
  seen.reserve(result.Points.size());
  std::vector<bool> dropped(result.Points.size(), false);
  for (std::size_t i = 0; i < result.Points.size(); ++i) {
    const std::string_view k = result.Points[i].Key;
    if (seen.insert(k).second) continue;
    dropped[i] = true;
    // A second set keeps each repeated key to one entry: A, B, A, A reports A once.
    if (repeated.insert(k).second) result.Duplicates.emplace_back(k);
  }
  if (!result.Duplicates.empty()) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < result.Points.size(); ++i) {
      if (!dropped[i]) result.Points[kept++] = std::move(result.Points[i]);
    }
    result.Points.resize(kept);
  }
  return result;
}

// The sources are asked from the most to the least explicit: a sidecar that says there are no
// heights, a datum in the sidecar, the check's missing item, and last the default of the file
// format. The order matters, because the format default would otherwise hide a basis that is
// declared absent or unknown.
DiffCommand::HeightBasisResult DiffCommand::HeightBasis(const Loaded& loaded) {
  const auto& sidecar = loaded.Sidecar;
  // "none" is compared without regard to case and has to be caught before the datum lookup below,
  // as it means no heights at all, not a datum to convert from.
  if (sidecar && sidecar->Height && sidecar->Height->Datum &&
      support::ToUpperInvariant(*sidecar->Height->Datum) == "NONE") {
    return {"高さなし（height.datum: none）", 0, false, HeightDatum::Orthometric};
  }
  if (sidecar) {
    // The offset to TP comes just from the sidecar; a basis taken from the format has offset 0.
    if (const auto datum = sidecar->HeightDatum()) return {"", sidecar->HeightOffsetToTP(), true, *datum};
  }
  if (loaded.HeightItemMissing) return {"高さの基準（標高か楕円体高か）が分かりません", 0, false, HeightDatum::Orthometric};
  return {"", 0, true, geodata::GeoFileFormatInfo::HeightDatum(loaded.Format)};
}

// A model named in the sidecar wins. Otherwise the datum decides: the JGD2024 family and WGS 84
// take the 2024 model, the remaining datums the 2011 one.
geodata::GeoidModel DiffCommand::GeoidFor(const std::optional<geodata::CrsSidecar>& sidecar, Datum datum) {
  if (sidecar) {
    if (const auto model = sidecar->GeoidModel()) return *model;
  }
  return Family(datum) == "jgd2024" || datum == Datum::Wgs84 ? geodata::GeoidModel::Geoid2024
                                                             : geodata::GeoidModel::Geoid2011;
}

std::optional<double> DiffCommand::GeoidAt(const P& point, const CoordRef& ref, geodata::GeoidModel model) {
  const auto position = PositionOf(point, ref);
  if (!position) return std::nullopt;
  const double n = model == geodata::GeoidModel::Geoid2024
                       ? engine::GeoidCorrection::CalculateGeoid2024(position->Latitude, position->Longitude)
                       : engine::GeoidCorrection::CalculateGeoid2011(position->Latitude, position->Longitude);
  // The engine answers with a plain double, so a value that stands for no geoid height has to be
  // sorted out here before it enters a subtraction.
  if (!engine::GeoidCorrection::IsValidGeoid(n)) return std::nullopt;
  return n;
}

// Works in place and changes just the heights. It must be given the reference the points are in at
// that moment, since the geoid height is read at their position; calling it after Transform with
// the file's old reference would read the wrong place.
std::size_t DiffCommand::NormalizeHeights(std::vector<P>& points, const CoordRef& ref, const HeightBasisResult& basis,
                                          HeightDatum common, geodata::GeoidModel model) {
  std::size_t lost = 0;
  for (P& point : points) {
    if (!point.H) continue;
    double h = *point.H;
    // The offset belongs to orthometric heights alone and is applied even when the basis already
    // equals the common one; a file 0.5 m off TP would otherwise show that 0.5 m as a difference.
    if (basis.Datum == HeightDatum::Orthometric) h += basis.OffsetToTP;
    if (basis.Datum != common) {
      const auto n = GeoidAt(point, ref, model);
      if (!n) {
        // The point loses its height but stays in the list, so its position is still compared; the
        // count feeds a warning in Run.
        point.H.reset();
        ++lost;
        continue;
      }
      // Orthometric height is ellipsoidal height minus geoid height: 78.5 m with a geoid height of
      // 36.5 m gives 42.0 m, and the other direction adds it back.
      h = basis.Datum == HeightDatum::Ellipsoidal ? h - *n : h + *n;
    }
    point.H = h;
  }
  return lost;
}

std::vector<DiffCommand::P> DiffCommand::Transform(const std::vector<P>& points, const CoordRef& from,
                                                   const CoordRef& to) {
  // Equal references return the values untouched, so no rounding from unprojecting and projecting
  // again shows up as a difference.
  if (from == to) return points;
  std::vector<P> out;
  out.reserve(points.size());
  for (const P& point : points) {
    const auto position = PositionOf(point, from);
    if (!position) NotGeographic(point.Key);
    double lat = position->Latitude;
    double lon = position->Longitude;
    // A change of zone within one datum skips this step and goes from plane to geographic to
    // plane.
    if (from.Datum != to.Datum) {
      const auto conversion =
          engine::PointConverter::ConvertAll(from.Datum, std::nullopt, std::nullopt, std::nullopt, lat, lon);
      bool found = false;
      for (const auto& row : conversion.Results) {
        // The converter returns rows for several datums; the first one of the wanted datum is
        // taken. If there is none, the point is refused below and not passed on with its old
        // position.
        if (row.Datum != to.Datum) continue;
        lat = row.Latitude;
        lon = row.Longitude;
        found = true;
        break;
      }
      if (!found || !geodata::GeoMath::IsValidGeographic(lat, lon)) NotGeographic(point.Key);
    }
    // Key and height are carried over as they are; V1 and V2 are the values replaced below.
    P moved = point;
    if (to.Zone.FixedNumber()) {
      const auto plane = SurveyCalc::Project(to.Datum, to.Zone, lat, lon);
      // A result that is not finite is refused here, before it could reach the differences.
      if (!plane || !std::isfinite(plane->X) || !std::isfinite(plane->Y)) {
        throw UsageException("点 " + point.Key + " を " + CrsArg::Id(to) + " に投影できませんでした");
      }
      moved.V1 = plane->X;
      moved.V2 = plane->Y;
    } else {
      moved.V1 = lat;
      moved.V2 = lon;
    }
    out.push_back(std::move(moved));
  }
  return out;
}

std::string DiffCommand::Family(Datum datum) {
  const std::string_view text = geodata::DatumExtensions::RawValue(datum);
  // Any datum text beginning with "jgd2024" collapses to one family, so callers that must tell its
  // members apart compare the datums themselves.
  return text.starts_with("jgd2024") ? std::string("jgd2024") : std::string(text);
}

// Looks the old points up in a hash table of the new keys, then appends the new points whose key
// was not seen. Old A, B against new B, C gives (A, none), (B, B), (none, C). The pairs and the
// tables refer to the two lists, which must outlive the result and must not be resized or moved
// from meanwhile.
std::vector<DiffCommand::Pair> DiffCommand::Match(const std::vector<P>& olds, const std::vector<P>& news) {
  std::unordered_map<std::string_view, std::size_t> byKey;
  byKey.reserve(news.size());
  // emplace leaves an existing entry alone, so the first new point of a key would be the one
  // matched; Run ends before this step when a key repeats.
  for (std::size_t i = 0; i < news.size(); ++i) byKey.emplace(news[i].Key, i);
  std::unordered_set<std::string_view> oldKeys;
  oldKeys.reserve(olds.size());
  std::vector<Pair> pairs;
  pairs.reserve(olds.size() + news.size());
  for (const P& point : olds) {
    oldKeys.insert(point.Key);
    const auto it = byKey.find(point.Key);
    pairs.push_back(Pair{&point, it == byKey.end() ? nullptr : &news[it->second]});
  }
  for (const P& point : news) {
    if (!oldKeys.contains(point.Key)) pairs.push_back(Pair{nullptr, &point});
  }
  return pairs;
}

int DiffCommand::Run(const TovcArgs& args, const std::vector<std::string>& positionals) {
  // Every check of the command line comes before anything is loaded.
  args.Allow("diff", {"--key", "--crs", "--as-is", "--threshold", "--out", "--from", "--offset", "--limit"});
  (void)Paging::Offset(args);
  (void)Paging::Limit(args, 20);
  if (positionals.size() != 2) throw UsageException(std::string(kDiffUsage));
  const auto key = args.Option("--key");
  if (!key) throw UsageException("--key がありません（点名で対応付けるなら --key name、CSV の列なら列名）");
  std::optional<double> threshold;
  if (const auto text = args.Option("--threshold")) {
    threshold = ReadNumber(*text);
    // Negated so that anything not comparable as zero or more is refused as well.
    if (!threshold || !std::isfinite(*threshold) || !(*threshold >= 0)) {
      throw UsageException("--threshold は 0 以上の数値（m）です");
    }
    if (*threshold == 0) threshold = 0.0;  // "-0" is 0, never printed as "-0"
  }
  const auto outPath = args.Option("--out");
  if (outPath) {
    const auto extension = support::FilePath::Extension(*outPath);
    // The extension decides the output format without regard to case; a path without one becomes
    // the empty text and is refused.
    const std::string lower = extension ? support::ToLowerInvariant(*extension) : std::string();
    if (lower != "csv" && lower != "json") throw UsageException("--out は .csv か .json のファイルです");
    TovcSandbox::Check(*outPath, "出力");
    // Checked before loading, so an existing output file is reported without first working through
    // two large inputs.
    OutputFile::RefuseExisting(*outPath);
  }
  std::optional<CoordRef> from;
  if (const auto text = args.Option("--from")) from = CrsArg::Parse(*text);
  std::optional<CoordRef> crs;
  if (const auto text = args.Option("--crs")) crs = CrsArg::Parse(*text);
  const bool asIs = args.HasFlag("--as-is");
  if (asIs && crs) {
    throw UsageException("--as-is（値のまま比べる）と --crs（比べる座標系に変換する）は一緒に使えません");
  }
  // The target needs a definite zone to project into, which auto does not give.
  if (crs && crs->Zone.IsAuto()) throw UsageException("比べる座標系に auto は使えません（系番号を指定してください）");
  for (const std::string& path : positionals) {
    TovcSandbox::Check(path, "入力");
    std::error_code ec;
    // The error code overload keeps a file system error from throwing its own exception; such a
    // path, like a directory, is reported as not being a file.
    if (!std::filesystem::is_regular_file(FullPath(path), ec)) throw UsageException("ファイルがありません: " + path);
  }

  (void)engine::EngineService::Initialize();
  LoadResult oldFile = Load(FullPath(positionals[0]), from);
  LoadResult newFile = Load(FullPath(positionals[1]), from);
  // Old first, new second: the duplicate report further down indexes this array by the same order.
  Json files = Json::array({oldFile.Summary, newFile.Summary});
  if (!oldFile.Session || !newFile.Session) {
    // Missing parameters in either file take precedence over a failure of the other, giving exit
    // code 3 instead of 1. No output path is passed on in this case.
    const bool missing = oldFile.Summary.at("status") == "missing_parameters" ||
                         newFile.Summary.at("status") == "missing_parameters";
    return Finish(args, missing ? 3 : 1, missing ? "missing_parameters" : "failed", std::move(files), std::nullopt, std::nullopt,
                  std::nullopt, threshold.has_value(), threshold.value_or(0));
  }
  Loaded& olds = *oldFile.Session;
  Loaded& news = *newFile.Session;
  const CoordRef oldRef = olds.Ref;
  const CoordRef newRef = news.Ref;
  // Without --crs the old file's reference is the one compared in, and --as-is keeps it too.
  CoordRef target = oldRef;
  std::vector<std::string> warnings;
  if (asIs) {
    // Raw values are comparable just within the same definite zone. The datums may differ, which
    // the warning below states.
    if (oldRef.Zone != newRef.Zone || oldRef.Zone.IsAuto()) {
      throw UsageException("--as-is（値のまま比べる）は、旧と新が同じ系・同じ帯のときだけ使えます" +
                           DiffOfIds(oldRef, newRef));
    }
    warnings.push_back("座標の値のまま比べました（変換していません。旧 " + CrsArg::Id(oldRef) + "・新 " +
                       CrsArg::Id(newRef) + "）。測地系・元期（地震時・定常時などの補正）の違いは、そのまま差に出ます");
  } else {
    if (crs) {
      target = *crs;
    } else if (oldRef.Zone.IsAuto()) {
      throw UsageException("旧の座標系が auto です。--crs で比べる座標系を指定してください");
    }
    const std::string oldFamily = Family(oldRef.Datum);
    // Family puts the JGD2024 datums together, so two different members of it would pass the first
    // test; the second one catches them.
    if (oldFamily != Family(newRef.Datum) || (oldFamily == "jgd2024" && oldRef.Datum != newRef.Datum)) {
      warnings.push_back("元期（測地成果）が違います: 旧 " + std::string(geodata::DatumExtensions::DisplayName(oldRef.Datum)) +
                         "・新 " + std::string(geodata::DatumExtensions::DisplayName(newRef.Datum)) + "。" +
                         std::string(geodata::DatumExtensions::DisplayName(target.Datum)) +
                         " に変換して比べましたが、元期の補正（地殻変動）はしていません");
    }
  }

  auto oldPoints = Points(olds, *key);
  if (!oldPoints) throw UsageException("--key「" + *key + "」が 旧のファイルにありません（点名なら name。CSV は列名・属性名）");
  auto newPoints = Points(news, *key);
  if (!newPoints) throw UsageException("--key「" + *key + "」が 新のファイルにありません（点名なら name。CSV は列名・属性名）");
  // The features are no longer needed; a large file's rows go now.
  olds.Features = {};
  news.Features = {};
  if (!oldPoints->Duplicates.empty() || !newPoints->Duplicates.empty()) {
    // The sides stand in the same order as the entries of files.
    const PointsResult* sides[] = {&*oldPoints, &*newPoints};
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& duplicates = sides[i]->Duplicates;
      if (duplicates.empty()) continue;
      files[i]["status"] = "invalid_input";
      // The list is cut to 50 keys for each file, while the error text gives the full counts: 120
      // repeated keys list 50 and report 120.
      files[i]["duplicates"] =
          Arr(std::vector<std::string>(duplicates.begin(), duplicates.begin() + std::min<std::size_t>(duplicates.size(), 50)));
    }
    const std::string error = "点名が重複しています（旧 " + std::to_string(oldPoints->Duplicates.size()) + "・新 " +
                              std::to_string(newPoints->Duplicates.size()) + " 件）。対応付けられないので比べません";
    return Finish(args, 1, "invalid_input", std::move(files), std::nullopt, error, std::nullopt, threshold.has_value(),
                  threshold.value_or(0));
  }
  if (oldPoints->EmptyKeys > 0 || newPoints->EmptyKeys > 0) {
    warnings.push_back("点名（" + *key + "）が空の点を除きました（旧 " + std::to_string(oldPoints->EmptyKeys) + "・新 " +
                       std::to_string(newPoints->EmptyKeys) + "）");
  }

  // Heights, in each file's own reference before any transformation.
  const HeightBasisResult oldBasis = HeightBasis(olds);
  const HeightBasisResult newBasis = HeightBasis(news);
  std::optional<HeightDatum> common;
  if (oldBasis.Determined && newBasis.Determined) {
    // Two ellipsoidal files are compared as ellipsoidal, without any geoid. When the bases differ,
    // the orthometric one is chosen and just the ellipsoidal file needs its geoid model.
    common = oldBasis.Datum == newBasis.Datum ? oldBasis.Datum : HeightDatum::Orthometric;
    const geodata::GeoidModel oldModel = GeoidFor(olds.Sidecar, oldRef.Datum);
    const geodata::GeoidModel newModel = GeoidFor(news.Sidecar, newRef.Datum);
    const std::size_t oldLost = NormalizeHeights(oldPoints->Points, oldRef, oldBasis, *common, oldModel);
    const std::size_t newLost = NormalizeHeights(newPoints->Points, newRef, newBasis, *common, newModel);
    if (oldBasis.Datum != newBasis.Datum) {
      // The warning names the model of the file that was converted, which is the ellipsoidal one.
      const geodata::GeoidModel model = oldBasis.Datum == HeightDatum::Ellipsoidal ? oldModel : newModel;
      warnings.push_back("高さの基準が違います（旧 " + std::string(BasisWord(oldBasis.Datum)) + "・新 " +
                         std::string(BasisWord(newBasis.Datum)) + "）。楕円体高を" + std::string(GeoidWord(model)) +
                         "で標高にしてから ΔH を出しました（ジオイドは .acrs の height.geoid、無ければ測地系で決まるもの）");
    }
    if (oldLost > 0 || newLost > 0) {
      warnings.push_back("ジオイド高が得られず標高にできない点は ΔH を出していません（旧 " + std::to_string(oldLost) +
                         "・新 " + std::to_string(newLost) + "）");
    }
  } else {
    // One undetermined file is enough to leave common empty; the comparison then goes on with
    // positions, and the warning gives the reason for each side concerned.
    std::string reasons;
    if (!oldBasis.Determined) reasons = "旧は" + oldBasis.Reason;
    if (!newBasis.Determined) reasons += (reasons.empty() ? "新は" : "・新は") + newBasis.Reason;
    warnings.push_back("ΔH は出していません（" + reasons + "。高さの基準を .acrs の height.datum で指定してください）");
  }

  // Heights are already on the common basis here and pass through Transform unchanged; --as-is
  // skips this step, so the values stay as read.
  if (!asIs) {
    oldPoints->Points = Transform(oldPoints->Points, oldRef, target);
    newPoints->Points = Transform(newPoints->Points, newRef, target);
  }
  ResultInput input;
  input.OldArg = positionals[0];
  input.NewArg = positionals[1];
  input.Key = *key;
  input.Crs = target;
  input.OldCrs = oldRef;
  input.NewCrs = newRef;
  input.AsIs = asIs;
  input.HeightBasis = common;
  input.Threshold = threshold;
  input.Warnings = std::move(warnings);
  // The pairs point into both lists, which stay alive and unmodified until Run returns.
  Json result = Result(input, Match(oldPoints->Points, newPoints->Points));
  // A comparison that ran hands over exit code 0 however large the differences are; this is also
  // the one call that passes the output path.
  return Finish(args, 0, "ok", std::move(files), std::move(result), std::nullopt, outPath, threshold.has_value(), threshold.value_or(0));
}

}  // namespace tovc
