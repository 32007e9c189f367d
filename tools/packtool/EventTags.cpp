/*
 * Checks the JSON of the tags event_holes and event_max and computes an event_max value from mesh
 * layers. CheckTagValue parses the text, lets CheckHoles or CheckMax walk it and returns it in
 * compact form; the first wrong member ends the walk through Bad, whose ToolError names the source
 * and the tag. ComputeEventMax writes the same members that CheckMax asks for, so a change to one
 * needs the same change in the other.
 */
#include "EventTags.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "ToolError.h"
#include "geodata/QuakeMeters.h"

namespace packtool {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void Bad(const std::string& source, std::string_view key, const std::string& what) {
  throw ToolError(source + ": \"" + std::string(key) + "\" の値が不正です（" + what + "）");
}

bool IsInt32(const Json& v) {
  // The unsigned case must come first: is_number_integer is true for unsigned numbers too, and a
  // value above INT64_MAX would wrap in the signed read. A number written as 5.0 is a float and is
  // refused.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    return i >= INT32_MIN && i <= INT32_MAX;
  }
  return false;
}

// Tests presence only; a member that is null passes here and is left to the caller's type check.
const Json& Require(const Json& obj, const char* member, const std::string& source, std::string_view key,
                    const std::string& where) {
  auto it = obj.find(member);
  if (it == obj.end()) Bad(source, key, where + " に \"" + member + "\" がありません");
  return *it;
}

void CheckHoles(const Json& root, const std::string& source, std::string_view key) {
  if (!root.is_array()) Bad(source, key, "配列ではありません");
  for (std::size_t i = 0; i < root.size(); ++i) {
    const std::string where = "要素 " + std::to_string(i);
    const Json& e = root[i];
    if (!e.is_object()) Bad(source, key, where + " がオブジェクトではありません");
    if (!IsInt32(Require(e, "yearNo", source, key, where))) Bad(source, key, where + " の \"yearNo\" が 32 ビット整数ではありません");
    const Json& areas = Require(e, "areas", source, key, where);
    if (!areas.is_array()) Bad(source, key, where + " の \"areas\" が配列ではありません");
    for (std::size_t a = 0; a < areas.size(); ++a) {
      const std::string at = where + " の区域 " + std::to_string(a);
      const Json& area = areas[a];
      if (!area.is_object()) Bad(source, key, at + " がオブジェクトではありません");
      const Json& meshes = Require(area, "meshes", source, key, at);
      if (!meshes.is_array()) Bad(source, key, at + " の \"meshes\" が配列ではありません");
      for (const Json& m : meshes) {
        if (!IsInt32(m)) Bad(source, key, at + " の \"meshes\" に 32 ビット整数でない値があります");
      }
      for (const char* text : {"reason", "source"}) {
        // These two may be left out, but when present they must be strings, so null is refused.
        auto it = area.find(text);
        if (it != area.end() && !it->is_string()) Bad(source, key, at + " の \"" + text + "\" が文字列ではありません");
      }
    }
  }
}

void CheckMax(const Json& root, const std::string& source, std::string_view key) {
  if (!root.is_array()) Bad(source, key, "配列ではありません");
  for (std::size_t i = 0; i < root.size(); ++i) {
    const std::string where = "要素 " + std::to_string(i);
    const Json& e = root[i];
    if (!e.is_object()) Bad(source, key, where + " がオブジェクトではありません");
    for (const char* member : {"yearNo", "points"}) {
      if (!IsInt32(Require(e, member, source, key, where))) {
        Bad(source, key, where + " の \"" + member + "\" が 32 ビット整数ではありません");
      }
    }
    const Json& mesh = Require(e, "mesh", source, key, where);
    // Must be present, yet may be null.
    if (!mesh.is_string() && !mesh.is_null()) Bad(source, key, where + " の \"mesh\" が文字列ではありません");
    for (const char* member : {"lat", "lon", "north", "east", "horizontal"}) {
      if (!Require(e, member, source, key, where).is_number()) {
        Bad(source, key, where + " の \"" + member + "\" が数値ではありません");
      }
    }
  }
}

}  // namespace

std::string CheckTagValue(std::string_view key, std::string_view text, const std::string& source) {
  // Other tags pass through unchanged and unchecked.
  if (key != "event_holes" && key != "event_max") return std::string(text);
  Json root;
  try {
    root = Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    Bad(source, key, std::string("JSON を読めません: ") + e.what());
  }
  if (key == "event_holes") {
    CheckHoles(root, source, key);
  } else {
    CheckMax(root, source, key);
  }
  // Writing the parsed value again drops white space between members and keeps their order.
  return root.dump();
}

// Splits the eight digits as pp uu q v r w. For 53394611 the latitude is 53 / 1.5 + 20 / 60 + 30 /
// 3600 = 35.675 and the longitude 139 + 45 / 60 + 45 / 3600 = 139.7625.
void MeshCodeSouthWest(std::int32_t code, double& lat, double& lon) {
  const int pp = code / 1000000;
  const int uu = code / 10000 % 100;
  const int q = code / 1000 % 10;
  const int v = code / 100 % 10;
  const int r = code / 10 % 10;
  const int w = code % 10;
  lat = pp / 1.5 + q * 5 / 60.0 + r * 30 / 3600.0;
  lon = uu + 100 + v * 7.5 / 60 + w * 45 / 3600.0;
}

std::string ComputeEventMax(const std::vector<MeshLayerData>& layers, std::int32_t scale) {
  Json out = Json::array();
  for (const auto& layer : layers) {
    // Such a layer gets no entry: there is no record to choose, or no latitude and longitude pair
    // to measure.
    if (layer.Codes.empty() || layer.Values.size() < 2) continue;
    std::size_t best = 0;
    // Below any real length, so the first record is taken even when its shift is zero.
    double bestH = -1;
    geodata::NorthEastMeters bestM;
    double bestLat = 0, bestLon = 0;
    for (std::size_t i = 0; i < layer.Codes.size(); ++i) {
      double lat = 0, lon = 0;
      MeshCodeSouthWest(layer.Codes[i], lat, lon);
      // Column 0 is the latitude shift and column 1 the longitude shift, in arc seconds once
      // divided by the scale.
      const double dLat = static_cast<double>(layer.Values[0][i]) / scale;
      const double dLon = static_cast<double>(layer.Values[1][i]) / scale;
      const auto m = geodata::Grs80ArcSecondsToMeters(lat, dLat, dLon);
      const double h = std::sqrt(m.North * m.North + m.East * m.East);
      // Strictly greater, so the earliest of several equal shifts wins.
      if (h > bestH) {
        best = i;
        bestH = h;
        bestM = m;
        bestLat = lat;
        bestLon = lon;
      }
    }
    char mesh[16];
    // Padding keeps the code at eight digits when it starts with zero.
    std::snprintf(mesh, sizeof mesh, "%08d", layer.Codes[best]);
    Json e;
    e["yearNo"] = layer.Key;
    e["mesh"] = mesh;
    e["lat"] = bestLat;
    e["lon"] = bestLon;
    e["north"] = bestM.North;
    e["east"] = bestM.East;
    e["horizontal"] = bestH;
    e["points"] = layer.Codes.size();
    out.push_back(std::move(e));
  }
  return out.dump();
}

}  // namespace packtool
