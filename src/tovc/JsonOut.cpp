/*
 * Turns ordered JSON trees into text and builds the result envelope shared by the commands. The
 * public serialisers differ only in the Style they hand to Write, which walks the tree recursively
 * and passes texts and keys to WriteString. Print adds the line end and flushes; PrintError and
 * Fail are built on top of it. No state is kept between calls, and the output string is passed
 * down by reference so that each level appends to the same buffer.
 */
#include "tovc/JsonOut.h"

#include <cmath>
#include <stdexcept>

#include "engine/NationalMax.h"
#include "engine/Pos2JgdCatalog.h"
#include "support/Hex.h"
#include "support/JsonOutValue.h"
#include "support/Text.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"

namespace tovc {
namespace {

void AppendU(std::string& out, unsigned unit) {
  out += "\\u";
  support::AppendHex(out, unit, 4, true);
}

// Indented for people, compact for protocol lines, ASCII for texts that must
// survive any channel (cursors).
enum class Style { Indented, Compact, Ascii };

// ASCII is handled byte by byte, with escapes only where JSON demands them, so DEL and "/" pass
// unchanged. Everything else is decoded one character at a time, and NextCodePoint moves pos on.
void WriteString(std::string& out, std::string_view text, Style style) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      ++pos;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            AppendU(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      continue;
    }
    const std::size_t start = pos;
    const char32_t cp = support::NextCodePoint(text, pos);
    // The order of these tests decides the form. Ascii escapes everything up to U+FFFF, a bad byte
    // included, as it decodes to U+FFFD; above that, Ascii and Indented share the pair branch, and
    // only Compact falls through to the raw copy.
    if (style == Style::Ascii && cp <= 0xFFFF) {
      AppendU(out, static_cast<unsigned>(cp));
    } else if (cp > 0xFFFF && style != Style::Compact) {
      // U+1F600 gives v = 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, so the pair
      // is D83D and DE00.
      const char32_t v = cp - 0x10000;
      AppendU(out, 0xD800 + static_cast<unsigned>(v >> 10));
      AppendU(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else if (cp == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";  // a bad byte (names from another system)
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out.push_back('"');
}

void Indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// The caller has already written the indentation of the node's first line, so a node indents only
// its children and its closing bracket. Level has no effect in the two one-line styles.
void Write(std::string& out, const Json& node, int level, Style style) {
  const bool compact = style != Style::Indented;
  switch (node.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += node.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(node.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(node.get<std::uint64_t>()); return;
    case Json::value_t::number_float: {
      const double x = node.get<double>();
      // JSON has no form for NaN or infinity. Raising here stops the whole text, so a wrong number
      // cannot pass as null.
      if (!std::isfinite(x)) throw std::invalid_argument("JSON に有限でない数値は書けません");
      out += support::JsonOutValue::FormatDouble(x);
      return;
    }
    case Json::value_t::string: WriteString(out, node.get_ref<const std::string&>(), style); return;
    case Json::value_t::array: {
      // Handled apart so that an empty array stays "[]" in the indented style too, without a line
      // break between the brackets.
      if (node.empty()) {
        out += "[]";
        return;
      }
      out += compact ? "[" : "[\n";
      bool first = true;
      for (const auto& item : node) {
        if (!first) out += compact ? "," : ",\n";
        first = false;
        if (!compact) Indent(out, level + 1);
        Write(out, item, level + 1, style);
      }
      if (!compact) {
        out += "\n";
        Indent(out, level);
      }
      out += "]";
      return;
    }
    case Json::value_t::object: {
      if (node.empty()) {
        out += "{}";
        return;
      }
      out += compact ? "{" : "{\n";
      bool first = true;
      for (const auto& [key, value] : node.items()) {
        if (!first) out += compact ? "," : ",\n";
        first = false;
        if (!compact) Indent(out, level + 1);
        WriteString(out, key, style);
        out += compact ? ":" : ": ";
        Write(out, value, level + 1, style);
      }
      if (!compact) {
        out += "\n";
        Indent(out, level);
      }
      out += "}";
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  // Reached only by the kinds that leave the switch with break: binary and discarded values.
  throw std::invalid_argument("JSON に書けない値があります");
}

}  // namespace

// The members stand first in the output because ordered_json keeps insertion order; callers append
// theirs afterwards.
Json JsonOut::Envelope(std::string_view command, int exitCode) {
  Json envelope = Json::object();
  envelope["tovc"] = "1";
  envelope["command"] = std::string(command);
  envelope["exit"] = exitCode;
  return envelope;
}

std::string JsonOut::Serialize(const Json& node) {
  std::string out;
  Write(out, node, 0, Style::Indented);
  return out;
}

std::string JsonOut::SerializeCompact(const Json& node) {
  std::string out;
  Write(out, node, 0, Style::Compact);
  return out;
}

std::string JsonOut::SerializeAscii(const Json& node) {
  std::string out;
  Write(out, node, 0, Style::Ascii);
  return out;
}

void JsonOut::Print(const Json& node) {
  std::string text = Serialize(node);
  text.push_back('\n');
  TovcConsole::Out() << text;
  TovcConsole::Out().flush();
}

void JsonOut::PrintError(std::string_view command, int exitCode, std::string_view message) {
  Json envelope = Envelope(command, exitCode);
  envelope["error"] = std::string(message);
  Print(envelope);
}

// Handing the code back lets a command report and leave in one statement.
int JsonOut::Fail(const TovcArgs& args, std::string_view command, int code, std::string_view message) {
  if (args.Json()) {
    PrintError(command, code, message);
  } else {
    TovcConsole::Error("tovc: " + std::string(message) + "\n");
  }
  return code;
}

Json VersionJson(const engine::DataVersion& version) {
  Json json = Json::object();
  json["id"] = version.Id;
  json["label"] = version.Label;
  json["name"] = version.Name;
  json["short"] = engine::NationalMax::Short(version);
  if (const auto id = engine::NationalMax::Pos2JgdIdOf(version)) {
    json["pos2jgdVersion"] = *id;
    json["default"] = *id == engine::Pos2JgdCatalog::Default().Id;
  }
  if (version.YearMonth) json["yearMonth"] = *version.YearMonth;
  // Details share the object with the fixed members: a detail whose key is already present
  // replaces that value but keeps the earlier position.
  for (const auto& [key, value] : version.Details.Entries) {
    if (!value) {
      json[key] = nullptr;
    } else if (key == "epoch" || key == "releaseDate" || key == "validFrom" || key == "validTo") {
      json[key] = engine::NationalMax::Date(*value);
    } else {
      json[key] = *value;
    }
  }
  json["hash"] = version.Hash;
  // Both members are absent when there is no warning, so a reader must take a missing "expired" as
  // false.
  if (const auto warning = engine::NationalMax::ExpiryWarning(version)) {
    json["expired"] = true;
    json["expiryWarning"] = *warning;
  }
  return json;
}

}  // namespace tovc
