/*
 * Checks how a pos2jgd version is chosen from a date, a free text or nothing at all, and which
 * texts and errors come out. Resolve maps a date to a version plus a status that NoteText turns
 * into a message; Normalize pulls a six-digit id out of a text, and Find and Require look such an
 * id up. Without an id, the choice follows the current day. That day is process-wide state, so the
 * fixture pins it to 1 May 2026 before each test and puts it back afterwards.
 */
#include "engine/Pos2JgdCatalog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/JapanToday.h"

namespace {

using namespace std::chrono;
using engine::Pos2JgdCatalog;
using engine::Pos2JgdResolution;
using engine::Pos2JgdVersion;

class Pos2JgdCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::testing::FixJapanToday(2026y / May / 1); }
  void TearDown() override {
    // Both globals are restored because a test below replaces the Today function itself and not
    // just the clock behind it. If either were left in place, later tests would see the wrong day.
    Pos2JgdCatalog::Today.store(&engine::JapanToday);
    engine::SetJapanTodayClock(nullptr);
  }
};

// The ids stand newest first, joined as IdList joins them. The error messages embed the same text,
// so a new version changes both.
const std::string kBuiltInIds = "202610・202607・202605・202604・202601";

TEST_F(Pos2JgdCatalogTest, BuiltInVersionsNewestFirst) {
  // Each period starts the day after the older one ends, so no date within the built-in range
  // falls into a gap; the gap tests need lists of their own. An id does not name its first month
  // either: 202607 applies from October.
  const std::vector<Pos2JgdVersion> expected{
      {"202610", 2026y / December / 1, 2027y / March / 31, 2026y / November / 30, "Ver.1.0.0"},
      {"202607", 2026y / October / 1, 2026y / November / 30, 2026y / September / 30, "Ver.1.0.0"},
      {"202605", 2026y / July / 1, 2026y / September / 30, 2026y / June / 29, "Ver.1.0.1"},
      {"202604", 2026y / April / 21, 2026y / June / 30, 2026y / May / 15, "Ver.1.0.0"},
      {"202601", 2026y / April / 1, 2026y / April / 20, 2026y / May / 15, "Ver.1.0.1"},
  };
  const auto versions = Pos2JgdCatalog::Versions();
  EXPECT_EQ(std::vector<Pos2JgdVersion>(versions.begin(), versions.end()), expected);
  EXPECT_EQ(Pos2JgdCatalog::IdList(), kBuiltInIds);
}

TEST_F(Pos2JgdCatalogTest, DerivedMembersOfVersion202604) {
  const Pos2JgdVersion v = *Pos2JgdCatalog::Find("202604");
  EXPECT_EQ(v.Name(), "pos2jgd 202604");
  EXPECT_EQ(v.PeriodText(), "2026-04-21〜2026-06-30");
  EXPECT_EQ(v.Label(), "pos2jgd 202604（適用 2026-04-21〜2026-06-30）");
  EXPECT_EQ(v.DbFileName(), "pos2jgd_202604_ITRF2020.db");
  // Both ends of the period belong to it: 21 April and 30 June are covered, the days just outside
  // are not.
  EXPECT_FALSE(v.Covers(2026y / April / 20));
  EXPECT_TRUE(v.Covers(2026y / April / 21));
  EXPECT_TRUE(v.Covers(2026y / June / 30));
  EXPECT_FALSE(v.Covers(2026y / July / 1));
}

TEST_F(Pos2JgdCatalogTest, DateTextPadsYearMonthAndDay) {
  EXPECT_EQ(engine::DateText(2026y / April / 5), "2026-04-05");
  // A year below 1000 is padded to four digits.
  EXPECT_EQ(engine::DateText(year{987} / December / 31), "0987-12-31");
}

TEST_F(Pos2JgdCatalogTest, ResolveOnTheBuiltInCatalogue) {
  struct Case {
    year_month_day date;
    std::string id;
    // The status tells how the version was found: 0 when its period covers the date, 1 for a date
    // in a gap, 2 for one before every version and 3 for one after the end of the first entry.
    int status;
    std::optional<std::string> note;
  };
  // The dates sit on the edges: 20 and 21 April 2026 fall on either side of a change of version,
  // and 31 March and 1 April 2027 on either side of the end of the newest one. Only statuses other
  // than 0 bring a note.
  const Case cases[] = {
      {2026y / May / 1, "202604", 0, std::nullopt},
      {2026y / April / 20, "202601", 0, std::nullopt},
      {2026y / April / 21, "202604", 0, std::nullopt},
      {2026y / April / 1, "202601", 0, std::nullopt},
      {2026y / July / 15, "202605", 0, std::nullopt},
      {2027y / March / 31, "202610", 0, std::nullopt},
      {2027y / April / 1, "202610", 3,
       "観測日 2027-04-01 は同梱の一番新しい pos2jgd の版 202610（適用 2026-12-01〜2027-03-31）"
       "の期間より後です。新しい版が出ている可能性があります。"},
      {2026y / March / 31, "202601", 2,
       "観測日 2026-03-31 は同梱の一番古い pos2jgd の版より前のため、202601（適用 "
       "2026-04-01〜2026-04-20）で補正しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::DateText(c.date));
    const Pos2JgdResolution r = Pos2JgdCatalog::Resolve(c.date);
    EXPECT_EQ(r.Version.Id, c.id);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Date, c.date);
    EXPECT_EQ(r.NoteText(), c.note);
  }
}

