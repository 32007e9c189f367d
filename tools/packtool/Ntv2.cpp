/*
 * Writes one layer of a mesh table as a binary NTv2 grid-shift file in memory. Ntv2SystemsOf gives
 * the datum names and semi-axes for a section; WriteNtv2 puts them in the header, then writes one
 * sub-grid per first-level mesh, finding node values through NodeCode and the layer's IndexOf.
 * Bytes are appended to a Records object in file order, so the order of the calls is the file's
 * layout.
 */
#include "Ntv2.h"

#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "ToolError.h"

namespace packtool {
namespace {

// Little-endian records of 16 bytes: an 8-character label and a value.
class Records {
 public:
  void Text(const char* label, const std::string& value) {
    Label(label);
    std::string padded = value.substr(0, 8);
    padded.resize(8, ' ');
    bytes_.insert(bytes_.end(), padded.begin(), padded.end());
  }
  // The value takes 4 of the 8 bytes after the label, and the zeros fill the record to 16.
  void Int(const char* label, std::int32_t value) {
    Label(label);
    Raw(static_cast<std::uint32_t>(value), 4);
    Raw(0, 4);
  }
  void Double(const char* label, double value) {
    Label(label);
    Raw(std::bit_cast<std::uint64_t>(value), 8);
  }
  // Has no label: four of these calls make up one 16-byte node.
  void Float(float value) { Raw(std::bit_cast<std::uint32_t>(value), 4); }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  void Label(const char* label) {
    std::string padded(label);
    padded.resize(8, ' ');
    bytes_.insert(bytes_.end(), padded.begin(), padded.end());
  }
  void Raw(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes_;
};

constexpr int kRows = 80;     // third-level rows in a first-level mesh (8 x 10)
constexpr int kColumns = 80;  // and columns

// The code of node (i, j) of first-level mesh ppuu, i and j from 0 to 80;
// 80 is the first row or column of the next mesh.
std::int32_t NodeCode(std::int32_t mesh, int i, int j) {
  // A node on the far edge takes the next mesh's code: in mesh 5339, node (35, 47) gives 53393457
  // and node (80, 0) gives 54390000.
  std::int32_t pp = mesh / 100, uu = mesh % 100;
  if (i == kRows) {
    ++pp;
    i = 0;
  }
  if (j == kColumns) {
    ++uu;
    j = 0;
  }
  return pp * 1000000 + uu * 10000 + (i / 10) * 1000 + (j / 10) * 100 + (i % 10) * 10 + (j % 10);
}

}  // namespace

bool Ntv2SystemsOf(const std::string& section, Ntv2Systems& out) {
  constexpr double kBesselMajor = 6377397.155, kBesselMinor = 6356078.963;
  constexpr double kGrs80Major = 6378137.0, kGrs80Minor = 6356752.314;
  if (section == "TKY2JGD") {
    // This section goes from the Bessel ellipsoid to GRS80; the other two have GRS80 on both
    // sides.
    out = {"TOKYO", "JGD2000", kBesselMajor, kBesselMinor, kGrs80Major, kGrs80Minor};
  } else if (section == "jgdMerge2011") {
    out = {"JGD2000", "JGD2011", kGrs80Major, kGrs80Minor, kGrs80Major, kGrs80Minor};
  } else if (section == "jgdMerge2024") {
    out = {"JGD2024", "JGD2024B", kGrs80Major, kGrs80Minor, kGrs80Major, kGrs80Minor};
  } else {
    return false;
  }
  return true;
}

std::vector<std::uint8_t> WriteNtv2(const packdata::MeshTable& table, const std::optional<std::int32_t>& layerKey,
                                    std::set<std::int32_t> meshes, const Ntv2Systems& systems,
                                    const std::string& created) {
  const packdata::MeshTable::Layer* layer = nullptr;
  if (layerKey) {
    layer = table.GetLayer(*layerKey);
  } else {
    layer = table.Layers().size() == 1 ? &table.Layers().front() : table.GetLayer(0);
  }
  if (layer == nullptr) throw ToolError("その層がありません");
  if (table.ColumnCount() < 2) throw ToolError("緯度と経度の補正量がない区画です");
  if (meshes.empty()) {
    // Code 53390000 adds 5339, 5239, 5338 and 5238. The guards keep pp and uu from going below 0:
    // with uu = 0, mesh - 1 would turn 5300 into 5299, which is not its western neighbour. The set
    // drops repeats and gives ascending order.
    for (const std::int32_t code : layer->Codes) {
      const std::int32_t mesh = code / 10000;
      const std::int32_t pp = mesh / 100, uu = mesh % 100;
      meshes.insert(mesh);
      if (pp > 0) meshes.insert(mesh - 100);
      if (uu > 0) meshes.insert(mesh - 1);
      if (pp > 0 && uu > 0) meshes.insert(mesh - 101);
    }
  }
  if (meshes.empty()) throw ToolError("書き出す値がありません");

  Records r;
  // The two 11s count header records, NUM_OREC to MINOR_T here and SUB_NAME to GS_COUNT in a
  // sub-grid, so adding or removing a record means changing them.
  r.Int("NUM_OREC", 11);
  r.Int("NUM_SREC", 11);
  r.Int("NUM_FILE", static_cast<std::int32_t>(meshes.size()));
  r.Text("GS_TYPE", "SECONDS");
  r.Text("VERSION", "NTv2.0");
  r.Text("SYSTEM_F", systems.From);
  r.Text("SYSTEM_T", systems.To);
  r.Double("MAJOR_F", systems.MajorFrom);
  r.Double("MINOR_F", systems.MinorFrom);
  r.Double("MAJOR_T", systems.MajorTo);
  r.Double("MINOR_T", systems.MinorTo);
  const double scale = static_cast<double>(table.Scale());
  for (const std::int32_t mesh : meshes) {
    if (mesh < 0 || mesh > 9999) throw ToolError("1 次メッシュのコードは 4 桁です: " + std::to_string(mesh));
    // Mesh 5339 starts at 53 * 2400 = 127200 seconds north (35°20') and 139 * 3600 = 500400
    // seconds east (139°), so N_LAT is 129600 and E_LONG is -504000.
    const double southSeconds = (mesh / 100) * 2400.0;         // pp x 40'
    const double westSeconds = (100 + mesh % 100) * 3600.0;    // 100 + uu degrees east
    r.Text("SUB_NAME", std::to_string(mesh));
    r.Text("PARENT", "NONE");
    r.Text("CREATED", created);
    r.Text("UPDATED", created);
    r.Double("S_LAT", southSeconds);
    r.Double("N_LAT", southSeconds + kRows * 30.0);
    // NTv2 counts longitude positive west.
    r.Double("E_LONG", -(westSeconds + kColumns * 45.0));
    r.Double("W_LONG", -westSeconds);
    r.Double("LAT_INC", 30.0);
    r.Double("LONG_INC", 45.0);
    r.Int("GS_COUNT", (kRows + 1) * (kColumns + 1));
    // South to north; along each row from east to west.
    for (int i = 0; i <= kRows; ++i) {
      for (int j = kColumns; j >= 0; --j) {
        const std::int32_t index = layer->IndexOf(NodeCode(mesh, i, j));
        double dLat = 0, dLon = 0;
        if (index >= 0) {
          dLat = layer->Values[0][static_cast<std::size_t>(index)] / scale;
          dLon = layer->Values[1][static_cast<std::size_t>(index)] / scale;
        }
        r.Float(static_cast<float>(dLat));
        r.Float(static_cast<float>(-dLon));
        // The third and fourth floats of an NTv2 node are the accuracies of the two shifts,
        // written here as 0.
        r.Float(0.0f);
        r.Float(0.0f);
      }
    }
  }
  r.Text("END", "");
  return r.Take();
}

}  // namespace packtool
