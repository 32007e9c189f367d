// libFuzzer target: outside bytes through the GeoJsonFormat reader (a GeoJSON document):
// the JSON parse with its nesting limit, member lookup and geometry making,
// the packed coordinate arrays and the records made from them (their vertex
// count must be the one the packed numbers give), and the same text scanned
// in small pieces side by side, which must give the same features or the
// same error. A document the packed way takes gives the features of the
// general reader, numbers to the last bit.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder); seeded
// with tests/data/json.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/GeoJsonFormat.h"
#include "formats/GeoJsonPacked.h"
#include "geodata/GeoFileException.h"

namespace {

std::optional<geodata::GeoFeatureSet> ReadOrError(support::BytesView bytes, std::string& error) {
  try {
    return formats::GeoJsonFormat::Read(bytes);
  } catch (const geodata::GeoFileException& e) {
    error = e.what();
  }
  return std::nullopt;
}

bool IsPacked(const geodata::GeoFeatureSet& set) {
  return dynamic_cast<const geodata::PackedFeatures*>(set.Features.Table()) != nullptr;
}

// The same document read by the general reader: an escaped member name,
// which means nothing to the reader, added to its root object.
std::optional<geodata::GeoFeatureSet> ReadAsRecords(support::BytesView bytes) {
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t open = text.find('{');
  if (open == std::string::npos || text.find_first_not_of(" \t\r\n") != open) return std::nullopt;
  text.insert(open + 1, R"("\u0078":0,)");
  std::string error;
  return ReadOrError(support::BytesView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const support::BytesView bytes(data, size);
  std::string error;
  const std::optional<geodata::GeoFeatureSet> set = ReadOrError(bytes, error);
  if (set) {
    std::size_t vertices = 0;
    set->Features.ForEach([&vertices](const geodata::GeoFeatureRecord& f) { vertices += f.Geometry.VertexCount(); });
    if (vertices != set->VertexCount()) __builtin_trap();
    if (IsPacked(*set)) {
      const std::optional<geodata::GeoFeatureSet> records = ReadAsRecords(bytes);
      if (records && !IsPacked(*records) && records->Features != set->Features) __builtin_trap();
    }
  }

  const std::size_t whole = formats::GeoJsonPackedDocument::PieceBytes.exchange(16);
  std::string cutError;
  const std::optional<geodata::GeoFeatureSet> cut = ReadOrError(bytes, cutError);
  formats::GeoJsonPackedDocument::PieceBytes = whole;
  if (set.has_value() != cut.has_value() || cutError != error) __builtin_trap();
  if (set && (set->Features != cut->Features || set->Summary != cut->Summary)) __builtin_trap();
  return 0;
}
