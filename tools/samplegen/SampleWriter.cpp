/*
 * Computes synthetic datum shifts and geoid grids and writes them as text files, with a JSON
 * manifest that lists them. Sample::Build first collects the first-level meshes to cover, fills
 * one map of stored integers per section and layer, and lets the test block overwrite or remove
 * entries. Sample::Write then turns each map into a parameter file and its manifest section. The
 * geoid grids bypass the maps: their nodes are computed one by one while the text is made. Build
 * must run before Write, since Write looks up layers that it expects to exist.
 */
#include "SampleWriter.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Egm96Grid.h"
#include "SampleError.h"
#include "SampleFields.h"
#include "SampleInputs.h"
#include "support/FileWriter.h"
#include "support/FixedDecimal.h"

namespace samplegen {

namespace {

using Json = nlohmann::ordered_json;
using Values = std::array<std::int64_t, 3>;
using Layer = std::map<std::int32_t, Values>;  // code → stored values

constexpr char kManifest[] = "manifest.json";

// One POS2JGD version of the catalogue, newest first.
struct Pos2Jgd {
  const char* Id;
  int Version;  // 1 = the oldest
  const char* ParameterVersion;
  const char* Release;  // yyyyMMdd
  const char* From;
  const char* To;
};
// Each period starts the day after the one below it ends, so the dates must be changed in pairs.
// The table order is the order of the manifest's sections, while Version picks the field: "202601"
// uses version 1 of CurrentEpochShift.
constexpr Pos2Jgd kPos2Jgd[] = {
    {"202610", 5, "Ver.1.0.0", "20261130", "20261201", "20270331"},
    {"202607", 4, "Ver.1.0.0", "20260930", "20261001", "20261130"},
    {"202605", 3, "Ver.1.0.1", "20260629", "20260701", "20260930"},
    {"202604", 2, "Ver.1.0.0", "20260515", "20260421", "20260630"},
    {"202601", 1, "Ver.1.0.1", "20260515", "20260401", "20260420"},
};

// Both the building and the writing step look up the layer by this name, such as
// "pos2jgd_202610_ITRF2020", so they must share it.
std::string Pos2JgdName(const Pos2Jgd& p) { return std::string("pos2jgd_") + p.Id + "_ITRF2020"; }

std::string Dashed(const char* yyyymmdd) {
  const std::string s(yyyymmdd);
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
}

// Stored integer at scale 10^decimals as decimal text.
void AppendScaled(std::string& out, std::int64_t n, int decimals) {
  // The sign is written apart because the whole part alone would lose it: -12345 with 5 decimals
  // has whole part 0 and gives "-0.12345". The fraction is padded with zeros, so 5 gives
  // "0.00005".
  std::int64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  const bool negative = n < 0;
  const std::uint64_t a = negative ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%0*llu", negative ? "-" : "", static_cast<unsigned long long>(a / unit),
                decimals, static_cast<unsigned long long>(a % unit));
  out += buf;
}

// llround takes halves away from zero, the same rule as for the values read from the test block.
std::int64_t Stored(double value) { return std::llround(value * 100000.0); }

// Through the file-writing layer: a file is either its old content or its
// whole new one.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  try {
    support::FileWriter::Replace(path.string(), support::AsBytes(text));
  } catch (const std::exception&) {
    throw SampleError("書き込めません: " + path.string());
  }
}

// First-level meshes (pp, uu) touched by a box of latitude and longitude.
void AddMeshes(std::set<std::pair<int, int>>& meshes, double south, double north, double west, double east) {
  // A first-level mesh is 2/3 degree high and 1 degree wide, hence the 1.5 and the 100. Latitudes
  // 35.6 to 35.8 give 53.4 to 53.7, so pp is 53; longitudes 139.6 to 139.8 give uu 39. Both ends
  // are included, so a box across an edge adds the meshes on either side.
  for (int pp = static_cast<int>(std::floor(south * 1.5)); pp <= static_cast<int>(std::floor(north * 1.5)); ++pp) {
    for (int uu = static_cast<int>(std::floor(west)) - 100; uu <= static_cast<int>(std::floor(east)) - 100; ++uu) {
      meshes.insert({pp, uu});
    }
  }
}

