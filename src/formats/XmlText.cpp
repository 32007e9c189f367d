/*
 * Copies text to the end of a string and substitutes the characters that a rule object picks out.
 * Walk does the scanning for every entry point; a rule has two call operators, one that tells
 * whether a character must change and one that appends its substitute. What stays is copied in
 * whole runs rather than character by character.
 */
#include "formats/XmlText.h"

#include "support/Text.h"

namespace formats {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The gaps between the ranges are control characters, the surrogates, U+FFFE and U+FFFF.
bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Calls plain(run) for runs that need no change and special(cp, bytes) for
// every other character; invalid UTF-8 bytes go to plain unchanged.
template <class Special>
void Walk(std::string& out, std::string_view text, Special special) {
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Plain ASCII is skipped without decoding or asking the rule. A rule that is to change a
    // further ASCII character needs it excluded here, or it never sees it.
    if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'') {
      ++i;
      continue;
    }
    const std::size_t at = i;
    const char32_t cp = support::NextCodePoint(text, i);
    // NextCodePoint yields U+FFFD for an invalid byte: such bytes stay.
    const bool invalid = cp == 0xFFFD && text.substr(at, i - at) != kReplacement;
    // Going on without touching runStart keeps these bytes in the current run, which is copied
    // later.
    if (invalid || (IsXmlChar(cp) && cp >= 0x80)) continue;
    if (!special(cp)) continue;  // an ordinary character after all (tab, ...)
    // The run ends at the start of the special character, not after it: "a&b" appends "a", then
    // the substitute, and the next run starts at "b".
    out.append(text.substr(runStart, at - runStart));
    special(cp, out);
    runStart = i;
  }
  out.append(text.substr(runStart));
}

struct AllowedOnly {
  bool operator()(char32_t cp) const { return !IsXmlChar(cp); }
  void operator()(char32_t, std::string& out) const { out.append(kReplacement); }
};

struct Escaping {
  bool Apostrophe = true;  // also "'" as "&apos;"
  bool operator()(char32_t cp) const {
    return !IsXmlChar(cp) || cp == '&' || cp == '<' || cp == '>' || cp == '"' || (Apostrophe && cp == '\'');
  }
  void operator()(char32_t cp, std::string& out) const {
    switch (cp) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&apos;"); break;
      // Only forbidden characters get here, since the test above accepts nothing else beyond the
      // five cases.
      default: out.append(kReplacement);
    }
  }
};

}  // namespace

void XmlText::AppendAllowed(std::string& out, std::string_view text) { Walk(out, text, AllowedOnly{}); }

void XmlText::AppendEscaped(std::string& out, std::string_view text) { Walk(out, text, Escaping{}); }

void XmlText::AppendEscapedInDoubleQuotes(std::string& out, std::string_view text) {
  Walk(out, text, Escaping{.Apostrophe = false});
}

std::string XmlText::Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

}  // namespace formats