Pos2JgdVersion V(std::string id, year_month_day from, year_month_day to, year_month_day release) {
  return {std::move(id), from, to, release, "Ver.1.0.0"};
}

TEST_F(Pos2JgdCatalogTest, DateInAGapTakesTheVersionStartedLastBeforeIt) {
  // 15 February lies after the January period and before the March one. The list is newest first,
  // as in the catalogue, and the date is not past the end of its first entry, so this counts as a
  // gap and not as "after everything".
  const std::vector<Pos2JgdVersion> list{
      V("202503", 2025y / March / 1, 2025y / March / 31, 2025y / April / 1),
      V("202501", 2025y / January / 1, 2025y / January / 31, 2025y / February / 1),
  };
  const Pos2JgdResolution r = Pos2JgdCatalog::Resolve(list, 2025y / February / 15);
  EXPECT_EQ(r.Version.Id, "202501");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.NoteText(),
            "観測日 2025-02-15 に当たる pos2jgd の版が無いため、直前の版 202501（適用 "
            "2025-01-01〜2025-01-31）で補正しました。");
}

TEST_F(Pos2JgdCatalogTest, TieBreaksFollowReleaseDateThenListOrder) {
  const auto jan1 = 2025y / January / 1;
  const auto mar31 = 2025y / March / 31;
  // Two versions covering one date: the later release wins, wherever it stands.
  EXPECT_EQ(Pos2JgdCatalog::Resolve(std::vector{V("A", jan1, mar31, 2025y / May / 1),
                                                V("B", jan1, mar31, 2025y / June / 1)},
                                    2025y / February / 1)
                .Version.Id,
            "B");
  // Equal release dates: the earlier in list order.
  EXPECT_EQ(Pos2JgdCatalog::Resolve(std::vector{V("A", jan1, mar31, 2025y / May / 1),
                                                V("B", jan1, mar31, 2025y / May / 1)},
                                    2025y / February / 1)
                .Version.Id,
            "A");

  // In a gap: latest start, then latest release, then list order.
  const std::vector<Pos2JgdVersion> gap{
      V("N", 2025y / June / 1, 2025y / June / 30, 2025y / June / 1),
      V("A", jan1, 2025y / January / 31, 2025y / February / 1),
      V("B", 2025y / January / 2, 2025y / January / 20, 2025y / February / 1),
      V("C", 2025y / January / 2, 2025y / January / 10, 2025y / March / 1),
      V("D", 2025y / January / 2, 2025y / January / 10, 2025y / March / 1),
  };
  // N starts too late. Of the rest, B, C and D share the latest start, 2 January; the March
  // release leaves C and D, and C comes first in the list.
  const Pos2JgdResolution inGap = Pos2JgdCatalog::Resolve(gap, 2025y / April / 1);
  EXPECT_EQ(inGap.Version.Id, "C");
  EXPECT_EQ(inGap.Status, 1);

  // Before everything: the earliest start, the earlier in list order on ties.
  const std::vector<Pos2JgdVersion> early{
      V("N", 2025y / June / 1, 2025y / June / 30, 2025y / June / 1),
      V("X", jan1, 2025y / January / 31, 2025y / February / 1),
      V("Y", jan1, 2025y / January / 15, 2025y / March / 1),
  };
  // Y has the later release but X is still taken: before all versions only the start date and the
  // list order count.
  const Pos2JgdResolution before = Pos2JgdCatalog::Resolve(early, 2024y / December / 31);
  EXPECT_EQ(before.Version.Id, "X");
  EXPECT_EQ(before.Status, 2);

  // After the first entry's end, even when a later entry in the list ends later.
  const std::vector<Pos2JgdVersion> odd{
      V("F", jan1, 2025y / January / 31, 2025y / February / 1),
      V("G", 2025y / March / 1, 2025y / March / 31, 2025y / April / 1),
  };
  // 10 February is past F's end on 31 January, and F is the first entry, so the status is 3
  // although G has yet to start. The rule trusts the list to be newest first; an unsorted list
  // gets this answer.
  const Pos2JgdResolution after = Pos2JgdCatalog::Resolve(odd, 2025y / February / 10);
  EXPECT_EQ(after.Version.Id, "F");
  EXPECT_EQ(after.Status, 3);
}

