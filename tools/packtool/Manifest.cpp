/*
 * Turns a JSON manifest and the source files it names into sections with encoded bodies, ready for
 * the pack writer. LoadManifest parses the text and hands the elements of "sections" to
 * ReadSection, which checks fields, gathers tags and then follows a mesh path (ReadMeshLayers,
 * EncodeMeshBody) or a grid path (ReadAscGrid or ReadIsgGrid, EncodeGridBody). A Context with the
 * manifest's path and folder goes through the helpers, so that Bad can name the manifest and
 * Resolve can find sources. A failed check throws, and no partial Manifest is returned.
 */
#include "Manifest.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "EventTags.h"
#include "Sources.h"
#include "ToolError.h"
#include "support/Text.h"

namespace packtool {

namespace {

using Json = nlohmann::ordered_json;

struct Context {
  std::filesystem::path Manifest;
  std::filesystem::path Folder;
};

// `where` brings its own ": " ending and is empty for fields of the root, so the parts are joined
// without a separator.
[[noreturn]] void Bad(const Context& ctx, const std::string& where, const std::string& what) {
  throw ToolError(ctx.Manifest.string() + ": " + where + what);
}

// find gives end() for an absent key and also when obj is not an object, so both cases end in the
// same message.
const Json& Member(const Context& ctx, const Json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) Bad(ctx, where, std::string("\"") + key + "\" がありません");
  return *it;
}

std::string Text(const Context& ctx, const Json& v, const std::string& where, const char* key) {
  if (!v.is_string()) Bad(ctx, where, std::string("\"") + key + "\" が文字列ではありません");
  return v.get<std::string>();
}

// Accepts JSON integers from lo to hi, both included. nlohmann's is_number_integer() is also true
// for unsigned values, so these are tested first and the second branch is left with the signed
// ones. 3.0 is a float to the parser and is refused, as is a value above INT64_MAX, which would
// wrap in the cast.
std::int64_t Integer(const Context& ctx, const Json& v, const std::string& where, const char* key,
                     std::int64_t lo, std::int64_t hi) {
  std::int64_t value = 0;
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    value = static_cast<std::int64_t>(v.get<std::uint64_t>());
  } else if (v.is_number_integer() && !v.is_number_unsigned()) {
    value = v.get<std::int64_t>();
  } else {
    Bad(ctx, where, std::string("\"") + key + "\" が整数ではありません");
  }
  if (value < lo || value > hi) Bad(ctx, where, std::string("\"") + key + "\" が範囲外です");
  return value;
}

double Number(const Context& ctx, const Json& v, const std::string& where, const char* key) {
  if (!v.is_number()) Bad(ctx, where, std::string("\"") + key + "\" が数値ではありません");
  return v.get<double>();
}

// With the manifest at pack/m.json, "data/a.par" becomes pack/data/a.par, whatever the current
// directory is; an absolute path stays as written.
std::filesystem::path Resolve(const Context& ctx, const std::string& relative) {
  const std::filesystem::path p(relative);
  return p.is_absolute() ? p : ctx.Folder / p;
}

// Takes bytes in two forms: an array of int32 values, laid out by EncodeInts as 4 bytes each, or a
// string of hex digit pairs. [1, -1] gives 01 00 00 00 FF FF FF FF, and "0aFF" gives 0A FF. An
// empty array or string gives no bytes.
std::vector<std::uint8_t> HexBytes(const Context& ctx, const Json& v, const std::string& where) {
  if (v.is_array()) {
    std::vector<std::int32_t> ints;
    for (const Json& e : v) ints.push_back(static_cast<std::int32_t>(Integer(ctx, e, where, "ints", INT32_MIN, INT32_MAX)));
    return EncodeInts(ints);
  }
  const std::string text = Text(ctx, v, where, "hex");
  if (text.size() % 2 != 0) Bad(ctx, where, "16 進の桁数が奇数です");
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned byte = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      unsigned nibble = 0;
      if (c >= '0' && c <= '9') nibble = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') nibble = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') nibble = static_cast<unsigned>(c - 'A' + 10);
      else Bad(ctx, where, "16 進ではない文字があります");
      byte = byte * 16 + nibble;
    }
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return out;
}

