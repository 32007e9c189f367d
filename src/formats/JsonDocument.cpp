#include "formats/JsonDocument.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/JsonOutValue.h"

namespace formats {

namespace {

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
  bool number_integer(std::int64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    JsonDocument::Value& v = AddNumber(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    v.Number = static_cast<double>(value);
    v.Integer = static_cast<std::uint64_t>(value);
    v.IntegerSign = -1;
    return true;
  }
  bool number_unsigned(std::uint64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    JsonDocument::Value& v = AddNumber(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    v.Number = static_cast<double>(value);
    v.Integer = value;
    v.IntegerSign = 1;
    return true;
  }
  bool number_float(double value, const std::string& text) {
    AddNumber(text).Number = value;
    return true;
  }
  bool string(std::string& value) {
    JsonDocument::Value& v = AddValue(JsonKind::String);
    SetText(v, value);
    return true;
  }
  bool binary(binary_t&) { return false; }  // never produced by the JSON lexer
  bool start_object(std::size_t) { return Open(JsonKind::Object); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(JsonKind::Array); }
  bool end_array() { return Close(); }
  bool key(std::string& name) {
    pendingKey_ = doc_.pool_.size();
    pendingKeyLength_ = static_cast<std::uint32_t>(name.size());
    doc_.pool_ += name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    message_ = ex.what();
    return false;
  }

  const std::string& Message() const { return message_; }

 private:
  bool Add(JsonKind kind) {
    AddValue(kind);
    return true;
  }
  JsonDocument::Value& AddNumber(std::string_view text) {
    JsonDocument::Value& v = AddValue(JsonKind::Number);
    SetText(v, text);
    return v;
  }
  void SetText(JsonDocument::Value& v, std::string_view text) {
    v.Text = doc_.pool_.size();
    v.TextLength = static_cast<std::uint32_t>(text.size());
    doc_.pool_ += text;
  }
  JsonDocument::Value& AddValue(JsonKind kind) {
    if (doc_.values_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JSON too large");
    const auto index = static_cast<std::uint32_t>(doc_.values_.size());
    JsonDocument::Value& v = doc_.values_.emplace_back();
    v.Kind = kind;
    if (!open_.empty()) {
      if (doc_.values_[open_.back()].Kind == JsonKind::Object) {
        v.KeyText = pendingKey_;
        v.KeyLength = pendingKeyLength_;
      }
      pending_[open_.size() - 1].push_back(index);
    }
    return v;
  }
  bool Open(JsonKind kind) {
    if (static_cast<int>(open_.size()) >= maxDepth_) {
      message_ = DepthMessage(maxDepth_);
      return false;
    }
    const auto index = static_cast<std::uint32_t>(doc_.values_.size());
    AddValue(kind);
    open_.push_back(index);
    if (pending_.size() < open_.size()) pending_.emplace_back();
    pending_[open_.size() - 1].clear();
    return true;
  }
  bool Close() {
    std::vector<std::uint32_t>& kids = pending_[open_.size() - 1];
    JsonDocument::Value& v = doc_.values_[open_.back()];
    v.First = static_cast<std::uint32_t>(doc_.children_.size());
    v.Count = static_cast<std::uint32_t>(kids.size());
    doc_.children_.insert(doc_.children_.end(), kids.begin(), kids.end());
    kids.clear();
    open_.pop_back();
    return true;
  }

  JsonDocument& doc_;
  int maxDepth_;
  std::vector<std::uint32_t> open_;
  std::vector<std::vector<std::uint32_t>> pending_;
  std::uint64_t pendingKey_ = 0;
  std::uint32_t pendingKeyLength_ = 0;
  std::string message_;
};

JsonDocument JsonDocument::Parse(support::BytesView bytes, int maxDepth) {
  JsonDocument doc;
  JsonSaxBuilder builder(doc, maxDepth);
  const auto* first = reinterpret_cast<const char*>(bytes.data());
  const bool ok = nlohmann::json::sax_parse(first, first + bytes.size(), &builder,
                                            nlohmann::json::input_format_t::json, true, false);
  if (!ok || doc.values_.empty()) {
    throw JsonSyntaxError(builder.Message().empty() ? std::string("syntax error") : builder.Message());
  }
  doc.pool_.shrink_to_fit();
  return doc;
}

JsonKind JsonNode::Kind() const { return doc_->values_[index_].Kind; }

std::string_view JsonNode::Text() const {
  if (!Exists()) return {};
  const auto& v = doc_->values_[index_];
  if (v.Kind != JsonKind::String && v.Kind != JsonKind::Number) return {};
  return std::string_view(doc_->pool_).substr(v.Text, v.TextLength);
}

double JsonNode::Number() const { return Exists() ? doc_->values_[index_].Number : 0.0; }

std::optional<std::int64_t> JsonNode::Int64() const {
  if (!IsNumber()) return std::nullopt;
  const auto& v = doc_->values_[index_];
  if (v.IntegerSign < 0) return static_cast<std::int64_t>(v.Integer);
  if (v.IntegerSign > 0 && v.Integer <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v.Integer);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> JsonNode::UInt64() const {
  if (!IsNumber()) return std::nullopt;
  const auto& v = doc_->values_[index_];
  if (v.IntegerSign > 0) return v.Integer;
  if (v.IntegerSign < 0 && static_cast<std::int64_t>(v.Integer) >= 0) return v.Integer;
  return std::nullopt;
}

std::size_t JsonNode::Size() const {
  if (!Exists()) return 0;
  const auto& v = doc_->values_[index_];
  return (v.Kind == JsonKind::Array || v.Kind == JsonKind::Object) ? v.Count : 0;
}

JsonNode JsonNode::At(std::size_t index) const {
  if (index >= Size()) return {};
  return JsonNode(doc_, doc_->children_[doc_->values_[index_].First + index]);
}

std::string_view JsonNode::Key() const {
  if (!Exists()) return {};
  const auto& v = doc_->values_[index_];
  return std::string_view(doc_->pool_).substr(v.KeyText, v.KeyLength);
}

JsonNode JsonNode::Member(std::string_view name) const {
  if (!IsObject()) return {};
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