TEST_F(Pos2JgdCatalogTest, ResolveOverAnEmptyListIsAnArgumentError) {
  // With no entry there is nothing to fall back on, and the error keeps an empty version from
  // reaching a caller.
  EXPECT_THROW(Pos2JgdCatalog::Resolve(std::vector<Pos2JgdVersion>{}, 2026y / May / 1),
               std::invalid_argument);
}

TEST_F(Pos2JgdCatalogTest, NoteTextOfUnknownStatusIsNone) {
  // The starting point is a status 3 result, which does have a note, so the missing text can come
  // only from the changed status.
  Pos2JgdResolution r = Pos2JgdCatalog::Resolve(2027y / April / 1);
  r.Status = 4;
  EXPECT_EQ(r.NoteText(), std::nullopt);
  r.Status = -1;
  EXPECT_EQ(r.NoteText(), std::nullopt);
}

TEST_F(Pos2JgdCatalogTest, NormalizeFindsTheFirstRunOfExactlySixDigits) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // A longer run of digits is passed over as a whole: in "1234567 202605 202607" the seven digits
  // yield no id, and the first run of exactly six wins. The literal with \xff is split in pieces
  // because a hex escape would otherwise take in the digits that follow it.
  const Case cases[] = {
      {"pos2jgd_202604_ITRF2020.db", "202604"},
      {"x202607y", "202607"},
      {"202604", "202604"},
      {"2026041", std::nullopt},
      {"12345", std::nullopt},
      {"1234567 202605 202607", "202605"},
      {"20260 202601", "202601"},
      {"  ", std::nullopt},
      {"", std::nullopt},
      {"\u3000\t\n", std::nullopt},
      {"\u3000202604\u3000", "202604"},
      // Only ASCII digits count: full-width digits neither match nor block.
      {"２０２６０４", std::nullopt},
      {"２202604５", "202604"},
      // Bytes that are no UTF-8 are skipped like any other non-digit.
      {"\xff" "202604" "\xfe", "202604"},
      {"\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Pos2JgdCatalog::Normalize(c.text), c.expected);
  }
  // The very long run must be skipped and the id after it still found. A matcher that recursed
  // once per character could run out of stack here.
  const std::string longText = std::string(100000, '1') + "x202610";
  EXPECT_EQ(Pos2JgdCatalog::Normalize(longText), "202610");
}

TEST_F(Pos2JgdCatalogTest, FindSelectsOnlyCatalogueEntries) {
  EXPECT_EQ(Pos2JgdCatalog::Find("pos2jgd 202607")->Id, "202607");
  EXPECT_EQ(Pos2JgdCatalog::Find("pos2jgd_202601_ITRF2020.db")->Id, "202601");
  // Six digits are well formed, but without a matching entry the result is empty and not an error;
  // Require is the variant that throws.
  EXPECT_EQ(Pos2JgdCatalog::Find("202699"), std::nullopt);
  EXPECT_EQ(Pos2JgdCatalog::Find(""), std::nullopt);
  EXPECT_EQ(Pos2JgdCatalog::Find("2026071"), std::nullopt);
}

TEST_F(Pos2JgdCatalogTest, DefaultAndRequireOfNoneFollowToday) {
  EXPECT_EQ(Pos2JgdCatalog::Default().Id, "202604");
  EXPECT_EQ(Pos2JgdCatalog::Require(std::nullopt).Id, "202604");

  // 1 October is the first day of the 202607 period, so the default changes on that very day.
  engine::testing::FixJapanToday(2026y / October / 1);
  EXPECT_EQ(Pos2JgdCatalog::Default().Id, "202607");

  // The start-up may install its own function; Default reads whatever is set.
  Pos2JgdCatalog::Today.store([] { return year_month_day{2027y / April / 1}; });
  // A day past the last period still yields the newest version. The default does not fail when the
  // bundled catalogue has run out.
  EXPECT_EQ(Pos2JgdCatalog::Default().Id, "202610");
  EXPECT_EQ(Pos2JgdCatalog::Require(std::nullopt).Id, "202610");
}

TEST_F(Pos2JgdCatalogTest, RequireOfAnUnknownIdNamesTheBundledVersions) {
  const auto message = [](std::string_view id) -> std::string {
    try {
      Pos2JgdCatalog::Require(id);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    // Returning a marker lets a missing exception show up as a readable mismatch against the
    // expected message.
    return "(no error)";
  };
  EXPECT_EQ(message("999999"), "pos2jgd の版 999999 は同梱されていません（同梱: " + kBuiltInIds + "）");
  // The text is quoted exactly as passed, with no parameter suffix.
  EXPECT_EQ(message(" v2026 "), "pos2jgd の版  v2026  は同梱されていません（同梱: " + kBuiltInIds + "）");
  // An empty text is not the same as no id: std::nullopt selects the default, while "" is looked
  // up and refused.
  EXPECT_EQ(message(""), "pos2jgd の版  は同梱されていません（同梱: " + kBuiltInIds + "）");
  EXPECT_EQ(Pos2JgdCatalog::Require(" pos2jgd 202605 ").Id, "202605");
}

}  // namespace
