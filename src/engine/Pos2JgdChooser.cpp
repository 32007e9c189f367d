#include "engine/Pos2JgdChooser.h"

#include <ostream>
#include <stdexcept>

#include "support/Text.h"

namespace engine {

namespace {

using std::chrono::year_month_day;

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of minDigits..maxDigits ASCII digits at pos; the run must end
// there (the next character is no digit).
std::optional<unsigned> ReadNumber(std::string_view text, std::size_t& pos, std::size_t minDigits,
                                   std::size_t maxDigits) {
  std::size_t end = pos;
  while (end < text.size() && IsAsciiDigit(text[end]) && end - pos < maxDigits) ++end;
  if (end - pos < minDigits) return std::nullopt;
  if (end < text.size() && IsAsciiDigit(text[end])) return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = pos; k < end; ++k) value = value * 10 + static_cast<unsigned>(text[k] - '0');
  pos = end;
  return value;
}

std::optional<year_month_day> MakeDate(unsigned y, unsigned m, unsigned d) {
  // Year 0 has no calendar date in the formats' calendar (0001-9999).
  if (y == 0) return std::nullopt;
  const year_month_day date{std::chrono::year{static_cast<int>(y)}, std::chrono::month{m},
                            std::chrono::day{d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// "yyyy" sep month sep day, the month and day with 1..maxPart digits (the
// separated formats "yyyy-MM-dd" and "yyyy-M-d" accept the same texts as the
// latter with the 2-digit forms included).
std::optional<year_month_day> ParseSeparated(std::string_view text, char sep) {
  std::size_t pos = 0;
  const auto y = ReadNumber(text, pos, 4, 4);
  if (!y || pos >= text.size() || text[pos] != sep) return std::nullopt;
  ++pos;
  const auto m = ReadNumber(text, pos, 1, 2);
  if (!m || pos >= text.size() || text[pos] != sep) return std::nullopt;
  ++pos;
  const auto d = ReadNumber(text, pos, 1, 2);
  if (!d || pos != text.size()) return std::nullopt;
  return MakeDate(*y, *m, *d);
}

std::optional<year_month_day> ParseCompact(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return std::nullopt;
  }
  std::size_t pos = 0;
  const auto y = ReadNumber(text.substr(0, 4), pos, 4, 4);
  pos = 0;
  const auto m = ReadNumber(text.substr(4, 2), pos, 2, 2);
  pos = 0;
  const auto d = ReadNumber(text.substr(6, 2), pos, 2, 2);
  return MakeDate(*y, *m, *d);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Pos2JgdChoice& c) {
  return os << "Pos2JgdChoice { Id = " << c.Id << ", Label = " << c.Label
            << ", PeriodText = " << c.PeriodText << ", Source = " << c.Source
            << ", Note = " << (c.Note ? *c.Note : std::string{"(none)"}) << " }";
}

bool Pos2JgdChooser::IsAuto(std::string_view text) {
  const std::string_view trimmed = support::TrimWhiteSpace(text);
  return trimmed.empty() || support::OrdinalIgnoreCaseEquals(trimmed, "auto");
}

std::optional<year_month_day> Pos2JgdChooser::ParseDate(std::string_view text) {
  const std::string_view trimmed = support::TrimWhiteSpace(text);
  if (trimmed.empty()) return std::nullopt;
  // In the listed order "yyyy-MM-dd", "yyyy/MM/dd", "yyyyMMdd", "yyyy-M-d",
  // "yyyy/M/d"; the one- and two-digit forms give the same date for any text
  // both accept, so each separator needs one scan.
  if (auto d = ParseSeparated(trimmed, '-')) return d;
  if (auto d = ParseSeparated(trimmed, '/')) return d;
  return ParseCompact(trimmed);
}

Pos2JgdChoice Pos2JgdChooser::Make(const Pos2JgdVersion& version, std::string source,
                                   std::optional<std::string> note) {
  return {version.Id, version.Label(), version.PeriodText(), std::move(source), std::move(note)};
}

Pos2JgdChoice Pos2JgdChooser::Resolve(std::string_view explicitVersion,
                                      std::string_view sidecarId,
                                      std::string_view observationDate) {
  if (!IsAuto(explicitVersion)) {
    return Make(Pos2JgdCatalog::Require(explicitVersion), "指定", std::nullopt);
  }
  if (!IsAuto(sidecarId)) {
    std::optional<Pos2JgdVersion> v = Pos2JgdCatalog::Find(sidecarId);
    if (!v) {
      throw std::invalid_argument("入力の補足ファイルに記録された pos2jgd の版 " +
                                  std::string{sidecarId} + " は同梱されていません（同梱: " +
                                  Pos2JgdCatalog::IdList() + "）");
    }
    return Make(*v, "補足ファイル", std::nullopt);
  }
  if (const std::optional<year_month_day> date = ParseDate(observationDate)) {
    const Pos2JgdResolution r = Pos2JgdCatalog::Resolve(*date);
    return Make(r.Version, "観測日 " + DateText(*date), r.NoteText());
  }
  const Pos2JgdCatalog::TodayFunction today =
      Pos2JgdCatalog::Today.load(std::memory_order_acquire);
  const Pos2JgdResolution r = Pos2JgdCatalog::Resolve(today());
  return Make(r.Version, "今日", r.NoteText());
}

}  // namespace engine