// Reads the deliberate defects that WritePack applies. A key matching no branch is refused, so a
// misspelt fault stops the run instead of being ignored. Section numbers are checked here for sign
// and int32 range, not against the number of sections.
PackFaults ReadFaults(const Context& ctx, const Json& f) {
  const std::string where = "\"faults\": ";
  if (!f.is_object()) Bad(ctx, where, "オブジェクトではありません");
  PackFaults faults;
  const auto sectionOf = [&](const Json& o) {
    return static_cast<std::int32_t>(Integer(ctx, Member(ctx, o, "section", where), where, "section", 0, INT32_MAX));
  };
  for (const auto& [key, v] : f.items()) {
    if (key == "directoryText") {
      faults.DirectoryText = Text(ctx, v, where, "directoryText");
    } else if (key == "d") {
      // WritePack stores D in four bytes, so the range spans signed and unsigned 32-bit values: -1
      // and 4294967295 write the same bytes.
      faults.D = Integer(ctx, v, where, "d", INT32_MIN, UINT32_MAX);
    } else if (key == "edits") {
      for (const Json& e : v) {
        DirectoryEdit edit;
        // Without "section" the edit applies to the directory's root; without "value" it removes
        // the key.
        if (e.contains("section")) edit.Section = sectionOf(e);
        edit.Key = Text(ctx, Member(ctx, e, "key", where), where, "key");
        if (e.contains("value")) edit.Value = e["value"];
        faults.Edits.push_back(std::move(edit));
      }
    } else if (key == "bodies") {
      for (const Json& e : v) faults.Bodies[sectionOf(e)] = HexBytes(ctx, Member(ctx, e, "body", where), where);
    } else if (key == "afterBrotli") {
      for (const Json& e : v) faults.AfterBrotli[sectionOf(e)] = HexBytes(ctx, Member(ctx, e, "bytes", where), where);
    } else if (key == "flipDirectory") {
      faults.FlipDirectory = Integer(ctx, v, where, "flipDirectory", 0, INT32_MAX);
    } else if (key == "flipSection") {
      for (const Json& e : v) {
        faults.FlipSection.emplace_back(sectionOf(e), Integer(ctx, Member(ctx, e, "at", where), where, "at", 0, INT32_MAX));
      }
    } else if (key == "packId") {
      faults.DirectoryPackId = Text(ctx, v, where, "packId");
    } else if (key == "trailing") {
      faults.Trailing = Integer(ctx, v, where, "trailing", 0, 1 << 24);
    } else {
      Bad(ctx, where, "知らない項目です: " + key);
    }
  }
  return faults;
}

void AddTag(SectionInput& s, const std::string& key, const std::string& value) {
  s.Tags.emplace_back(key, value);
}

bool HasTag(const SectionInput& s, std::string_view key) {
  return std::any_of(s.Tags.begin(), s.Tags.end(), [&](const auto& t) { return t.first == key; });
}