double RadiusDegreesLat(const SampleEvent& e) { return e.RadiusKm / 111.2; }
// A degree of longitude shrinks with the cosine of the latitude: at 35° it is about 91.1 km, so a
// 30 km radius is 0.33° here but 0.27° in latitude.
double RadiusDegreesLon(const SampleEvent& e) {
  return e.RadiusKm / (111.2 * std::cos(e.Latitude * std::numbers::pi / 180.0));
}

// Owns the inputs and the mesh layers but just refers to the EGM96 grid, which must outlive it.
class Sample {
 public:
  Sample(SampleInputs in, const Egm96Grid& egm) : in_(std::move(in)), egm_(egm) {}

  void Build() {
    for (const Office& o : in_.Offices) {
      // The margin of 0.1° brings in the neighbouring mesh when an office lies close to an edge.
      AddMeshes(coverage_, o.Latitude - 0.1, o.Latitude + 0.1, o.Longitude - 0.1, o.Longitude + 0.1);
    }
    for (const SampleEvent& e : in_.Events) {
      AddMeshes(coverage_, e.Latitude - RadiusDegreesLat(e), e.Latitude + RadiusDegreesLat(e),
                e.Longitude - RadiusDegreesLon(e), e.Longitude + RadiusDegreesLon(e));
    }
    // The coverage must be complete by now, since the Tokyo and current-epoch layers are filled
    // from it. The test block comes last: it edits existing layers, and a later build step would
    // overwrite its values.
    BuildTokyo();
    BuildEvents();
    BuildCurrentEpoch();
    ApplyTestBlock();
  }

  void Write(const std::filesystem::path& out) {
    Json sections = Json::array();
    sections.push_back(MeshSection(out, "TKY2JGD", 2, "2026-01-20", {{0, "TKY2JGD.par"}},
                                   "JGD2000-TokyoDatum Ver.2.1.2 (synthetic sample, not GSI's values)"));
    for (const char* name : {"jgdMerge2011", "jgdMerge2024"}) sections.push_back(EventSection(out, name));
    sections.push_back(MeshSection(out, "SemiDyna2026", 3, "2026-04-01", {{0, "SemiDyna2026.par"}},
                                   "SemiDyna2026 (synthetic sample, not GSI's values)"));
    for (const Pos2Jgd& p : kPos2Jgd) {
      const std::string name = Pos2JgdName(p);
      Json s = MeshSection(out, name, 3, Dashed(p.Release), {{0, name + ".par"}},
                           "POS2JGD " + std::string(p.Id) + " ITRF2020 (synthetic sample, not GSI's values)");
      // These pairs follow the two tags that MeshSection has already set. The reference points
      // into s, so s is moved only after the last of them.
      Json& tags = s["tags"];
      tags.push_back({"version_of_parameter", p.ParameterVersion});
      tags.push_back({"release_date", p.Release});
      tags.push_back({"applicable_period_start", p.From});
      tags.push_back({"applicable_period_end", p.To});
      tags.push_back({"epoch", "20240101"});
      tags.push_back({"positioning_datum", "ITRF2020"});
      sections.push_back(std::move(s));
    }
    // The last indices set the far corner: 15 + 2100/60 is latitude 50 and 120 + 1600/40 is
    // longitude 160. The second grid ends at 50 and 150.
    sections.push_back(GeoidSection(out, "JPGEO2024", 15.0, 2100, 1600, true));
    sections.push_back(GeoidSection(out, "gsigeo2011_ver2_2", 20.0, 1800, 1200, false));

    Json manifest;
    manifest["edition"] = "sample";
    manifest["created"] = "2026-12-01T00:00:00Z";
    manifest["sections"] = std::move(sections);
    // Written after the files it names, so a manifest on disk means that the writes before it
    // succeeded.
    WriteFile(out / kManifest, manifest.dump(2) + "\n");
  }

 private:
  // Creates the section and layer when they are absent, so it is for the build steps. Lookups that
  // must report an unknown name use find or at instead.
  Layer& LayerOf(const std::string& section, std::int32_t key) { return meshes_[section][key]; }

