/*
 * Checks which pos2jgd version is chosen when an explicit setting, a sidecar record and an
 * observation date compete, and how each of these texts is read. Resolve takes them in that order
 * and falls back to today when none decides; the choice keeps the source that won, along with any
 * note from the catalogue. An unknown id in the setting or the sidecar is an error, while an
 * unreadable date is passed over. The current day is shared state, pinned by the fixture and
 * restored after each test.
 */
#include "engine/Pos2JgdChooser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/JapanToday.h"

namespace {

using namespace std::chrono;
using engine::Pos2JgdCatalog;
using engine::Pos2JgdChoice;
using engine::Pos2JgdChooser;

class Pos2JgdChooserTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::testing::FixJapanToday(2026y / May / 1); }
  void TearDown() override {
    Pos2JgdCatalog::Today.store(&engine::JapanToday);
    engine::SetJapanTodayClock(nullptr);
  }
};

const std::string kBuiltInIds = "202610・202607・202605・202604・202601";
// The date appears in padded ISO form although the case using this text passes "2027/4/1", so the
// note is built from the parsed date and not from the input.
const std::string kStatus3Note =
    "観測日 2027-04-01 は同梱の一番新しい pos2jgd の版 202610（適用 2026-12-01〜2027-03-31）"
    "の期間より後です。新しい版が出ている可能性があります。";

TEST_F(Pos2JgdChooserTest, ResolveTakesExplicitThenSidecarThenDateThenToday) {
  struct Case {
    std::string e, s, t;
    std::string id, source;
    std::optional<std::string> note;
  };
  // Blank and "auto" both mean "not set", in any letter case. In the third case the sidecar
  // therefore beats the date, and its file name is reduced to 202601. In the sixth, "not a date"
  // leads to today without a note or an error.
  const Case cases[] = {
      {"auto", "", "2026-07-15", "202605", "観測日 2026-07-15", std::nullopt},
      {"", "", "", "202604", "今日", std::nullopt},
      {" AUTO ", "pos2jgd_202601_ITRF2020.db", "2026-07-15", "202601", "補足ファイル", std::nullopt},
      {"202607", "202601", "", "202607", "指定", std::nullopt},
      {"auto", "", "2027/4/1", "202610", "観測日 2027-04-01", kStatus3Note},
      {"auto", "Auto", "not a date", "202604", "今日", std::nullopt},
      {"\u3000", "\u3000", "\u3000", "202604", "今日", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e + "|" + c.s + "|" + c.t);
    const Pos2JgdChoice choice = Pos2JgdChooser::Resolve(c.e, c.s, c.t);
    EXPECT_EQ(choice.Id, c.id);
    EXPECT_EQ(choice.Source, c.source);
    EXPECT_EQ(choice.Note, c.note);
  }
}

TEST_F(Pos2JgdChooserTest, ChoiceCarriesLabelAndPeriod) {
  const Pos2JgdChoice expected{"202605", "pos2jgd 202605（適用 2026-07-01〜2026-09-30）",
                               "2026-07-01〜2026-09-30", "観測日 2026-07-15", std::nullopt};
  EXPECT_EQ(Pos2JgdChooser::Resolve("auto", "", "2026-07-15"), expected);
}

TEST_F(Pos2JgdChooserTest, TodayNoteComesWithTheTodayChoice) {
  // 1 March is before the first period, which starts on 1 April. The warning for such a date has
  // to survive even when the day comes from the clock and not from the caller.
  engine::testing::FixJapanToday(2026y / March / 1);
  const Pos2JgdChoice choice = Pos2JgdChooser::Resolve("", "", "");
  EXPECT_EQ(choice.Id, "202601");
  EXPECT_EQ(choice.Source, "今日");
  EXPECT_EQ(choice.Note,
            "観測日 2026-03-01 は同梱の一番古い pos2jgd の版より前のため、202601（適用 "
            "2026-04-01〜2026-04-20）で補正しました。");
}

TEST_F(Pos2JgdChooserTest, MakeCopiesTheVersionsTexts) {
  const auto v = *Pos2JgdCatalog::Find("202610");
  // Label and period come from the version, while source and note are passed through as given.
  EXPECT_EQ(Pos2JgdChooser::Make(v, "src", "note"),
            (Pos2JgdChoice{"202610", "pos2jgd 202610（適用 2026-12-01〜2027-03-31）",
                           "2026-12-01〜2027-03-31", "src", "note"}));
}

std::string ErrorOf(std::string_view e, std::string_view s, std::string_view t) {
  try {
    Pos2JgdChooser::Resolve(e, s, t);
  } catch (const std::invalid_argument& ex) {
    return ex.what();
  }
  return "(no error)";
}

