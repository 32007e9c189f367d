/*
 * Turns members of a JSON hand-over into plain values: text, numbers, booleans, coordinates, a
 * coordinate reference and label lists. Absent or unusable input yields an empty string, an empty
 * list or nullopt, so callers can chain lookups and test once at the end. The other readers build
 * on Text and Number, and containers go to an explicit-stack writer for indented JSON. The
 * functions are static and keep no state between calls.
 */
#include "desktop/results/HandoverMembers.h"

#include <algorithm>
#include <set>
#include <utility>

#include "support/JsonOutValue.h"
#include "support/Text.h"

namespace desktop {
namespace {

using formats::JsonKind;
using formats::JsonNode;

void AppendIndent(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(depth * 2, ' ');
}

void AppendScalar(std::string& out, const JsonNode& node) {
  switch (node.Kind()) {
    case JsonKind::Null: out += "null"; break;
    case JsonKind::False: out += "false"; break;
    case JsonKind::True: out += "true"; break;
    case JsonKind::Number: out += node.Text(); break;
    case JsonKind::String: support::JsonOutValue::WriteString(out, node.Text()); break;
    case JsonKind::Array:
    case JsonKind::Object: break;
  }
}

// Indented JSON without recursion: a handed-over file may nest deeply.
std::string Indented(const JsonNode& root) {
  std::string out;
  // Each entry is an open container with the index of its next child. The stack's size is the
  // indent depth, so no separate counter is kept.
  std::vector<std::pair<JsonNode, std::size_t>> stack;
  auto open = [&](const JsonNode& node) {
    const bool array = node.Kind() == JsonKind::Array;
    if (!array && node.Kind() != JsonKind::Object) {
      AppendScalar(out, node);
      return;
    }
    if (node.Size() == 0) {
      out += array ? "[]" : "{}";
      return;
    }
    out += array ? '[' : '{';
    stack.emplace_back(node, 0);
  };
  open(root);
  while (!stack.empty()) {
    // These names refer into the vector's last element. Neither may be used after open(child),
    // which can push and reallocate, nor after pop_back; hence the array flag is copied before the
    // pop.
    auto& [node, next] = stack.back();
    if (next == node.Size()) {
      const bool array = node.Kind() == JsonKind::Array;
      stack.pop_back();
      AppendIndent(out, stack.size());
      out += array ? ']' : '}';
      continue;
    }
    if (next > 0) out += ',';
    // The index advances before the child opens, so the parent resumes at the following child. For
    // {"a":[1]} the stack grows to two, 1 is written four blanks deep, and the brackets close at
    // two and zero.
    const JsonNode child = node.At(next++);
    const bool object = node.Kind() == JsonKind::Object;
    AppendIndent(out, stack.size());
    if (object) {
      support::JsonOutValue::WriteString(out, child.Key());
      out += ": ";
    }
    open(child);
  }
  return out;
}

}  // namespace

std::string HandoverMembers::Text(const JsonNode& node) {
  if (!node.Exists()) return {};
  switch (node.Kind()) {
    case JsonKind::Null: return {};
    case JsonKind::False: return "false";
    case JsonKind::True: return "true";
    case JsonKind::Number:
    case JsonKind::String: return std::string(node.Text());
    case JsonKind::Array:
    case JsonKind::Object: return Indented(node);
  }
  return {};
}

std::optional<double> HandoverMembers::Number(const JsonNode& node) {
  if (!node.IsNumber()) return std::nullopt;
  return node.Number();
}

std::optional<bool> HandoverMembers::Bool(const JsonNode& node) {
  if (!node.IsBool()) return std::nullopt;
  return node.Kind() == JsonKind::True;
}

std::optional<desktop::LatLon> HandoverMembers::LatLon(const JsonNode& node) {
  const std::optional<double> lat = Number(node.Member("lat"));
  const std::optional<double> lon = Number(node.Member("lon"));
  if (!lat || !lon) return std::nullopt;
  return desktop::LatLon{*lat, *lon};
}

std::optional<geodata::CoordRef> HandoverMembers::ParseCrs(std::string_view text) {
  std::string lowered = support::ToLowerInvariant(support::TrimWhiteSpace(text));
  // Both separators become a colon, but only the first one splits. "tokyo|utm:54" gives the datum
  // "tokyo" and the zone text "utm:54".
  std::replace(lowered.begin(), lowered.end(), '|', ':');
  const std::size_t colon = lowered.find(':');
  const std::string_view whole(lowered);
  // Without a colon the position is npos, and substr(0, npos) takes the whole text as the datum.
  const std::optional<geodata::Datum> datum = geodata::DatumExtensions::FromRawValue(whole.substr(0, colon));
  if (!datum) return std::nullopt;
  if (colon == std::string_view::npos) return geodata::CoordRef(*datum);
  const std::optional<geodata::Zone> zone = geodata::Zone::FromStorageString(whole.substr(colon + 1));
  if (!zone) return std::nullopt;
  return geodata::CoordRef(*datum, *zone);
}

std::optional<std::string> HandoverMembers::Positional(const JsonNode& request, std::size_t index) {
  const JsonNode positionals = request.Member("positionals");
  if (!positionals.IsArray() || index >= positionals.Size()) return std::nullopt;
  const JsonNode element = positionals.At(index);
  if (element.IsNull()) return std::nullopt;
  return Text(element);
}

std::vector<std::string> HandoverMembers::MissingLabels(const JsonNode& entry) {
  std::vector<std::string> labels;
  const JsonNode missing = entry.Member("missing");
  if (!missing.IsArray()) return labels;
  std::set<std::string, std::less<>> seen;
  for (std::size_t i = 0; i < missing.Size(); ++i) {
    const JsonNode label = missing.At(i).Member("label");
    if (!Given(label)) continue;
    // The set only detects repeats; the vector keeps the order. Labels "B", "A", "B" give B, A.
    std::string text = Text(label);
    // An empty label names nothing a user could fill in.
    if (!text.empty() && seen.insert(text).second) labels.push_back(std::move(text));
  }
  return labels;
}

}  // namespace desktop