  void BuildTokyo() {
    Layer& layer = LayerOf("TKY2JGD", 0);
    for (const auto& [pp, uu] : coverage_) {
      for (int r = 0; r < 80; ++r) {
        for (int c = 0; c < 80; ++c) {
          // A first-level mesh has 80 rows and 80 columns of third-level cells. For pp = 53 and r
          // = 0 the row is 4240, and 4240/120 is latitude 35.333.
          const MeshIndex m{pp * 80 + r, uu * 80 + c};
          double dLat = 0, dLon = 0;
          TokyoShift(m.Latitude(), m.Longitude(), dLat, dLon);
          layer[m.Code()] = {Stored(dLat), Stored(dLon), 0};
        }
      }
    }
  }

  void BuildEvents() {
    for (const SampleEvent& e : in_.Events) {
      Layer& layer = LayerOf(e.Section, e.Key);
      // Rounding outwards gives a box of rows and columns that holds the whole circle; the
      // distance test below then drops its corners.
      const int south = static_cast<int>(std::floor((e.Latitude - RadiusDegreesLat(e)) * 120.0));
      const int north = static_cast<int>(std::ceil((e.Latitude + RadiusDegreesLat(e)) * 120.0));
      const int west = static_cast<int>(std::floor((e.Longitude - RadiusDegreesLon(e) - 100.0) * 80.0));
      const int east = static_cast<int>(std::ceil((e.Longitude + RadiusDegreesLon(e) - 100.0) * 80.0));
      for (int row = south; row <= north; ++row) {
        for (int column = west; column <= east; ++column) {
          const MeshIndex m{row, column};
          // A point beyond the radius gets no entry at all, which differs from a stored shift of
          // zero.
          if (EventDistanceKm(e, m.Latitude(), m.Longitude()) > e.RadiusKm) continue;
          double dLat = 0, dLon = 0;
          EventShift(e, m.Latitude(), m.Longitude(), dLat, dLon);
          layer[m.Code()] = {Stored(dLat), Stored(dLon), 0};
        }
      }
    }
  }

  void BuildCurrentEpoch() {
    std::vector<std::pair<std::string, int>> sets{{"SemiDyna2026", 0}};
    for (const Pos2Jgd& p : kPos2Jgd) sets.emplace_back(Pos2JgdName(p), p.Version);
    for (const auto& [name, version] : sets) {
      Layer& layer = LayerOf(name, 0);
      for (const auto& [pp, uu] : coverage_) {
        // Only every fifth row and column has a value, so a first-level mesh gets 16 × 16 = 256
        // codes instead of 6400.
        for (int r = 0; r < 80; r += 5) {
          for (int c = 0; c < 80; c += 5) {
            const MeshIndex m{pp * 80 + r, uu * 80 + c};
            double dB = 0, dL = 0, dH = 0;
            CurrentEpochShift(version, m.Latitude(), m.Longitude(), dB, dL, dH);
            layer[m.Code()] = {Stored(dB), Stored(dL), Stored(dH)};
          }
        }
      }
    }
  }