TEST_F(Pos2JgdChooserTest, UnknownIdsGiveExactMessages) {
  EXPECT_EQ(ErrorOf("999999", "", ""),
            "pos2jgd の版 999999 は同梱されていません（同梱: " + kBuiltInIds + "）");
  // A usable sidecar and date do not rescue a wrong explicit id; an explicit request is honoured
  // or refused, never replaced.
  EXPECT_EQ(ErrorOf("999999", "202601", "2026-07-15"),
            "pos2jgd の版 999999 は同梱されていません（同梱: " + kBuiltInIds + "）");
  EXPECT_EQ(ErrorOf("auto", "123456", ""),
            "入力の補足ファイルに記録された pos2jgd の版 123456 は同梱されていません（同梱: " +
                kBuiltInIds + "）");
  // A sidecar text without a six-digit run is not quietly ignored either.
  EXPECT_EQ(ErrorOf("", "latest", "2026-07-15"),
            "入力の補足ファイルに記録された pos2jgd の版 latest は同梱されていません（同梱: " +
                kBuiltInIds + "）");
}

TEST_F(Pos2JgdChooserTest, IsAuto) {
  // Trimming covers the ideographic space U+3000 as well as ASCII blanks, tabs and line ends.
  for (const char* text : {"", "  ", "\u3000", "auto", "AUTO", " AUTO ", "\u3000Auto\t\n"}) {
    EXPECT_TRUE(Pos2JgdChooser::IsAuto(text)) << text;
  }
  // Full-width letters do not count as "auto", and a byte that is not valid UTF-8 gives a plain
  // false.
  for (const char* text : {"autox", "au to", "xauto", "202604", "ａｕｔｏ", "\xff"}) {
    EXPECT_FALSE(Pos2JgdChooser::IsAuto(text)) << text;
  }
}

TEST_F(Pos2JgdChooserTest, ParseDate) {
  // One or two digits are accepted for month and day if both separators match; without separators
  // exactly eight digits are needed.
  for (const char* text : {"2026-04-05", "2026/04/05", "20260405", "2026-4-5", "2026/4/5",
                           " 2026/4/5 ", "2026-04-5", "2026/4/05", "\u30002026-04-05\t"}) {
    EXPECT_EQ(Pos2JgdChooser::ParseDate(text), 2026y / April / 5) << text;
  }
  EXPECT_EQ(Pos2JgdChooser::ParseDate("2024-02-29"), 2024y / February / 29);
  EXPECT_EQ(Pos2JgdChooser::ParseDate("2026-12-31"), 2026y / December / 31);
  EXPECT_EQ(Pos2JgdChooser::ParseDate("0001-01-01"), year{1} / January / 1);
  // Mixed separators, signs, trailing text and impossible days such as 29 February 2025 are all
  // refused. Year 0 is valid to std::chrono, so a calendar check alone would not reject
  // "0000-01-01".
  for (const char* text :
       {"05/04/2026", "2026-02-30", "2026.04.05", "2026 04 05", "26-04-05", "", "   ",
        "2025-02-29", "2026-13-01", "2026-00-10", "2026-04-00", "20261301", "0000-01-01",
        "2026-04/05", "2026/04-05", "2026-004-05", "2026-04-005", "02026-04-05", "2026-04-05x",
        "2026-04-05 12:00", "+2026-04-05", "2026--04-05", "2026-04-", "2026-", "2026", "202604051",
        "2026041", "２０２６-04-05", "2026-0４-05", "2026\xff-04-05"}) {
    EXPECT_EQ(Pos2JgdChooser::ParseDate(text), std::nullopt) << text;
  }
}

}  // namespace

namespace {

TEST(Pos2JgdChooserLongText, LongTextsGiveAnAnswerWithoutError) {
  // 1 << 20 is 1,048,576 blanks, put on both sides of the text. Trimming and parsing must cope
  // with this without an exception or deep recursion.
  const std::string blanks(1 << 20, ' ');
  EXPECT_TRUE(Pos2JgdChooser::IsAuto(blanks + "auto" + blanks));
  EXPECT_FALSE(Pos2JgdChooser::IsAuto(blanks + "autox"));
  EXPECT_EQ(Pos2JgdChooser::ParseDate(std::string(1 << 20, '7')), std::nullopt);
  EXPECT_EQ(Pos2JgdChooser::ParseDate(blanks + "2026/4/5" + blanks), 2026y / April / 5);
}

}  // namespace
