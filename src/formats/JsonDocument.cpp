/*
 * Turns JSON text into flat tables of values, child indices, member names and pooled text, and
 * reads them back through small index handles. Parse prepares the text pool and the empty name,
 * then lets nlohmann's SAX parser drive JsonSaxBuilder, whose callbacks append values in document
 * order. A callback that returns false ends the parse, and Parse throws with the message the
 * builder left. The root is value 0. The JsonNode methods follow the indices the builder wrote, so
 * both sides must agree on what Length, Key, IntegerSign and the bits before a number's token
 * mean.
 */
#include "formats/JsonDocument.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "support/JsonOutValue.h"

namespace formats {

namespace {

// The fields take 8 + 4 + 4 + 1 + 1 = 18 bytes, and the 8-byte alignment of the union rounds them
// up to 24.
static_assert(sizeof(JsonDocument::Value) == 24, "a value of the model stays small: a document holds millions");

std::string DepthMessage(int maxDepth) { return "入れ子が " + std::to_string(maxDepth) + " 段を超えています"; }

}  // namespace

// Builds the flat model. Each open container keeps its children on a stack
// of index lists; at its end they move, contiguous, into the children table.
class JsonSaxBuilder {
 public:
  using number_integer_t = std::int64_t;
  using number_unsigned_t = std::uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = std::vector<std::uint8_t>;

  JsonSaxBuilder(JsonDocument& doc, int maxDepth) : doc_(doc), maxDepth_(maxDepth) {}

