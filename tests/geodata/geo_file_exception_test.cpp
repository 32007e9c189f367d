/*
 * Pins the exact message that GeoFileException builds from an error kind and a detail text, and
 * checks that both parts stay readable on the exception.
 */
#include "geodata/GeoFileException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "geodata/UnsupportedFormatGuide.h"

namespace geodata {
namespace {

TEST(GeoFileException, MessageOfEveryKind) {
  struct Case {
    int kind;
    const char* message;
  };
  // Kinds 3 and 4 ignore the detail. A number outside the known kinds, here 42 and -1, gives the
  // detail alone as the message.
  const Case cases[] = {
      {1, "ファイルの文字コードを判別できませんでした（UTF-8 / Shift-JIS 以外）"},
      {2, "ファイルの解析に失敗しました: d"},
      {3, "点データが1件も見つかりませんでした"},
      {4, "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）"},
      {5, "d は出力に対応していません"},
      {6, "変換の途中でデータベースを読めなくなったので、出力を中止しました。アプリを終了して開き直してください。（d）"},
      {7, "文字コード変換に失敗しました: d"},
      {8, "ZIP処理に失敗しました: d"},
      {42, "d"},
      {-1, "d"},
  };
  for (const auto& c : cases) {
    const GeoFileException e(static_cast<GeoFileErrorKind>(c.kind), "d");
    EXPECT_STREQ(e.what(), c.message) << "kind " << c.kind;
    EXPECT_EQ(static_cast<int>(e.Kind()), c.kind);
    EXPECT_EQ(e.Detail(), "d");
  }
}

TEST(GeoFileException, UnsupportedFormatCarriesTheGuide) {
  const GeoFileException e(GeoFileErrorKind::UnsupportedFormat, "d");
  // This kind takes its whole text from the guide, so it is compared with the guide's output
  // instead of a literal.
  EXPECT_EQ(std::string(e.what()), UnsupportedFormatGuide::Message("d"));
  EXPECT_EQ(e.Detail(), "d");
}

TEST(GeoFileException, IsARuntimeError) {
  // Handlers that catch std::runtime_error must receive the full message.
  try {
    throw GeoFileException(GeoFileErrorKind::ZipFailed, "x");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ZIP処理に失敗しました: x");
  }
}

}  // namespace
}  // namespace geodata
