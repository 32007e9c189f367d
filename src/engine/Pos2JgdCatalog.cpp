/*
 * Picks one entry of a fixed table of parameter versions, for a date or for an id found in free
 * text, and formats entries for display. An id goes from Require through Find and Normalize to an
 * equality search of the table; without one, Default takes its date from the replaceable Today
 * function. Resolve tries a covering version, then a date past the first entry's end, then the
 * latest version already started, and last the oldest. It stores the case as a status, from which
 * NoteText chooses its message. Chosen versions are returned as copies.
 */
#include "engine/Pos2JgdCatalog.h"

#include <array>
#include <ostream>
#include <stdexcept>

namespace engine {

namespace {

using std::chrono::year_month_day;
using namespace std::chrono_literals;

constexpr year_month_day Ymd(int y, unsigned m, unsigned d) {
  return year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// The width counts digits only and the zeros go after the sign, so -5 at width 4 becomes "-0005".
// A number longer than the width is kept whole.
void AppendPadded(std::string& out, long value, int width) {
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  const std::string digits = std::to_string(value);
  for (int k = static_cast<int>(digits.size()); k < width; ++k) out.push_back('0');
  out += digits;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string DateText(year_month_day date) {
  std::string out;
  out.reserve(10);
  AppendPadded(out, static_cast<int>(date.year()), 4);
  out.push_back('-');
  AppendPadded(out, static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  AppendPadded(out, static_cast<unsigned>(date.day()), 2);
  return out;
}

std::string Pos2JgdVersion::DbFileName() const { return "pos2jgd_" + Id + "_ITRF2020.db"; }

std::string Pos2JgdVersion::Name() const { return "pos2jgd " + Id; }

std::string Pos2JgdVersion::PeriodText() const {
  return DateText(ValidFrom) + "〜" + DateText(ValidTo);
}

std::string Pos2JgdVersion::Label() const { return Name() + "（適用 " + PeriodText() + "）"; }

// Both ends count. In the built-in table 2026-06-30 still belongs to 202604 and 2026-07-01 already
// to 202605.
bool Pos2JgdVersion::Covers(year_month_day date) const {
  return ValidFrom <= date && date <= ValidTo;
}

std::string Pos2JgdVersion::ToString() const {
  return "Pos2JgdVersion { Id = " + Id + ", ValidFrom = " + DateText(ValidFrom) +
         ", ValidTo = " + DateText(ValidTo) + ", ReleaseDate = " + DateText(ReleaseDate) +
         ", ParameterVersion = " + ParameterVersion + ", DbFileName = " + DbFileName() +
         ", Name = " + Name() + ", PeriodText = " + PeriodText() + ", Label = " + Label() + " }";
}

std::ostream& operator<<(std::ostream& os, const Pos2JgdVersion& v) { return os << v.ToString(); }

std::optional<std::string> Pos2JgdResolution::NoteText() const {
  const std::string date = DateText(Date);
  const std::string version = Version.Id + "（適用 " + Version.PeriodText() + "）";
  switch (Status) {
    case 1:
      return "観測日 " + date + " に当たる pos2jgd の版が無いため、直前の版 " + version +
             "で補正しました。";
    case 2:
      return "観測日 " + date + " は同梱の一番古い pos2jgd の版より前のため、" + version +
             "で補正しました。";
    case 3:
      return "観測日 " + date + " は同梱の一番新しい pos2jgd の版 " + version +
             "の期間より後です。新しい版が出ている可能性があります。";
    // Status 0 ends here, and so would any number outside 1 to 3.
    default:
      return std::nullopt;
  }
}

std::span<const Pos2JgdVersion> Pos2JgdCatalog::Versions() {
  // Resolve takes the front entry as the newest, so a new version has to go first, not just
  // anywhere in the list.
  static const std::array<Pos2JgdVersion, 5> versions{{
      {"202610", Ymd(2026, 12, 1), Ymd(2027, 3, 31), Ymd(2026, 11, 30), "Ver.1.0.0"},
      {"202607", Ymd(2026, 10, 1), Ymd(2026, 11, 30), Ymd(2026, 9, 30), "Ver.1.0.0"},
      {"202605", Ymd(2026, 7, 1), Ymd(2026, 9, 30), Ymd(2026, 6, 29), "Ver.1.0.1"},
      {"202604", Ymd(2026, 4, 21), Ymd(2026, 6, 30), Ymd(2026, 5, 15), "Ver.1.0.0"},
      {"202601", Ymd(2026, 4, 1), Ymd(2026, 4, 20), Ymd(2026, 5, 15), "Ver.1.0.1"},
  }};
  return versions;
}

Pos2JgdVersion Pos2JgdCatalog::Default() {
  const TodayFunction today = Today.load(std::memory_order_acquire);
  // Only the version is kept. A date outside every period still gives one, but the status that
  // says so is dropped.
  return Resolve(today()).Version;
}

std::optional<std::string> Pos2JgdCatalog::Normalize(std::string_view text) {
  // Digit runs are ASCII, and UTF-8 continuation bytes never look like ASCII,
  // so a byte scan finds exactly the code-point runs; a blank text has none.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsAsciiDigit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && IsAsciiDigit(text[end])) ++end;
    // The length is tested only after the whole run has been read, so the eight digits of
    // "20260401" are skipped, not cut to six. In "pos2jgd_202604" the single "2" is passed over
    // and "202604" is returned.
    if (end - i == 6) return std::string{text.substr(i, 6)};
    i = end;
  }
  return std::nullopt;
}

std::optional<Pos2JgdVersion> Pos2JgdCatalog::Find(std::string_view text) {
  const std::optional<std::string> id = Normalize(text);
  if (!id) return std::nullopt;
  for (const Pos2JgdVersion& v : Versions()) {
    if (v.Id == *id) return v;
  }
  return std::nullopt;
}

Pos2JgdResolution Pos2JgdCatalog::Resolve(year_month_day date) {
  return Resolve(Versions(), date);
}

Pos2JgdResolution Pos2JgdCatalog::Resolve(std::span<const Pos2JgdVersion> versions,
                                          year_month_day date) {
  if (versions.empty()) throw std::invalid_argument("pos2jgd の版がありません");

  // Strict comparisons keep the earlier entry in list order on ties.
  const Pos2JgdVersion* covering = nullptr;
  // When several versions cover the date, the one released last wins, wherever it stands in the
  // list.
  for (const Pos2JgdVersion& v : versions) {
    if (v.Covers(date) && (covering == nullptr || v.ReleaseDate > covering->ReleaseDate)) {
      covering = &v;
    }
  }
  if (covering != nullptr) return {*covering, 0, date};

  // Reached only when no version covers the date. With the built-in table 2027-04-01 gives 202610
  // and status 3.
  if (date > versions.front().ValidTo) return {versions.front(), 3, date};

  const Pos2JgdVersion* started = nullptr;
  for (const Pos2JgdVersion& v : versions) {
    // This search serves dates in a gap between periods. If one version ends on May 10 and the
    // next starts on May 20, May 15 takes the earlier one. The built-in periods join day to day,
    // so only other lists get here with a hit.
    if (v.ValidFrom > date) continue;
    if (started == nullptr || v.ValidFrom > started->ValidFrom ||
        (v.ValidFrom == started->ValidFrom && v.ReleaseDate > started->ReleaseDate)) {
      started = &v;
    }
  }
  if (started != nullptr) return {*started, 1, date};

  // The oldest is found by its start date, not by its place at the end of the list. With the
  // built-in table 2026-03-31 gives 202601 and status 2.
  const Pos2JgdVersion* oldest = &versions.front();
  for (const Pos2JgdVersion& v : versions) {
    if (v.ValidFrom < oldest->ValidFrom) oldest = &v;
  }
  return {*oldest, 2, date};
}

Pos2JgdVersion Pos2JgdCatalog::Require(std::optional<std::string_view> id) {
  // Only an absent id means the default. A blank text is a present id without six digits, so it
  // ends in the exception below.
  if (!id) return Default();
  if (std::optional<Pos2JgdVersion> v = Find(*id)) return *std::move(v);
  throw std::invalid_argument("pos2jgd の版 " + std::string{*id} + " は同梱されていません（同梱: " +
                              IdList() + "）");
}

std::string Pos2JgdCatalog::IdList() {
  std::string out;
  for (const Pos2JgdVersion& v : Versions()) {
    if (!out.empty()) out += "・";
    out += v.Id;
  }
  return out;
}

}  // namespace engine