  void ApplyTestBlock() {
    // Entries apply in file order, so a later line wins over an earlier one on the same code, and
    // "remove" can drop what a line before it has put there.
    for (const TestEntry& t : in_.Entries) {
      const auto fail = [&](const std::string& what) {
        throw SampleError(in_.TestBlockPath.string() + " の " + std::to_string(t.Line) + " 行目: " + what);
      };
      const auto section = meshes_.find(t.Section);
      if (section == meshes_.end()) fail("知らない区画です: " + t.Section);
      if (!section->second.count(t.Key)) fail("区画 " + t.Section + " に層 " + std::to_string(t.Key) + " がありません");
      // Must agree with the column counts that Write passes to MeshSection, or values would be
      // dropped or missing in the file.
      const std::size_t columns = t.Section == "TKY2JGD" || t.Section.starts_with("jgdMerge") ? 2 : 3;
      Layer& layer = section->second[t.Key];
      const std::size_t given = t.What == TestEntry::Kind::Linear ? t.Values.size() / 3 : t.Values.size();
      if (t.What != TestEntry::Kind::Remove && given != columns) fail("値の数が区画の列の数と合いません");
      const auto put = [&](const MeshIndex& m, int i, int j) {
        Values v{0, 0, 0};
        for (std::size_t c = 0; c < columns; ++c) {
          // i counts rows north and j columns east of the mesh's south-west corner. With a = 100,
          // b = 10, c = 1, corner (2, 3) gets 100 + 20 + 3 = 123, exact in integers.
          v[c] = t.What == TestEntry::Kind::Linear
                     ? t.Values[3 * c] + t.Values[3 * c + 1] * i + t.Values[3 * c + 2] * j
                     : t.Values[c];
        }
        layer[m.Code()] = v;
      };
      switch (t.What) {
        case TestEntry::Kind::All:
        case TestEntry::Kind::Linear: {
          // Second-level mesh ppuuqv: corner (i, j) is row 10q + i, column 10v + j.
          const MeshIndex base = MeshIndex::Of(t.Where * 100);
          // Index 10 is included, so the far edges shared with the next meshes are set too, 121
          // corners in all. Stepping by row and column instead of by code makes this work: ten
          // rows up from 53394500 belongs to the next mesh north, with its own code.
          for (int i = 0; i <= 10; ++i) {
            for (int j = 0; j <= 10; ++j) put({base.Row + i, base.Column + j}, i, j);
          }
          break;
        }
        case TestEntry::Kind::Code:
          put(MeshIndex::Of(t.Where), 0, 0);
          break;
        case TestEntry::Kind::Remove:
          if (layer.erase(t.Where) == 0) fail("消すコードがありません");
          break;
        case TestEntry::Kind::Every5x: {
          // 5339 becomes 53390000, the mesh's first corner. The step of 5 matches
          // BuildCurrentEpoch, so its codes there are replaced and none are added in between.
          const MeshIndex base = MeshIndex::Of(t.Where * 10000);
          for (int r = 0; r < 80; r += 5) {
            for (int c = 0; c < 80; c += 5) put({base.Row + r, base.Column + c}, 0, 0);
          }
          break;
        }
      }
    }
  }

  void WritePar(const std::filesystem::path& path, const std::string& title, const Layer& layer, std::size_t columns) {
    std::string text = title + "\n";
    text += columns == 2 ? "MeshCode   dB(sec)   dL(sec)\n" : "MeshCode   dB(sec)   dL(sec)   dH(m)\n";
    char code[16];
    for (const auto& [c, v] : layer) {
      // Eight digits with leading zeros keep the code's width fixed. The map is ordered, so rows
      // come out by ascending code.
      std::snprintf(code, sizeof code, "%08d", c);
      text += code;
      for (std::size_t i = 0; i < columns; ++i) {
        text += "  ";
        AppendScaled(text, v[i], 5);
      }
      text += '\n';
    }
    WriteFile(path, text);
  }

  Json MeshSection(const std::filesystem::path& out, const std::string& name, std::size_t columns,
                   const std::string& updated, const std::vector<std::pair<std::int32_t, std::string>>& files,
                   const std::string& title) {
    Json s;
    s["name"] = name;
    s["kind"] = "mesh";
    s["scale"] = 100000;
    s["columns"] = columns == 2 ? Json::array({"dB", "dL"}) : Json::array({"dB", "dL", "dH"});
    std::string sourceFiles;
    Json layers = Json::array();
    for (const auto& [key, file] : files) {
      // at throws when the layer was never built, so a misspelt name can't lead to an empty file.
      WritePar(out / file, title, meshes_.at(name).at(key), columns);
      layers.push_back({{"key", key}, {"files", {file}}, {"values", columns == 2 ? Json::array({1, 2}) : Json::array({1, 2, 3})}});
      sourceFiles += (sourceFiles.empty() ? "" : ", ") + file;
    }
    // The explicit arrays are needed: the JSON library would turn a plain braced list of string
    // pairs into an object.
    s["tags"] = Json::array({Json::array({"updated_date", updated}), Json::array({"source_file", sourceFiles})});
    s["layers"] = std::move(layers);
    return s;
  }