  bool null() { return Add(JsonKind::Null); }
  bool boolean(bool value) { return Add(value ? JsonKind::True : JsonKind::False); }
  // The lexer reports integers with a minus sign here and the others to number_unsigned; those too
  // large for 64 bits arrive at number_float. The text is rebuilt from the value, and 24 bytes
  // hold the longest, the 20 characters of -9223372036854775808.
  bool number_integer(std::int64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return AddNumber(static_cast<std::uint64_t>(value), std::string_view(buf, static_cast<std::size_t>(end - buf)), -1);
  }
  bool number_unsigned(std::uint64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return AddNumber(value, std::string_view(buf, static_cast<std::size_t>(end - buf)), 1);
  }
  // Keeps the token as written, so 12.50 is still 12.50 in Text and Compact although the double
  // knows no trailing zero.
  bool number_float(double value, const std::string& text) {
    return AddNumber(std::bit_cast<std::uint64_t>(value), text, 0);
  }
  bool string(std::string& value) {
    // Length has 32 bits: without this check the cast below would cut a longer size silently.
    if (value.size() > kMaxText) return TooLarge();
    JsonDocument::Value* v = AddValue(JsonKind::String);
    if (v == nullptr) return false;
    v->Text = doc_.pool_.Add(value);
    v->Length = static_cast<std::uint32_t>(value.size());
    return true;
  }
  bool binary(binary_t&) { return false; }  // never produced by the JSON lexer
  bool start_object(std::size_t) { return Open(JsonKind::Object); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(JsonKind::Array); }
  bool end_array() { return Close(); }
  // Leaves the name's index in pendingKey_, where AddValue finds it for the value that follows.
  // Once the map is full, a name it lacks gets a new entry in names_ at every occurrence; lookups
  // still work, because Member compares characters and not indices.
  bool key(std::string& name) {
    if (name.size() > kMaxText) return TooLarge();
    // Member names repeat in every feature: each distinct name is stored
    // once, as long as the table of names stays small.
    if (auto it = keys_.find(name); it != keys_.end()) {
      pendingKey_ = it->second;
      return true;
    }
    if (doc_.names_.size() >= std::numeric_limits<std::uint32_t>::max()) return TooLarge();
    const char* stored = doc_.pool_.Add(name);
    pendingKey_ = static_cast<std::uint32_t>(doc_.names_.size());
    doc_.names_.Push() = JsonDocument::Name{stored, static_cast<std::uint32_t>(name.size())};
    // The map's key views the pool's copy, which stays in place, and not the parser's string,
    // which need not outlive this call.
    if (keys_.size() < kMaxInterned) keys_.emplace(std::string_view(stored, name.size()), pendingKey_);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The library's own tag ("[json.exception.parse_error.101] ") means
    // nothing to a user: keep only its sentence.
    std::string_view text = ex.what();
    if (text.starts_with("[json.exception.")) {
      const auto end = text.find("] ");
      if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    message_ = ShortQuote(text);
    return false;
  }

  const std::string& Message() const { return message_; }

 private:
  static constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t kMaxInterned = 4096;

  // The library quotes the token it stopped at, which in a broken file can
  // be all the rest of it (a string never closed): the user gets the
  // token's start, cut between characters, and "…".
  static std::string ShortQuote(std::string_view text) {
    constexpr std::size_t kMostQuoted = 60;
    const std::size_t open = text.find('\'');
    const std::size_t close = text.rfind('\'');
    if (open == std::string_view::npos || close <= open || close - open - 1 <= kMostQuoted) return std::string(text);
    // The first byte to drop. With the opening quote at 10 it starts at 71, and steps back while
    // it stands on a UTF-8 continuation byte, so that no character is split.
    std::size_t cut = open + 1 + kMostQuoted;
    while (cut > open + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…" + std::string(text.substr(close));
  }

  bool TooLarge() {
    message_ = "JSON が大きすぎます";
    return false;
  }
  bool Add(JsonKind kind) { return AddValue(kind) != nullptr; }
  bool AddNumber(std::uint64_t bits, std::string_view text, std::int8_t integerSign) {
    JsonDocument::Value* v = AddValue(JsonKind::Number);
    if (v == nullptr) return false;
    v->Text = doc_.pool_.AddNumber(bits, text);
    v->Length = static_cast<std::uint32_t>(text.size());
    v->IntegerSign = integerSign;
    return true;
  }
  // The new value, or null (and the parse stops) when the document holds
  // more values or longer texts than the tables can index.
  JsonDocument::Value* AddValue(JsonKind kind) {
    if (doc_.values_.size() >= std::numeric_limits<std::uint32_t>::max()) {
      TooLarge();
      return nullptr;
    }
    const auto index = static_cast<std::uint32_t>(doc_.values_.size());
    JsonDocument::Value& v = doc_.values_.Push();
    v.Text = nullptr;
    v.Length = 0;
    v.Key = 0;
    v.Kind = kind;
    v.IntegerSign = 0;
    // A value inside a container is noted in the list of the innermost one; the root goes into no
    // list. The name is taken for objects alone, because pendingKey_ still holds an older name
    // while an array's elements arrive.
    if (!open_.empty()) {
      if (doc_.values_[open_.back()].Kind == JsonKind::Object) v.Key = pendingKey_;
      pending_[open_.size() - 1].push_back(index);
    }
    return &v;
  }
  bool Open(JsonKind kind) {
    // With maxDepth 2, [[1]] passes and [[[1]]] stops at its third bracket, when two containers
    // are already open.
    if (static_cast<int>(open_.size()) >= maxDepth_) {
      message_ = DepthMessage(maxDepth_);
      return false;
    }
    // Read before AddValue grows the table and pushed after it, so that the container is listed
    // under its parent and not under itself.
    const auto index = static_cast<std::uint32_t>(doc_.values_.size());
    if (AddValue(kind) == nullptr) return false;
    open_.push_back(index);
    // A list is made just for a depth not reached before; siblings at the same depth reuse it with
    // its capacity.
    if (pending_.size() < open_.size()) pending_.emplace_back();
    pending_[open_.size() - 1].clear();
    return true;
  }
  // Inner containers close first, so their children come first in the table. For [1,[2,3]] the
  // values are 0 to 4 in document order: the inner array stores 3, 4 with FirstChild 0, then the
  // outer one stores 1, 2 with FirstChild 2.
  bool Close() {
    std::vector<std::uint32_t>& kids = pending_[open_.size() - 1];
    JsonDocument::Value& v = doc_.values_[open_.back()];
    if (doc_.children_.size() + kids.size() >= std::numeric_limits<std::uint32_t>::max()) return TooLarge();
    v.FirstChild = doc_.children_.size();
    v.Length = static_cast<std::uint32_t>(kids.size());
    for (const std::uint32_t kid : kids) doc_.children_.Push() = kid;
    kids.clear();
    open_.pop_back();
    return true;
  }

  JsonDocument& doc_;
  int maxDepth_;
  // Value indices of the open containers, outermost first; pending_ holds the child list for the
  // same position.
  std::vector<std::uint32_t> open_;
  std::vector<std::vector<std::uint32_t>> pending_;
  std::unordered_map<std::string_view, std::uint32_t> keys_;
  std::uint32_t pendingKey_ = 0;
  std::string message_;
};

JsonDocument JsonDocument::Parse(support::BytesView bytes, int maxDepth) {
  JsonDocument doc;
  // Numbers need eight bytes beyond their token, so a document full of them can outgrow this first
  // block; the pool then adds another.
  doc.pool_.Reserve(bytes.size());
  doc.names_.Push() = Name{"", 0};
  JsonSaxBuilder builder(doc, maxDepth);
  const auto* first = reinterpret_cast<const char*>(bytes.data());
  // The two flags demand that the input ends after the one value and that comments are errors.
  const bool ok = nlohmann::json::sax_parse(first, first + bytes.size(), &builder,
                                            nlohmann::json::input_format_t::json, true, false);
  if (!ok || doc.values_.size() == 0) {
    throw JsonSyntaxError(builder.Message().empty() ? std::string("syntax error") : builder.Message());
  }
  return doc;
}

// Starts a new block; what was left of the previous one stays unused, while the texts in it remain
// valid.
void JsonDocument::TextPool::Reserve(std::size_t size) {
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
  next_ = blocks_.back().get();
  left_ = size;
}

const char* JsonDocument::TextPool::AddNumber(std::uint64_t bits, std::string_view text) {
  // In one piece, so that the text's address tells where its bits are.
  if (sizeof bits + text.size() > left_) Reserve(std::max(kBlock, sizeof bits + text.size()));
  std::memcpy(next_, &bits, sizeof bits);
  next_ += sizeof bits;
  left_ -= sizeof bits;
  // Opens no new block, since the check above left room for the text too; otherwise the bits would
  // end up in a different block.
  return Add(text);
}

const char* JsonDocument::TextPool::Add(std::string_view text) {
  if (text.size() > left_) Reserve(std::max(kBlock, text.size()));
  char* at = next_;
  // An empty view may carry a null pointer, which memcpy must not get. Texts have no terminator,
  // so readers depend on Length.
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  next_ += text.size();
  left_ -= text.size();
  return at;
}

namespace {

// The bits stored before a number's token.
std::uint64_t NumberBits(const JsonDocument::Value& v) {
  // Copied bytewise, because the pool packs texts without alignment. Valid for a number's value
  // alone.
  std::uint64_t bits;
  std::memcpy(&bits, v.Text - sizeof bits, sizeof bits);
  return bits;
}

}  // namespace

// Needs an existing node: unlike the other readers it does not check, and the Is methods test
// Exists first.
JsonKind JsonNode::Kind() const { return doc_->values_[index_].Kind; }

std::string_view JsonNode::Text() const {
  if (!Exists()) return {};
  const auto& v = doc_->values_[index_];
  if (v.Kind != JsonKind::String && v.Kind != JsonKind::Number) return {};
  return std::string_view(v.Text, v.Length);
}

// Integers beyond 2^53 may be rounded here; Int64 and UInt64 return them exactly.
double JsonNode::Number() const {
  if (!IsNumber()) return 0.0;
  const auto& v = doc_->values_[index_];
  const std::uint64_t bits = NumberBits(v);
  if (v.IntegerSign < 0) return static_cast<double>(static_cast<std::int64_t>(bits));
  if (v.IntegerSign > 0) return static_cast<double>(bits);
  return std::bit_cast<double>(bits);
}

std::optional<std::int64_t> JsonNode::Int64() const {
  if (!IsNumber()) return std::nullopt;
  const auto& v = doc_->values_[index_];
  const std::uint64_t bits = NumberBits(v);
  if (v.IntegerSign < 0) return static_cast<std::int64_t>(bits);
  // 9223372036854775808 is one too large and gives nothing here, though UInt64 returns it. A float
  // token such as 1.0 gives nothing in either.
  if (v.IntegerSign > 0 && bits <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(bits);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> JsonNode::UInt64() const {
  if (!IsNumber()) return std::nullopt;
  const auto& v = doc_->values_[index_];
  const std::uint64_t bits = NumberBits(v);
  if (v.IntegerSign > 0) return bits;
  // The token -0 arrives as a signed zero and still counts as an unsigned value.
  if (v.IntegerSign < 0 && static_cast<std::int64_t>(bits) >= 0) return bits;
  return std::nullopt;
}

std::size_t JsonNode::Size() const {
  if (!Exists()) return 0;
  const auto& v = doc_->values_[index_];
  // For strings and numbers Length counts text bytes, so it must not pass for a child count.
  return (v.Kind == JsonKind::Array || v.Kind == JsonKind::Object) ? v.Length : 0;
}

JsonNode JsonNode::At(std::size_t index) const {
  if (index >= Size()) return {};
  return JsonNode(doc_, doc_->children_[static_cast<std::size_t>(doc_->values_[index_].FirstChild) + index]);
}

std::string_view JsonNode::Key() const {
  if (!Exists()) return {};
  // Entry 0 is the empty name, which the root and array elements get; a member really named ""
  // reads the same.
  const JsonDocument::Name& name = doc_->names_[doc_->values_[index_].Key];
  return std::string_view(name.Text, name.Length);
}

JsonNode JsonNode::Member(std::string_view name) const {
  if (!IsObject()) return {};
  // Walks backwards so that the last duplicate wins: {"a":1,"a":2} gives 2 for a.
  for (std::size_t i = Size(); i-- > 0;) {
    JsonNode m = At(i);
    if (m.Key() == name) return m;
  }
  return {};
}

std::string JsonNode::Compact() const {
  std::string out;
  if (!Exists()) return out;
  // (container, next child) pairs stand in for the call stack.
  std::vector<std::pair<JsonNode, std::size_t>> stack;
  // Writes a scalar whole; a container gets its opening bracket and a place on the stack, and the
  // loop below writes the rest.
  auto open = [&](const JsonNode& n) {
    switch (n.Kind()) {
      case JsonKind::Null: out += "null"; return;
      case JsonKind::False: out += "false"; return;
      case JsonKind::True: out += "true"; return;
      case JsonKind::Number: out += n.Text(); return;
      case JsonKind::String: support::JsonOutValue::WriteString(out, n.Text()); return;
      case JsonKind::Array: out += '['; break;
      case JsonKind::Object: out += '{'; break;
    }
    stack.emplace_back(n, 0);
  };
  open(*this);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node.Size()) {
      out += node.Kind() == JsonKind::Array ? ']' : '}';
      stack.pop_back();
      continue;
    }
    if (next > 0) out += ',';
    // Advance next before open(child): open may grow the stack and move its elements, after which
    // node and next must not be used.
    const JsonNode child = node.At(next++);
    if (node.Kind() == JsonKind::Object) {
      support::JsonOutValue::WriteString(out, child.Key());
      out += ':';
    }
    open(child);
  }
  return out;
}

}  // namespace formats
