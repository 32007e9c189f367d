#include "tovc/AuditValues.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "support/FilePath.h"
#include "support/SmallFile.h"
#include "support/StrictDouble.h"
#include "support/Text.h"
#include "tovc/TovcArgs.h"

namespace tovc::AcrsAudit {
namespace {

enum class TextKind { None, Sima, Delimited };

// White space among the characters of one byte (ISO-8859-1): TAB to CR,
// space, NEL and no-break space.
bool IsLatin1Blank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == 0x20 || (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0xA0;
}

std::string_view TrimLatin1(std::string_view text) {
  while (!text.empty() && IsLatin1Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsLatin1Blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimAsciiBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A field that reads as a finite number: blanks and then double quotes
// trimmed at both ends, then the command line's number grammar.
std::optional<double> FieldNumber(std::string_view field) {
  field = TrimLatin1(field);
  while (!field.empty() && field.front() == '"') field.remove_prefix(1);
  while (!field.empty() && field.back() == '"') field.remove_suffix(1);
  if (!TovcArgs::IsNumber(field)) return std::nullopt;
  const auto value = support::StrictDouble::Parse(TrimAsciiBlanks(field));
  // "Infinity", "NaN" and numbers beyond the double range are not finite.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitAny(std::string_view line, std::string_view separators) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find_first_of(separators, start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

std::optional<CoordinatePair> PairOfLine(std::string_view line, TextKind kind) {
  if (kind == TextKind::Sima) {
    const auto fields = SplitAny(line, ",");
    if (fields.size() < 5 || TrimLatin1(fields[0]) != "A01") return std::nullopt;
    const auto first = FieldNumber(fields[3]);
    const auto second = FieldNumber(fields[4]);
    if (!first || !second) return std::nullopt;
    return CoordinatePair{*first, *second};
  }
  std::optional<double> first;
  for (const std::string_view field : SplitAny(line, ",\t;")) {
    const auto value = FieldNumber(field);
    if (!value) continue;
    if (!first) {
      first = value;
    } else {
      return CoordinatePair{*first, *value};
    }
  }
  return std::nullopt;
}

TextKind KindOf(const std::string& path) {
  const std::string_view name = support::FilePath::FileName(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return TextKind::None;
  const std::string extension = support::ToLowerInvariant(name.substr(dot));
  if (extension == ".sim" || extension == ".sima") return TextKind::Sima;
  if (extension == ".csv" || extension == ".tsv" || extension == ".txt") return TextKind::Delimited;
  return TextKind::None;
}

// Splits a stream of characters into lines (ended by LF, CR or CR LF) and
// turns each line into a pair, within the limits of reading.
class LineReader {
 public:
  LineReader(TextKind kind, std::vector<CoordinatePair>& pairs) : kind_(kind), pairs_(pairs) {}

  // False once reading should stop.
  bool Put(char c) {
    if (afterCr_) {
      afterCr_ = false;
      if (c == '\n') return true;
    }
    if (c == '\r' || c == '\n') {
      afterCr_ = c == '\r';
      return EndLine();
    }
    if (line_.size() < kMaxLineLength) {
      line_.push_back(c);
    } else {
      tooLong_ = true;
    }
    return true;
  }

  // The last line, when the text ended without a line end.
  void Finish() {
    if (!line_.empty() || tooLong_) EndLine();
  }

  bool Done() const { return lines_ >= kMaxLines || pairs_.size() >= kMaxPairs; }

 private:
  bool EndLine() {
    ++lines_;
    if (!tooLong_) {
      if (const auto pair = PairOfLine(line_, kind_)) pairs_.push_back(*pair);
    }
    line_.clear();
    tooLong_ = false;
    return !Done();
  }

  TextKind kind_;
  std::vector<CoordinatePair>& pairs_;
  std::string line_;
  bool tooLong_ = false;
  bool afterCr_ = false;
  std::size_t lines_ = 0;
};

// Each code unit of UTF-16 as one character: those of ISO-8859-1 as
// themselves, every other one as a letter that is neither a digit, a blank
// nor a separator.
char UnitChar(char16_t unit) { return unit < 0x100 ? static_cast<char>(unit) : static_cast<char>(0xFF); }

}  // namespace

std::vector<CoordinatePair> RawValues(const std::string& path) {
  std::vector<CoordinatePair> pairs;
  const TextKind kind = KindOf(path);
  if (kind == TextKind::None) return pairs;
  auto file = support::SmallFile::OpenWithoutWaiting(path);
  // Only a regular file is read: a pipe or device would never end.
  if (!file || support::SmallFile::IsRegular(file->Get()) != true) return pairs;

  LineReader lines(kind, pairs);
  std::array<char, 65536> buffer{};
  std::size_t total = 0;
  bool start = true;
  bool utf16 = false;
  bool bigEndian = false;
  std::optional<unsigned char> pendingByte;  // the first byte of a UTF-16 unit
  std::string head;                          // the first bytes, until the byte-order mark is known
  bool ended = false;                        // the whole file was read

  const auto feed = [&](std::string_view bytes) -> bool {
    for (const char byte : bytes) {
      if (!utf16) {
        if (!lines.Put(byte)) return false;
        continue;
      }
      if (!pendingByte) {
        pendingByte = static_cast<unsigned char>(byte);
        continue;
      }
      const auto second = static_cast<unsigned char>(byte);
      const char16_t unit = bigEndian ? static_cast<char16_t>(*pendingByte << 8 | second)
                                      : static_cast<char16_t>(second << 8 | *pendingByte);
      pendingByte.reset();
      if (!lines.Put(UnitChar(unit))) return false;
    }
    return true;
  };

  bool stopped = false;
  while (!stopped && total < kMaxBytes) {
    const std::size_t want = std::min(buffer.size(), kMaxBytes - total);
    const ssize_t n = ::read(file->Get(), buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A read failure keeps what was read; the unfinished line is dropped.
      return pairs;
    }
    if (n == 0) {
      ended = true;
      break;
    }
    total += static_cast<std::size_t>(n);
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    if (start) {
      // The byte-order mark needs the first three bytes (or the whole file).
      head.append(chunk);
      if (head.size() < 3) continue;
      start = false;
      std::string_view text = head;
      if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
      } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        utf16 = true;
        bigEndian = text.front() == '\xFE';
        text.remove_prefix(2);
      }
      stopped = !feed(text);
      head.clear();
      continue;
    }
    stopped = !feed(chunk);
  }
  if (stopped) return pairs;
  if (!ended) {
    // A file of exactly the limit has been read whole when nothing follows.
    char probe = 0;
    ssize_t n = 0;
    do {
      n = ::read(file->Get(), &probe, 1);
    } while (n < 0 && errno == EINTR);
    ended = n == 0;
  }
  if (start && ended) {
    // A file of fewer than three bytes.
    std::string_view text = head;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
      utf16 = true;
      bigEndian = text.front() == '\xFE';
      text.remove_prefix(2);
    }
    if (!feed(text)) return pairs;
  }
  // Text cut off by the reading limit may end in half a number: only a line
  // that the file itself ends is read.
  if (ended) lines.Finish();
  return pairs;
}

bool Plausible(const geodata::CoordRef& ref, const std::vector<CoordinatePair>& pairs) {
  const auto geographic = [](double a, double b) {
    const auto test = [](double lat, double lon) { return lat >= 20 && lat <= 46.5 && lon >= 122 && lon <= 154.5; };
    return test(a, b) || test(b, a);
  };
  const auto utm = [](double a, double b) {
    const auto test = [](double north, double east) {
      return north >= 2000000 && north <= 5200000 && east >= 100000 && east <= 900000;
    };
    return test(a, b) || test(b, a);
  };
  // Metres of a plane rectangular zone: latitude and longitude also lie within
  // a million, so a pair that reads as degrees is not taken for metres.
  const auto plane = [&](double a, double b) {
    return std::fabs(a) < 1000000 && std::fabs(b) < 1000000 && !geographic(a, b);
  };
  for (const auto& [a, b] : pairs) {
    switch (ref.Zone.Kind) {
      case geodata::ZoneKind::Geographic:
        if (!geographic(a, b)) return false;
        break;
      case geodata::ZoneKind::Jp:
      case geodata::ZoneKind::JpAuto:
        if (!plane(a, b)) return false;
        break;
      case geodata::ZoneKind::Utm:
      case geodata::ZoneKind::UtmAuto:
        if (!utm(a, b)) return false;
        break;
      default:
        return true;
    }
  }
  return true;
}

}  // namespace tovc::AcrsAudit