  Json EventSection(const std::filesystem::path& out, const std::string& name) {
    std::vector<std::pair<std::int32_t, std::string>> files;
    for (const auto& [key, layer] : meshes_.at(name)) {
      std::string file;
      // Layers of these sections come from events alone, and section plus key is unique among
      // events, so each layer finds exactly one file name.
      for (const SampleEvent& e : in_.Events) {
        if (e.Section == name && e.Key == key) file = e.File;
      }
      files.emplace_back(key, file);
    }
    const bool is2011 = name == "jgdMerge2011";
    Json s = MeshSection(out, name, 2, is2011 ? "2026-01-20" : "2026-09-25", files,
                         std::string(is2011 ? "JGD2000-JGD2011" : "JGD2024-jgd2024b") +
                             " PatchJGD (synthetic sample, not GSI's values)");
    if (!is2011) s["tags"].push_back({"year_no_5_source", "kumamoto2026_BL.par | パラメータ公表日 2026-09-25"});

    // "event_holes": per event number, its areas in the order given.
    Json holes = Json::array();
    for (const TestHole& h : in_.Holes) {
      if (h.Section != name) continue;
      if (!meshes_.at(name).count(h.Key)) {
        throw SampleError(in_.TestBlockPath.string() + ": 区画 " + name + " に層 " + std::to_string(h.Key) + " がありません");
      }
      Json area;
      area["meshes"] = h.Meshes;
      if (h.Reason) area["reason"] = *h.Reason;
      if (h.Source) area["source"] = *h.Source;
      // Areas of one event may be spread over several lines; they are gathered under a single
      // entry, found by its number.
      Json* entry = nullptr;
      for (Json& e : holes) {
        if (e["yearNo"] == h.Key) entry = &e;
      }
      if (entry == nullptr) {
        holes.push_back({{"yearNo", h.Key}, {"areas", Json::array()}});
        // Taken after the push, because growing the array can move its elements.
        entry = &holes.back();
      }
      (*entry)["areas"].push_back(std::move(area));
    }
    const std::string holesFile = "event_holes-" + name + ".json";
    // Written even without holes, as "[]", since the section refers to the file in any case.
    WriteFile(out / holesFile, holes.dump() + "\n");
    s["tagFiles"] = {{"event_holes", holesFile}};
    s["eventMax"] = true;
    return s;
  }

