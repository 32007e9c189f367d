/*
 * Turns the directory's JSON text into typed section entries or throws. Parse checks the root and
 * hands each element of the sections array to ParseSection; both read through small helpers that
 * combine lookup, type check and range check. Keys that are not asked for are ignored. Whether
 * offsets, lengths or the format number make sense is left to the caller.
 */
#include "packdata/PackDirectory.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "packdata/PackedDataException.h"
#include "support/Text.h"

namespace packdata {

namespace {

constexpr char kDirectoryFailure[] = "同梱データを開けません（目次）";

// Cause of a directory failure; it names the key, never the text.
[[noreturn]] void Fail(const std::string& cause) {
  // The specific cause travels as a nested exception, so the outer text is the same for each fault
  // reported this way.
  throw PackedDataException(kDirectoryFailure,
                            std::make_exception_ptr(PackedDataException(cause)));
}

// The reference points into `obj` and lasts only as long as the parsed document. find is used
// because operator[] on a const object is undefined for a missing key.
const nlohmann::json& Member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) Fail(std::string("目次にキーがありません: ") + key);
  return *it;
}

std::string StringValue(const nlohmann::json& v, const char* key) {
  // A JSON null is read as an empty string, whereas a missing key has already failed in Member.
  if (v.is_null()) return {};
  if (!v.is_string()) Fail(std::string("目次の値の型が違います: ") + key);
  return v.get<std::string>();
}

// Both limits are inclusive, and `hi` must not be negative because it is cast to unsigned for the
// first comparison. A number written as 3.0 is a float to the parser and fails as a wrong type.
std::int64_t IntegerValue(const nlohmann::json& v, const char* key, std::int64_t lo, std::int64_t hi) {
  std::int64_t value = 0;
  // is_number_integer is true for unsigned values too, so this case has to come first; otherwise
  // 2^63 would be converted to a negative number before the range check.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) Fail(std::string("目次の数値が範囲外です: ") + key);
    value = static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    value = v.get<std::int64_t>();
  } else {
    Fail(std::string("目次の値の型が違います: ") + key);
  }
  if (value < lo || value > hi) Fail(std::string("目次の数値が範囲外です: ") + key);
  return value;
}

// The limits make the narrowing cast lossless: 2147483648 is refused instead of wrapping to a
// negative value.
std::int32_t Int32(const nlohmann::json& obj, const char* key) {
  return static_cast<std::int32_t>(IntegerValue(Member(obj, key), key,
                                                std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max()));
}

std::int64_t Int64(const nlohmann::json& obj, const char* key) {
  return IntegerValue(Member(obj, key), key, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max());
}

std::string String(const nlohmann::json& obj, const char* key) {
  return StringValue(Member(obj, key), key);
}

const nlohmann::json& Array(const nlohmann::json& obj, const char* key) {
  const auto& v = Member(obj, key);
  if (!v.is_array()) Fail(std::string("目次の値の型が違います: ") + key);
  return v;
}

// `index` is the position in the sections array, not a JSON value; PackReader uses it to find the
// section's key.
PackSection ParseSection(const nlohmann::json& obj, std::int32_t index) {
  if (!obj.is_object()) Fail("目次の値の型が違います: sections");
  PackSection s;
  s.Index = index;
  const std::string kind = String(obj, "kind");
  if (kind == "mesh") {
    s.Kind = PackSectionKind::Mesh;
  } else if (kind == "grid") {
    s.Kind = PackSectionKind::Grid;
  } else {
    throw PackedDataException("目次の値が不正です");
  }
  for (const auto& pair : Array(obj, "tags")) {
    if (!pair.is_array()) Fail("目次の値の型が違います: tags");
    // Only the first two elements are read, so a longer array passes and its remainder is ignored.
    if (pair.size() < 2) Fail("目次のタグが対になっていません");
    s.Tags.emplace_back(StringValue(pair[0], "tags"), StringValue(pair[1], "tags"));
  }
  s.Name = String(obj, "name");
  s.DataVersion = String(obj, "dataVersion");
  for (const auto& column : Array(obj, "columns")) s.Columns.push_back(StringValue(column, "columns"));
  s.ColumnCount = Int32(obj, "columnCount");
  s.Scale = Int32(obj, "scale");
  s.Layers = Int32(obj, "layers");
  s.Records = Int64(obj, "records");
  s.BodyLength = Int32(obj, "bodyLength");
  s.Offset = Int64(obj, "offset");
  s.Length = Int32(obj, "length");
  s.PlainSha256 = String(obj, "plainSha256");
  s.BodySha256 = String(obj, "bodySha256");
  return s;
}

}  // namespace

std::optional<std::string> PackSection::Tag(std::string_view key) const {
  for (const auto& [k, v] : Tags) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// The pointer leads into Sections, so it ends with the directory or with a change to that vector.
// PackReader::OpenBody accepts such a pointer's target but not a copy of it.
const PackSection* PackDirectory::Find(std::string_view name) const {
  for (const auto& s : Sections) {
    if (support::OrdinalIgnoreCaseEquals(s.Name, name)) return &s;
  }
  return nullptr;
}

PackDirectory PackDirectory::Parse(std::string_view json) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(json.begin(), json.end());
  } catch (const nlohmann::json::exception&) {
    // The parser's own message quotes the text, which must not leave here.
    Fail("目次の JSON を読めません");
  }
  // A bare array or number is valid JSON too, so a successful parse does not yet mean that keys
  // can be looked up.
  if (!root.is_object()) Fail("目次の値の型が違います: (root)");
  PackDirectory d;
  d.Format = Int32(root, "format");
  d.PackId = String(root, "packId");
  d.Edition = String(root, "edition");
  d.Created = String(root, "created");
  const auto& sections = Array(root, "sections");
  // Keeps the cast of `i` to a 32-bit index in the loop below within range.
  if (sections.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    Fail("目次の数値が範囲外です: sections");
  }
  d.Sections.reserve(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    d.Sections.push_back(ParseSection(sections[i], static_cast<std::int32_t>(i)));
  }
  return d;
}

}  // namespace packdata
