/*
 * Serialises a tree of nodes by recursion into one shared output string. A container writes its
 * own brackets, indents each child one level deeper and lets the child append itself; strings and
 * numbers ignore the level because they continue a line already begun. Exceptions for empty nodes
 * or non-finite numbers leave partial text in that string, which Serialize discards by never
 * returning it.
 */
#include "support/JsonOutValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "support/Hex.h"
#include "support/Text.h"

namespace support {

namespace {

void Indent(std::string& out, int level) { out.append(static_cast<std::size_t>(2 * level), ' '); }

}  // namespace

std::shared_ptr<JsonOutString> JsonOutValue::Str(std::string text) {
  return std::make_shared<JsonOutString>(std::move(text));
}

std::string JsonOutValue::Serialize(const JsonOutValue& root) {
  std::string out;
  root.Write(out, 0);
  return out;
}

void JsonOutValue::WriteString(std::string& out, std::string_view text) {
  out.push_back('"');
  // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so escaping byte by
  // byte escapes exactly the code points below U+0020, '"' and '\'.
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte of 0x80 or above would be negative and pass the test for
    // control characters; the cast prevents that.
    const auto c = static_cast<unsigned char>(ch);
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
          out += "\\u";
          AppendHex(out, c, 4);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string JsonOutValue::FormatDouble(double x) {
  if (!std::isfinite(x)) throw std::invalid_argument("JSON に有限でない数値は書けません");
  // The magnitude test keeps the cast to 64 bits in range. Integral values from 1e15 upwards take
  // the digit path below.
  if (x == std::trunc(x) && std::fabs(x) < 1e15) {
    // Exact in 64 bits; negative zero becomes 0.
    const auto i = static_cast<std::int64_t>(x);
    return std::to_string(i);
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const bool negative = sci.front() == '-';
  const std::size_t ePos = sci.find('e');
  // The sign, the point and the exponent are stripped off: 123.456 arrives as 1.23456e+02 and
  // leaves digits 123456, n = 6 and k = 3, so the point goes after the third digit.
  std::string digits;
  for (const char c : sci.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0)))
    if (c != '.') digits.push_back(c);
  // atoi needs a terminated string, hence the copy, and it accepts the leading plus sign of an
  // exponent such as +02.
  const int e10 = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  const int k = e10 + 1;  // x = ±0.d1…dn × 10^k

  std::string out;
  if (negative) out.push_back('-');
  // Plain notation is kept for 0.0001 (k = -3), while 0.00001 (k = -4) becomes 1e-05. At the upper
  // end 1e15 has n = 1 and k = 16, above 15, and becomes 1e+15; 1234567890123456 has n = 16 and k
  // = 16 and stays plain.
  if (k >= -3 && k <= std::max(n, 15)) {
    if (k <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-k), '0');
      out += digits;
    } else if (k < n) {
      out.append(digits, 0, static_cast<std::size_t>(k));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(k));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(k - n), '0');
    }
    return out;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  const int e = k - 1;
  out.push_back('e');
  out.push_back(e < 0 ? '-' : '+');
  const std::string mag = std::to_string(std::abs(e));
  // The exponent has at least two digits: 1e-05, but 1e+100.
  if (mag.size() < 2) out.push_back('0');
  out += mag;
  return out;
}

void JsonOutString::Write(std::string& out, int) const { WriteString(out, Value); }

void JsonOutNumber::Write(std::string& out, int) const { out += FormatDouble(Value); }

void JsonOutInteger::Write(std::string& out, int) const { out += std::to_string(Value); }

void JsonOutArray::Write(std::string& out, int level) const {
  out += "[\n";
  // An empty array still gets a blank line between its brackets, and an empty object does the
  // same; this is part of the fixed layout.
  if (Items.empty()) out.push_back('\n');
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (!Items[i]) throw std::invalid_argument("JsonOutArray holds an empty node");
    Indent(out, level + 1);
    Items[i]->Write(out, level + 1);
    if (i + 1 < Items.size()) out.push_back(',');
    out.push_back('\n');
  }
  Indent(out, level);
  out.push_back(']');
}

JsonOutObject& JsonOutObject::Set(const std::string& key, JsonOutPtr value) {
  // An empty pointer leaves a member already stored under the key untouched; it does not remove
  // it.
  if (value) Members[key] = std::move(value);
  return *this;
}

JsonOutObject& JsonOutObject::Set(const std::string& key, std::optional<double> value) {
  if (value) Members[key] = std::make_shared<JsonOutNumber>(*value);
  return *this;
}

JsonOutObject& JsonOutObject::Set(const std::string& key, std::optional<std::int32_t> value) {
  if (value) Members[key] = std::make_shared<JsonOutInteger>(*value);
  return *this;
}

void JsonOutObject::Write(std::string& out, int level) const {
  using Member = const std::pair<const std::string, JsonOutPtr>*;
  // The map is in UTF-8 byte order, which differs from UTF-16 order: U+FF5E precedes U+10000 in
  // bytes, but follows its first surrogate D800 in UTF-16. Pointers to the map's entries are
  // sorted, so no key or node is copied; they stay valid as long as Members is not changed.
  std::vector<Member> sorted;
  sorted.reserve(Members.size());
  for (const auto& m : Members) {
    if (!m.second) throw std::invalid_argument("JsonOutObject holds an empty node");
    sorted.push_back(&m);
  }
  // Ordinal order; texts that only differ in invalid bytes keep byte order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](Member a, Member b) { return OrdinalCompare(a->first, b->first) < 0; });
  out += "{\n";
  if (sorted.empty()) out.push_back('\n');
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    Indent(out, level + 1);
    WriteString(out, sorted[i]->first);
    out += " : ";
    sorted[i]->second->Write(out, level + 1);
    if (i + 1 < sorted.size()) out.push_back(',');
    out.push_back('\n');
  }
  Indent(out, level);
  out.push_back('}');
}

}  // namespace support