  // Node (r, c) lies at latitude origin + r/60 and longitude 120 + c/40.
  Json GeoidSection(const std::filesystem::path& out, const std::string& name, double origin, int lastRow,
                    int lastColumn, bool isg) {
    const auto special = [&](int r, int c) -> int {  // 0 none, 1 no data, 2 exactly zero
      int kind = 0;
      // The loop runs to the end, so where areas overlap the last one in the test block decides.
      for (const TestGridNodes& g : in_.GridNodes) {
        if (g.Section == name && r >= g.FirstRow && r <= g.LastRow && c >= g.FirstColumn && c <= g.LastColumn) {
          kind = g.NoData ? 1 : 2;
        }
      }
      return kind;
    };
    const auto value = [&](int r, int c, std::string& text) {
      switch (special(r, c)) {
        case 1:
          text += isg ? "-9999.0000" : "999.0000";
          return;
        case 2:
          text += "0.0000";
          return;
        default:
          break;
      }
      const double lat = origin + r / 60.0;
      const double lon = 120.0 + c / 40.0;
      // For the .isg grid the plane below adds 0.25 m at 35° N 135° E and 0.25 + 0.01 + 0.01 =
      // 0.27 m at 36° N 137° E.
      double v = egm_.At(lat, lon);
      // The 2024 model: EGM96 plus a gentle plane, rounded once.
      if (isg) v = v + 0.25 + 0.01 * (lat - 35.0) + 0.005 * (lon - 135.0);
      support::AppendFixed(text, v, 4);
    };
    std::string text;
    // Nine bytes per node hold a number such as "-12.3456" and its separator. It is an estimate to
    // avoid regrowth of some 30 MB of text; longer values still fit.
    text.reserve(static_cast<std::size_t>(lastRow + 1) * static_cast<std::size_t>(lastColumn + 1) * 9);
    const std::string file = name + (isg ? ".isg" : ".asc");
    if (isg) {
      char header[1024];
      // The maxima use integer division, so lastRow must be a multiple of 60 and lastColumn of 40.
      // Row and column counts are one more than the last index.
      std::snprintf(header, sizeof header,
                    "Synthetic geoid of the sample pack (EGM96 plus a plane; not GSI's model)\n"
                    "begin_of_head\n"
                    "================================================\n"
                    "model name     : %s (synthetic sample)\n"
                    "model type     : gravimetric\n"
                    "data type      : geoid\n"
                    "data units     : meters\n"
                    "data format    : grid\n"
                    "data ordering  : N-to-S, W-to-E\n"
                    "ref ellipsoid  : GRS80\n"
                    "coord type     : geodetic\n"
                    "coord units    : dms\n"
                    "lat min        =   %d°00'00\"\n"
                    "lat max        =   %d°00'00\"\n"
                    "lon min        =  120°00'00\"\n"
                    "lon max        =  %d°00'00\"\n"
                    "delta lat      =    0°01'00\"\n"
                    "delta lon      =    0°01'30\"\n"
                    "nrows          =  %d\n"
                    "ncols          =  %d\n"
                    "nodata         = -9999.0000\n"
                    "creation date  = 2025-03-31\n"
                    "ISG format     = 2.0\n"
                    "end_of_head\n",
                    name.c_str(), static_cast<int>(origin), static_cast<int>(origin) + lastRow / 60,
                    120 + lastColumn / 40, lastRow + 1, lastColumn + 1);
      text += header;
      // Rows run from the highest index down, as the header's N-to-S says; the other form below
      // starts at its southern origin and goes up.
      for (int r = lastRow; r >= 0; --r) {
        for (int c = 0; c <= lastColumn; ++c) {
          if (c > 0) text += ' ';
          value(r, c, text);
        }
        text += '\n';
      }
    } else {
      char header[256];
      std::snprintf(header, sizeof header, "%d.00000 120.00000 0.016667 0.025000 %d %d 1 ver2.2(synthetic sample)\n",
                    static_cast<int>(origin), lastRow + 1, lastColumn + 1);
      text += header;
      for (int r = 0; r <= lastRow; ++r) {
        for (int c = 0; c <= lastColumn; ++c) {
          if (c > 0) text += ' ';
          value(r, c, text);
        }
        text += '\n';
      }
    }
    WriteFile(out / file, text);
    Json s;
    s["name"] = name;
    s["kind"] = "grid";
    // Matches the four decimals written above. Origin and perDegree restate the node formula, so
    // they must change together with it; the cast needs an origin in whole degrees.
    s["scale"] = 10000;
    s["columns"] = {"geoidHeight"};
    s["origin"] = {static_cast<int>(origin), 120};
    s["perDegree"] = {60, 40};
    s["file"] = file;
    s["tags"] = Json::array({Json::array({"updated_date", isg ? "2025-03-31" : "2022-10-01"}),
                             Json::array({"source_file", file})});
    return s;
  }

  SampleInputs in_;
  const Egm96Grid& egm_;
  std::set<std::pair<int, int>> coverage_;
  // Section name, then layer key, then the mesh codes with their values.
  std::map<std::string, std::map<std::int32_t, Layer>> meshes_;
};

}  // namespace

void GenerateSample(const std::filesystem::path& inputFolder, const std::filesystem::path& egm96,
                    const std::filesystem::path& outFolder) {
  std::error_code ec;
  std::filesystem::create_directories(outFolder, ec);
  if (ec) throw SampleError("出力のフォルダを作れません: " + outFolder.string());
  // Removed before the inputs are read, so that a failure in any later step can't leave an old
  // manifest beside new files. A manifest that doesn't exist is no error here.
  std::filesystem::remove(outFolder / kManifest, ec);
  if (ec) throw SampleError("古いマニフェストを消せません: " + (outFolder / kManifest).string());
  SampleInputs inputs = ReadSampleInputs(inputFolder);
  // Declared before the sample, which keeps a reference to it.
  const Egm96Grid egm = Egm96Grid::Load(egm96);
  Sample sample(std::move(inputs), egm);
  sample.Build();
  sample.Write(outFolder);
}

}  // namespace samplegen
