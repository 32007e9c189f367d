/*
 * Finds, reads and writes the JSON sidecar that lies beside a data file. Load takes the first
 * candidate path that exists and hands its bytes to Decode, which parses them, renames Japanese
 * keys to English ones and then fills a CrsSidecar; Encode goes the other way and writes English
 * keys. Content that cannot be used ends in a GeoFileException, a file that yields no bytes in an
 * IOException. Decode also leaves a list of ignored duplicate keys for its thread, which has to be
 * fetched before the next Decode on that thread.
 */
#include "geodata/CrsSidecarIO.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "geodata/GeoFileException.h"
#include "support/FileAccessGuard.h"
#include "support/FilePath.h"
#include "support/IOException.h"
#include "support/JsonOutValue.h"
#include "support/SmallFile.h"
#include "support/Text.h"
#include "support/TextEncodings.h"

namespace geodata {
namespace {

using Json = nlohmann::json;

// Cleared by Decode and filled by Normalize. Being per thread, it needs no lock, but the warnings
// can be seen just on the thread that decoded.
thread_local std::vector<std::string> t_mixedKeyWarnings;

// A value of the document that does not have the form its key needs.
class SidecarValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Japanese names of the items; one table for every depth.
struct JapaneseName {
  std::string_view Japanese;
  std::string_view English;
};
// Two Japanese names lead to "datum", one used for the reference and one for the height, so the
// table cannot be read backwards. Latin keys such as "EPSG" and "X" are listed because the
// comparison is exact and the English keys are lower case.
constexpr JapaneseName kJapaneseNames[] = {
    {"ファイル", "file"},       {"座標参照系", "crs"},      {"測地系", "datum"},
    {"座標系", "system"},       {"系番号", "zone"},         {"EPSG", "epsg"},
    {"軸", "axis"},             {"順序", "order"},          {"単位", "unit"},
    {"表記", "format"},         {"高さ", "height"},         {"基準", "datum"},
    {"ジオイド", "geoid"},      {"列名", "column"},         {"TP差", "offset_to_TP"},
    {"元期", "epoch"},          {"測地成果", "geodetic_results"}, {"観測日", "survey_date"},
    {"標高成果", "height_rev"}, {"定常時補正の版", "pos2jgd"}, {"文字コード", "encoding"},
    {"既知点", "known_points"}, {"備考", "note"},           {"点名", "name"},
    {"X", "x"},                 {"Y", "y"},                 {"緯度", "lat"},
    {"経度", "lon"},            {"公共X", "X_public"},      {"公共Y", "Y_public"},
};

// None means the key is English or unknown; Normalize then keeps it as it is.
std::optional<std::string_view> EnglishOf(std::string_view key) {
  for (const auto& n : kJapaneseNames) {
    if (n.Japanese == key) return n.English;
  }
  return std::nullopt;
}

// The parser refuses nesting deeper than kMaxDepth, so this recursion is
// bounded too.
Json Normalize(const Json& node, const std::string& path) {
  // Elements get the path of their array without an index, so a warning from any known point reads
  // "known_points.x".
  if (node.is_array()) {
    Json out = Json::array();
    for (const auto& element : node) out.push_back(Normalize(element, path));
    return out;
  }
  if (!node.is_object()) return node;
  // Holds pointers into node instead of copies, so node must stay unchanged until both passes are
  // done.
  std::vector<std::pair<const std::string*, const Json*>> members;
  members.reserve(node.size());
  for (auto it = node.begin(); it != node.end(); ++it) members.emplace_back(&it.key(), &it.value());
  // A fixed order makes the outcome independent of how the file lists its keys: it decides which
  // of two Japanese names for one English key is kept, and the order of the warnings.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return support::OrdinalCompare(*a.first, *b.first) < 0; });
  Json out = Json::object();
  // Keys without a translation go in first, so an English name wins wherever it stands in the
  // file.
  for (const auto& [key, value] : members) {
    if (!EnglishOf(*key)) out[*key] = Normalize(*value, path + *key + ".");
  }
  for (const auto& [key, value] : members) {
    const auto english = EnglishOf(*key);
    if (!english) continue;
    const std::string name(*english);
    // With "datum": "JGD2011" and "測地系": "JGD2000" in crs, JGD2011 stays and the warning names
    // crs.datum. An English key whose value is null also blocks the Japanese one.
    if (!out.contains(name)) {
      out[name] = Normalize(*value, path + name + ".");
    } else {
      t_mixedKeyWarnings.push_back(path + name + "（英語名を採用・「" + *key + "」は無視）");
    }
  }
  return out;
}

// A null value reads like a missing key. The pointer belongs to object and is valid as long as
// that is.
const Json* Member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Nothing is converted: a geoid written as the number 2011 instead of "2011" is refused.
std::optional<std::string> String(const Json& object, const char* key) {
  const Json* v = Member(object, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) throw SidecarValueError(std::string(key) + " は文字列ではありません");
  return v->get<std::string>();
}

// A JSON integer within 32 bits, or a number whose value is integral and
// within 32 bits (9.0 reads as 9; 3e9 does not fit and is refused).
std::optional<std::int32_t> Integer(const Json& object, const char* key) {
  const Json* v = Member(object, key);
  if (v == nullptr) return std::nullopt;
  const auto refuse = [key] { return SidecarValueError(std::string(key) + " は整数ではありません"); };
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // Tested first because is_number_integer is true for unsigned values as well, and a huge one
  // read as a signed 64-bit number would turn negative and slip past the upper limit.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(kMax)) throw refuse();
    return static_cast<std::int32_t>(u);
  }
  if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    if (i < kMin || i > kMax) throw refuse();
    return static_cast<std::int32_t>(i);
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined. Both limits are exact as doubles; 9.5 fails because its truncated value is 9.
    if (!std::isfinite(d) || std::trunc(d) != d || d < kMin || d > kMax) throw refuse();
    return static_cast<std::int32_t>(d);
  }
  throw refuse();
}