// Reads the layers and turns file rows into columns, so that data.Values[c][i] belongs to
// data.Codes[i]. Rows (A, {1, 2}) and (B, {3, 4}) become Codes {A, B} and Values {{1, 3}, {2, 4}}.
// EncodeMeshBody depends on this shape, since it writes columns without their lengths.
std::vector<MeshLayerData> ReadMeshLayers(const Context& ctx, const Json& sec, const std::string& where,
                                          std::int32_t columnCount, std::int32_t scale) {
  const Json& layers = Member(ctx, sec, "layers", where);
  if (!layers.is_array() || layers.empty()) Bad(ctx, where, "\"layers\" は 1 個以上の配列です");
  if (layers.size() > 1024) Bad(ctx, where, "\"layers\" が多すぎます（1024 まで）");
  std::vector<MeshLayerData> out;
  // Starting at INT32_MIN puts the first key under the same <= test as the later ones, so
  // INT32_MIN itself is refused, and so are equal keys.
  std::int64_t previous = INT32_MIN;
  for (const Json& layer : layers) {
    if (!layer.is_object()) Bad(ctx, where, "\"layers\" の要素がオブジェクトではありません");
    MeshLayerData data;
    data.Key = static_cast<std::int32_t>(Integer(ctx, Member(ctx, layer, "key", where), where, "key", INT32_MIN, INT32_MAX));
    if (data.Key <= previous) Bad(ctx, where, "層の \"key\" は昇順で、-2147483648 より大きい値です");
    previous = data.Key;
    const std::string lw = where + "層 " + std::to_string(data.Key) + ": ";
    const Json& values = Member(ctx, layer, "values", lw);
    if (!values.is_array() || values.size() != static_cast<std::size_t>(columnCount)) {
      Bad(ctx, lw, "\"values\" は列の数だけの位置です");
    }
    std::vector<int> positions;
    for (const Json& p : values) positions.push_back(static_cast<int>(Integer(ctx, p, lw, "values", 1, 1000)));
    const Json& files = Member(ctx, layer, "files", lw);
    if (!files.is_array() || files.empty()) Bad(ctx, lw, "\"files\" は 1 個以上の配列です");
    struct Entry {
      std::int32_t Code;
      std::size_t File;
      int Line;
      std::vector<std::int32_t> Values;
    };
    std::vector<std::filesystem::path> paths;
    std::vector<Entry> entries;
    for (const Json& f : files) {
      paths.push_back(Resolve(ctx, Text(ctx, f, lw, "files")));
      for (auto& r : ReadParFile(paths.back(), positions, scale)) {
        entries.push_back({r.Code, paths.size() - 1, r.Line, std::move(r.Values)});
      }
    }
    // The files of a layer are merged and ordered by code, which puts duplicates side by side so
    // that comparing neighbours finds them. The stable sort keeps equal codes in reading order, so
    // the message names the one read first before the other.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.Code < b.Code; });
    data.Values.assign(static_cast<std::size_t>(columnCount), {});
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (i > 0 && entries[i - 1].Code == e.Code) {
        const Entry& first = entries[i - 1];
        char code[16];
        std::snprintf(code, sizeof code, "%08d", e.Code);
        throw ToolError("メッシュコード " + std::string(code) + " が同じ層に二度あります: " +
                        paths[first.File].string() + " の " + std::to_string(first.Line) + " 行目と " +
                        paths[e.File].string() + " の " + std::to_string(e.Line) + " 行目");
      }
      data.Codes.push_back(e.Code);
      for (std::size_t c = 0; c < e.Values.size(); ++c) data.Values[c].push_back(e.Values[c]);
    }
    out.push_back(std::move(data));
  }
  return out;
}

