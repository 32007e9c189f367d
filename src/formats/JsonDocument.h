#pragma once
// The JSON reading layer of the JSON formats: nlohmann-json's SAX parser
// feeding a flat document model of our own. Members stay in document order
// with duplicates kept; numbers keep their token text beside the double; the
// nesting limit is counted in the handler, and nothing here recurses on the
// input's depth, so no document can exhaust the stack.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Bytes.h"

namespace formats {

enum class JsonKind : std::uint8_t { Null, False, True, Number, String, Array, Object };

class JsonDocument;

// A light handle on one value of a document; valid while the document lives.
class JsonNode {
 public:
  JsonNode() = default;

  bool Exists() const { return doc_ != nullptr; }
  JsonKind Kind() const;
  bool IsObject() const { return Exists() && Kind() == JsonKind::Object; }
  bool IsArray() const { return Exists() && Kind() == JsonKind::Array; }
  bool IsString() const { return Exists() && Kind() == JsonKind::String; }
  bool IsNumber() const { return Exists() && Kind() == JsonKind::Number; }
  bool IsBool() const { return Exists() && (Kind() == JsonKind::True || Kind() == JsonKind::False); }
  bool IsNull() const { return Exists() && Kind() == JsonKind::Null; }

  // The text of a string, the token text of a number ("12.50"; an integer
  // in its decimal form), empty otherwise.
  std::string_view Text() const;
  // The value of a number as a 64-bit float.
  double Number() const;
  // A number whose token was an integer: its signed or unsigned value.
  std::optional<std::int64_t> Int64() const;
  std::optional<std::uint64_t> UInt64() const;

  // Elements of an array or members of an object, in document order.
  std::size_t Size() const;
  JsonNode At(std::size_t index) const;
  // The member name under which this value stands in its object.
  std::string_view Key() const;

  // The last member of that exact name, or nothing for a non-object.
  JsonNode Member(std::string_view name) const;

  // Compact re-serialisation (no blanks), walked without recursion.
  std::string Compact() const;

 private:
  friend class JsonDocument;
  JsonNode(const JsonDocument* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const JsonDocument* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

class JsonDocument {
 public:
  // Parses strict JSON (no comments, no trailing commas, valid UTF-8).
  // Throws JsonSyntaxError with the parser's message, or with "入れ子が N
  // 段を超えています" when more than maxDepth containers are open at once.
  static JsonDocument Parse(support::BytesView bytes, int maxDepth);

  JsonNode Root() const { return JsonNode(this, 0); }

  struct Value {
    std::uint64_t Text = 0;  // offset into the pool (string, token text)
    std::uint64_t KeyText = 0;
    double Number = 0;
    std::uint64_t Integer = 0;  // the integer token's bits (see IntegerSign)
    std::uint32_t TextLength = 0;
    std::uint32_t KeyLength = 0;
    std::uint32_t First = 0;  // first child in children_
    std::uint32_t Count = 0;
    JsonKind Kind = JsonKind::Null;
    std::int8_t IntegerSign = 0;  // +1 unsigned token, -1 signed token, 0 float
  };

 private:
  friend class JsonNode;
  friend class JsonSaxBuilder;
  std::vector<Value> values_;
  std::vector<std::uint32_t> children_;
  std::string pool_;
};

class JsonSyntaxError : public std::exception {
 public:
  explicit JsonSyntaxError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace formats