// Accepts integers as well as fractions, but not a number written as text.
std::optional<double> Number(const Json& object, const char* key) {
  const Json* v = Member(object, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number()) throw SidecarValueError(std::string(key) + " は数値ではありません");
  return v->get<double>();
}

// A section of the wrong type counts as absent, whereas a wrong type inside a section refuses the
// file.
const Json* Section(const Json& root, const char* key) {
  const auto it = root.find(key);
  return it != root.end() && it->is_object() ? &*it : nullptr;
}

// Expects keys already renamed by Normalize. Unknown keys are passed over without a warning, so
// they are gone once the sidecar is encoded again.
CrsSidecar FromJson(const Json& root) {
  CrsSidecar s;
  s.File = String(root, "file");
  s.Encoding = String(root, "encoding");
  s.Note = String(root, "note");
  if (const Json* crs = Section(root, "crs")) {
    auto datum = String(*crs, "datum");
    // The CRS struct has no way to say that its datum is missing, so a crs section without one
    // refuses the whole file.
    if (!datum) throw SidecarValueError("crs.datum がありません");
    CrsSidecar::CRS c;
    c.Datum = std::move(*datum);
    c.System = String(*crs, "system");
    c.Zone = Integer(*crs, "zone");
    c.Epsg = Integer(*crs, "epsg");
    s.Crs = std::move(c);
  }
  if (const Json* axis = Section(root, "axis")) {
    CrsSidecar::AxisSection a;
    a.Order = String(*axis, "order");
    // Order and unit are both required once an axis section exists; format may be left out.
    if (!a.Order) throw SidecarValueError("axis.order がありません");
    a.Unit = String(*axis, "unit");
    if (!a.Unit) throw SidecarValueError("axis.unit がありません");
    a.Format = String(*axis, "format");
    s.Axis = std::move(a);
  }
  // No key is required here or in epoch: an empty object gives a section that is present but holds
  // no values.
  if (const Json* height = Section(root, "height")) {
    CrsSidecar::HeightSection h;
    h.Datum = String(*height, "datum");
    h.Geoid = String(*height, "geoid");
    h.Column = String(*height, "column");
    h.OffsetToTP = Number(*height, "offset_to_TP");
    s.Height = std::move(h);
  }
  if (const Json* epoch = Section(root, "epoch")) {
    CrsSidecar::EpochSection e;
    e.GeodeticResults = String(*epoch, "geodetic_results");
    e.SurveyDate = String(*epoch, "survey_date");
    e.HeightRev = String(*epoch, "height_rev");
    e.Pos2jgd = String(*epoch, "pos2jgd");
    s.Epoch = std::move(e);
  }
  // Anything but an array is ignored, yet one element that is no object refuses the file. An empty
  // array gives an empty list, not none.
  if (const auto it = root.find("known_points"); it != root.end() && it->is_array()) {
    std::vector<CrsSidecar::KnownPoint> points;
    for (const Json& element : *it) {
      if (!element.is_object()) throw SidecarValueError("known_points の要素が不正です");
      CrsSidecar::KnownPoint p;
      p.name = String(element, "name");
      p.x = Number(element, "x");
      p.y = Number(element, "y");
      p.lat = Number(element, "lat");
      p.lon = Number(element, "lon");
      p.X_public = Number(element, "X_public");
      p.Y_public = Number(element, "Y_public");
      points.push_back(std::move(p));
    }
    s.KnownPoints = std::move(points);
  }
  return s;
}