// Builds one SectionInput. The order of steps matters: kind decides how many columns are allowed,
// ColumnCount and Scale are needed to read the layers, and tags are gathered before the data
// because "event_max" and "creation date", which come from the data, are checked against the tags
// already there.
SectionInput ReadSection(const Context& ctx, const Json& sec, std::size_t index) {
  std::string where = "sections[" + std::to_string(index) + "]: ";
  if (!sec.is_object()) Bad(ctx, where, "オブジェクトではありません");
  SectionInput s;
  s.Name = Text(ctx, Member(ctx, sec, "name", where), where, "name");
  if (s.Name.empty() || s.Name.find(':') != std::string::npos) {
    Bad(ctx, where, "区画の名前は空でなく「:」を含みません");
  }
  where = "区画 " + s.Name + ": ";
  const std::string kind = Text(ctx, Member(ctx, sec, "kind", where), where, "kind");
  if (kind == "mesh") {
    s.Kind = packdata::PackSectionKind::Mesh;
  } else if (kind == "grid") {
    s.Kind = packdata::PackSectionKind::Grid;
  } else {
    Bad(ctx, where, "\"kind\" は \"mesh\" か \"grid\" です");
  }
  s.Scale = static_cast<std::int32_t>(Integer(ctx, Member(ctx, sec, "scale", where), where, "scale", 1, INT32_MAX));
  const Json& columns = Member(ctx, sec, "columns", where);
  if (!columns.is_array()) Bad(ctx, where, "\"columns\" が配列ではありません");
  for (const Json& c : columns) s.Columns.push_back(Text(ctx, c, where, "columns"));
  if (s.Kind == packdata::PackSectionKind::Mesh && (s.Columns.empty() || s.Columns.size() > 3)) {
    Bad(ctx, where, "メッシュの列は 1 から 3 個です");
  }
  if (s.Kind == packdata::PackSectionKind::Grid && s.Columns.size() != 1) Bad(ctx, where, "格子の列は 1 個です");
  s.ColumnCount = static_cast<std::int32_t>(s.Columns.size());
  if (auto it = sec.find("dataVersion"); it != sec.end()) {
    s.DataVersion = Text(ctx, *it, where, "dataVersion");
    if (s.DataVersion.empty()) Bad(ctx, where, "\"dataVersion\" が空です");
  }
  // Both forms keep the written order, as ordered_json does not sort keys. The array form can also
  // repeat a key, as in [["a", "1"], ["a", "2"]].
  if (auto it = sec.find("tags"); it != sec.end()) {
    if (it->is_object()) {
      for (const auto& [k, v] : it->items()) AddTag(s, k, CheckTagValue(k, Text(ctx, v, where, "tags"), ctx.Manifest.string()));
    } else if (it->is_array()) {
      for (const Json& pair : *it) {
        if (!pair.is_array() || pair.size() != 2) Bad(ctx, where, "\"tags\" の要素はキーと値の組です");
        const std::string k = Text(ctx, pair[0], where, "tags");
        AddTag(s, k, CheckTagValue(k, Text(ctx, pair[1], where, "tags"), ctx.Manifest.string()));
      }
    } else {
      Bad(ctx, where, "\"tags\" はオブジェクトか組の配列です");
    }
  }
  if (auto it = sec.find("tagFiles"); it != sec.end()) {
    if (!it->is_object()) Bad(ctx, where, "\"tagFiles\" がオブジェクトではありません");
    for (const auto& [k, v] : it->items()) {
      const std::filesystem::path file = Resolve(ctx, Text(ctx, v, where, "tagFiles"));
      const std::string text = ReadSourceFile(file);
      // Tag text ends up in the JSON directory, where nlohmann's dump() throws on invalid UTF-8;
      // checking here lets the message name the file.
      if (!support::IsValidUtf8(text)) throw ToolError(file.string() + ": UTF-8 ではありません");
      AddTag(s, k, CheckTagValue(k, text, file.string()));
    }
  }
  bool eventMax = false;
  if (auto it = sec.find("eventMax"); it != sec.end()) {
    if (!it->is_boolean()) Bad(ctx, where, "\"eventMax\" は true か false です");
    eventMax = it->get<bool>();
  }

  if (s.Kind == packdata::PackSectionKind::Mesh) {
    const auto layers = ReadMeshLayers(ctx, sec, where, s.ColumnCount, s.Scale);
    s.Layers = static_cast<std::int32_t>(layers.size());
    for (const auto& l : layers) s.Records += static_cast<std::int64_t>(l.Codes.size());
    // ComputeEventMax works on columns 0 and 1, hence the two-column rule. By now the tags and tag
    // files are in, so an "event_max" given by hand is noticed and leads to an error, not to a
    // second tag.
    if (eventMax) {
      if (s.ColumnCount < 2) Bad(ctx, where, "\"eventMax\" には緯度・経度の 2 列が要ります");
      if (HasTag(s, "event_max")) Bad(ctx, where, "\"event_max\" が二度指定されています");
      AddTag(s, "event_max", ComputeEventMax(layers, s.Scale));
    }
    s.Body = EncodeMeshBody(s.ColumnCount, s.Scale, layers);
  } else {
    if (eventMax) Bad(ctx, where, "\"eventMax\" はメッシュの区画だけです");
    GridLattice lattice;
    const Json& origin = Member(ctx, sec, "origin", where);
    const Json& per = Member(ctx, sec, "perDegree", where);
    if (!origin.is_array() || origin.size() != 2 || !per.is_array() || per.size() != 2) {
      Bad(ctx, where, "\"origin\" と \"perDegree\" は 2 個の数値です");
    }
    // Index 0 is latitude and index 1 longitude in both arrays: origin [20, 120] with perDegree
    // [60, 40] gives OriginLat 20, OriginLon 120, 60 rows and 40 columns per degree.
    lattice.OriginLat = Number(ctx, origin[0], where, "origin");
    lattice.OriginLon = Number(ctx, origin[1], where, "origin");
    lattice.RowsPerDegree = Number(ctx, per[0], where, "perDegree");
    lattice.ColumnsPerDegree = Number(ctx, per[1], where, "perDegree");
    if (!(lattice.RowsPerDegree > 0) || !(lattice.ColumnsPerDegree > 0)) Bad(ctx, where, "\"perDegree\" は正の数です");
    const std::filesystem::path file = Resolve(ctx, Text(ctx, Member(ctx, sec, "file", where), where, "file"));
    // Without "form" the extension decides, in lower case and without its dot: "GEOID.ASC" gives
    // "asc". An explicit "form" is compared as written, so "ASC" there is refused.
    std::string form;
    if (auto it = sec.find("form"); it != sec.end()) {
      form = Text(ctx, *it, where, "form");
    } else {
      form = support::ToLowerInvariant(file.extension().string());
      if (!form.empty()) form.erase(0, 1);
    }
    GridData grid;
    if (form == "asc") {
      Decimal noData = *Decimal::Parse("999");
      if (auto it = sec.find("nodata"); it != sec.end()) {
        // A JSON number is turned back into text so that both spellings go through Decimal::Parse.
        // A string keeps its digits as written, while a number comes out as nlohmann prints it.
        std::string text = it->is_string() ? it->get<std::string>() : it->dump();
        const auto d = Decimal::Parse(text);
        if (!d) Bad(ctx, where, "\"nodata\" を読めません");
        noData = *d;
      }
      grid = ReadAscGrid(file, lattice, s.Scale, noData);
    } else if (form == "isg") {
      grid = ReadIsgGrid(file, lattice, s.Scale);
    } else {
      Bad(ctx, where, "格子のファイルは \"asc\" か \"isg\" です");
    }
    s.Layers = 1;
    // INT32_MIN marks a cell without a value, the same marker EncodeGridBody writes in its header,
    // so Records counts the cells that hold data.
    s.Records = std::count_if(grid.Values.begin(), grid.Values.end(), [](std::int32_t v) { return v != INT32_MIN; });
    // A "creation date" given in the manifest takes precedence over the one in the grid file.
    if (grid.CreationDate && !HasTag(s, "creation date")) AddTag(s, "creation date", *grid.CreationDate);
    s.Body = EncodeGridBody(grid.FirstRow, grid.LastRow, grid.FirstColumn, grid.LastColumn, s.Scale, grid.Values);
  }
  return s;
}

}  // namespace

