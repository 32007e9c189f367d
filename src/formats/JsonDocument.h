#pragma once
// The JSON reading layer of the JSON formats: nlohmann-json's SAX parser
// feeding a flat document model of our own. Members stay in document order
// with duplicates kept; numbers keep their token text beside the double; the
// nesting limit is counted in the handler, and nothing here recurses on the
// input's depth, so no document can exhaust the stack.

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

  // One value: 24 bytes. Text points into the pool (string, number token);
  // a number's double or integer bits stand in the pool right before its
  // token. FirstChild is a container's first child in the children table;
  // Length is the text length or child count; Key indexes the table of
  // member names (0: none). Left uninitialised when its chunk is made; Push
  // fills every field.
  struct Value {
    union {
      const char* Text;
      std::uint64_t FirstChild;
    };
    std::uint32_t Length;
    std::uint32_t Key;
    JsonKind Kind;
    std::int8_t IntegerSign;  // +1 unsigned token, -1 signed token, 0 float
  };

  // A member name: text in the pool.
  struct Name {
    const char* Text;
    std::uint32_t Length;
  };

  // A growing table in chunks of doubling size (64, 128, 256, ...): no
  // element ever moves, so growth never copies the table or holds it twice,
  // and a small document needs only small chunks.
  template <class T>
  class Chunked {
   public:
    T& Push() {
      const auto [chunk, offset] = Locate(size_);
      if (offset == 0) chunks_.push_back(std::make_unique_for_overwrite<T[]>(kBase << chunk));
      ++size_;
      return chunks_[chunk][offset];
    }
    T& operator[](std::size_t i) {
      const auto [chunk, offset] = Locate(i);
      return chunks_[chunk][offset];
    }
    const T& operator[](std::size_t i) const {
      const auto [chunk, offset] = Locate(i);
      return chunks_[chunk][offset];
    }
    std::size_t size() const { return size_; }

   private:
    static constexpr std::size_t kBaseBits = 6;
    static constexpr std::size_t kBase = std::size_t{1} << kBaseBits;
    // Chunk k holds kBase * 2^k elements from index kBase * (2^k - 1).
    static std::pair<std::size_t, std::size_t> Locate(std::size_t i) {
      const std::size_t j = i + kBase;
      const std::size_t chunk = static_cast<std::size_t>(std::bit_width(j)) - 1 - kBaseBits;
      return {chunk, j - (kBase << chunk)};
    }
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
  };

  // Texts in blocks that never move, so that pointers into them stay valid.
  // The texts of a document seldom add up to more than the document's own
  // size, so one block of that size is reserved first; pages never written
  // cost no memory.
  class TextPool {
   public:
    void Reserve(std::size_t size);
    const char* Add(std::string_view text);
    // The bits, then the text; returns where the text begins.
    const char* AddNumber(std::uint64_t bits, std::string_view text);

   private:
    static constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
  };

 private:
  friend class JsonNode;
  friend class JsonSaxBuilder;
  Chunked<Value> values_;
  Chunked<std::uint32_t> children_;
  Chunked<Name> names_;  // names_[0] is the empty name of values outside objects
  TextPool pool_;
};

class JsonSyntaxError : public std::exception {
 public:
  explicit JsonSyntaxError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace formats