Json Parse(support::BytesView bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    // The parser would skip it silently; a sidecar is UTF-8 without one.
    throw SidecarValueError("1 行目の先頭にバイト順マーク（BOM）があります");
  }
  // The outermost value arrives with depth 0, so the first container refused is the one at level
  // kMaxDepth + 1. Throwing stops the parser at once, before deeper levels are built; returning
  // true keeps every value.
  const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= CrsSidecarIO::kMaxDepth) {
      throw SidecarValueError("入れ子が " + std::to_string(CrsSidecarIO::kMaxDepth) + " 段を超えています");
    }
    return true;
  };
  // Comments in the text are syntax errors, and so are strings that are not valid UTF-8.
  return Json::parse(bytes.begin(), bytes.end(), limitDepth, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

// Builds the exception without throwing it, so that the throw stays visible at the caller.
GeoFileException Unreadable(const std::string& message) {
  return GeoFileException(GeoFileErrorKind::ParseFailed, "補足ファイル .acrs を読めません（" + message + "）");
}

// An absent text becomes a null pointer, which differs from an empty text.
support::JsonOutPtr Text(const std::optional<std::string>& value) {
  return value ? support::JsonOutValue::Str(*value) : nullptr;
}

// Something other than a folder is there; a link to nothing is missing, and
// an entry that cannot be examined counts as there so that reading it
// reports the problem instead of passing over a sidecar the user put there.
bool CandidateExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link is judged by its target. A folder that bears a sidecar name is
  // passed over.
  if (::stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  // Both codes mean that nothing is there. Others, such as a denied permission, count as present.
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace

// Keeps the data file's extension: "points.csv" gives "points.csv.acrs", the first path
// CandidatePaths looks for.
std::string CrsSidecarIO::SidecarFileName(std::string_view dataFile) { return std::string(dataFile) + ".acrs"; }

// The order is the priority. For "points.csv" it is points.csv.acrs, points.acrs,
// points.csv.crs.json, points.crs.json. The full name comes first within each kind because
// points.csv and points.txt would share points.acrs. Without an extension the stem equals the full
// name and is left out.
std::vector<std::string> CrsSidecarIO::CandidatePaths(std::string_view dataFile) {
  const std::string full(dataFile);
  const bool hasExtension = support::FilePath::Extension(dataFile).has_value();
  const std::string stem = std::string(support::FilePath::Folder(dataFile)) + std::string(support::FilePath::NameWithoutExtension(dataFile));
  std::vector<std::string> paths;
  paths.push_back(full + ".acrs");
  if (hasExtension) paths.push_back(stem + ".acrs");
  paths.push_back(full + ".crs.json");
  if (hasExtension) paths.push_back(stem + ".crs.json");
  return paths;
}

// Stops at the first path that exists without looking inside, so a damaged sidecar is reported by
// Load instead of being replaced by a later candidate.
std::optional<std::string> CrsSidecarIO::Locate(const std::string& dataFile) {
  for (std::string& path : CandidatePaths(dataFile)) {
    if (CandidateExists(path)) return std::move(path);
  }
  return std::nullopt;
}

// No sidecar is a normal result, returned as an empty LoadResult. The access guard comes before
// the first read of the file.
CrsSidecarIO::LoadResult CrsSidecarIO::Load(const std::string& dataFile) {
  const std::optional<std::string> path = Locate(dataFile);
  if (!path) return LoadResult{};
  support::FileAccessGuard::Read(*path);
  const auto bytes = support::SmallFile::TryReadBytes(*path, support::SmallFile::kDefaultCap);
  if (!bytes) throw support::IOException(support::SmallFile::kCannotRead + *path);
  return LoadResult{true, Decode(support::AsBytes(*bytes)), *path};
}

CrsSidecar CrsSidecarIO::Decode(support::BytesView bytes) {
  // Cleared before anything can throw, so a failed call does not leave the warnings of an earlier
  // file.
  t_mixedKeyWarnings.clear();
  try {
    const Json root = Normalize(Parse(bytes), "");
    // Tested after Normalize, which passes arrays and plain values through; FromJson needs an
    // object.
    if (!root.is_object()) throw SidecarValueError("補足ファイルの先頭はオブジェクトではありません");
    return FromJson(root);
  } catch (const SidecarValueError& e) {
    throw Unreadable(e.what());
  } catch (const Json::exception& e) {
    // Turns the parser's own errors into the same exception, so callers need not know the JSON
    // library.
    throw Unreadable(e.what());
  }
}

// Key names here must match those in FromJson, or a value is written that is not read back.
// Sections that are absent are left out.
support::Bytes CrsSidecarIO::Encode(const CrsSidecar& s) {
  support::JsonOutObject root;
  root.Set("file", Text(s.File));
  if (s.Crs) {
    auto crs = std::make_shared<support::JsonOutObject>();
    crs->Set("datum", support::JsonOutValue::Str(s.Crs->Datum));
    crs->Set("system", Text(s.Crs->System));
    crs->Set("zone", s.Crs->Zone);
    crs->Set("epsg", s.Crs->Epsg);
    root.Set("crs", crs);
  }
  if (s.Axis) {
    auto axis = std::make_shared<support::JsonOutObject>();
    axis->Set("order", Text(s.Axis->Order));
    axis->Set("unit", Text(s.Axis->Unit));
    axis->Set("format", Text(s.Axis->Format));
    root.Set("axis", axis);
  }
  if (s.Height) {
    auto height = std::make_shared<support::JsonOutObject>();
    height->Set("datum", Text(s.Height->Datum));
    height->Set("geoid", Text(s.Height->Geoid));
    height->Set("column", Text(s.Height->Column));
    height->Set("offset_to_TP", s.Height->OffsetToTP);
    root.Set("height", height);
  }
  if (s.Epoch) {
    auto epoch = std::make_shared<support::JsonOutObject>();
    epoch->Set("geodetic_results", Text(s.Epoch->GeodeticResults));
    epoch->Set("survey_date", Text(s.Epoch->SurveyDate));
    epoch->Set("height_rev", Text(s.Epoch->HeightRev));
    epoch->Set("pos2jgd", Text(s.Epoch->Pos2jgd));
    root.Set("epoch", epoch);
  }
  root.Set("encoding", Text(s.Encoding));
  // A list that is present but empty is written as an empty array, which Decode reads back as an
  // empty list.
  if (s.KnownPoints) {
    auto list = std::make_shared<support::JsonOutArray>();
    for (const auto& p : *s.KnownPoints) {
      // The list keeps a pointer to the object, so each point needs a new one.
      auto point = std::make_shared<support::JsonOutObject>();
      point->Set("name", Text(p.name));
      point->Set("x", p.x);
      point->Set("y", p.y);
      point->Set("lat", p.lat);
      point->Set("lon", p.lon);
      point->Set("X_public", p.X_public);
      point->Set("Y_public", p.Y_public);
      list->Items.push_back(point);
    }
    root.Set("known_points", list);
  }
  root.Set("note", Text(s.Note));
  std::string text;
  try {
    text = support::JsonOutValue::Serialize(root);
  } catch (const std::invalid_argument& e) {
    // A number the file cannot hold (not finite): the sidecar is not written.
    throw GeoFileException(GeoFileErrorKind::ParseFailed, e.what());
  }
  auto bytes = support::TextEncodings::Utf8().Encode(text);
  // Encoding gives no bytes when the text cannot be converted; then the caller gets an exception,
  // not a partial result.
  if (!bytes) throw GeoFileException(GeoFileErrorKind::EncodingConversionFailed, "UTF-8");
  return *std::move(bytes);
}

// Refers to the calling thread's live list: copy it to keep it, because the next Decode on this
// thread clears it.
const std::vector<std::string>& CrsSidecarIO::LastMixedKeyWarnings() { return t_mixedKeyWarnings; }

}  // namespace geodata