Manifest LoadManifest(const std::filesystem::path& path) {
  Context ctx{path, path.parent_path()};
  const std::string text = ReadSourceFile(path);
  Json root;
  try {
    root = Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw ToolError(path.string() + ": JSON を読めません: " + e.what());
  }
  if (!root.is_object()) Bad(ctx, "", "オブジェクトではありません");
  Manifest m;
  m.Edition = Text(ctx, Member(ctx, root, "edition", ""), "", "edition");
  m.Created = Text(ctx, Member(ctx, root, "created", ""), "", "created");
  const Json& sections = Member(ctx, root, "sections", "");
  if (!sections.is_array()) Bad(ctx, "", "\"sections\" が配列ではありません");
  for (std::size_t i = 0; i < sections.size(); ++i) {
    SectionInput s = ReadSection(ctx, sections[i], i);
    for (const auto& other : m.Sections) {
      // Names that differ only in letter case count as the same, so "Geoid" and "geoid" cannot
      // both be in one pack.
      if (support::OrdinalIgnoreCaseEquals(other.Name, s.Name)) Bad(ctx, "", "区画の名前が重なっています: " + s.Name);
    }
    m.Sections.push_back(std::move(s));
  }
  if (auto it = root.find("faults"); it != root.end()) m.Faults = ReadFaults(ctx, *it);
  return m;
}

}  // namespace packtool
