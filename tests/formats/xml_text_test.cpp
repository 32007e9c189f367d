// Text written into XML documents: escaping, and the characters XML 1.0
// forbids becoming U+FFFD so that every written document stays readable
// (KML and GPX round trips).

#include <gtest/gtest.h>

#include <string>

#include "formats/GpxFormat.h"
#include "formats/KmlFormat.h"
#include "formats/XmlText.h"
#include "formats/support/ConvertedResults.h"
#include "geodata/GeoFileException.h"

namespace formats {
namespace {

using namespace formats::testing;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(XmlText, EscapeInOrderAndForbiddenCharacters) {
  EXPECT_EQ(XmlText::Escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(XmlText::Escape("&amp;"), "&amp;amp;");
  // Tab, line feed and carriage return stay; other C0 controls, U+FFFE and
  // U+FFFF do not. U+FFFD itself, U+E000, U+10FFFF and kanji stay.
  EXPECT_EQ(XmlText::Escape(std::string("\t\n\r\x01\x08\x0B\x0C\x0E\x1F", 9) + std::string(1, '\0')),
            "\t\n\r" + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd);
  EXPECT_EQ(XmlText::Escape("\xEF\xBF\xBE\xEF\xBF\xBF"), kFffd + kFffd);
  const std::string kept = "\xEF\xBF\xBD\xEE\x80\x80\xF4\x8F\xBF\xBF\xE9\x81\x93\x7F";
  EXPECT_EQ(XmlText::Escape(kept), kept);
  // Bytes that are no UTF-8 are left for the strict encoder to refuse.
  EXPECT_EQ(XmlText::Escape("a\xFF<"), "a\xFF&lt;");
  std::string out = "x";
  XmlText::AppendAllowed(out, "<\x01>");
  EXPECT_EQ(out, "x<" + kFffd + ">");
}

// A Point "a" U+0001 "b" with the stem "s" U+FFFF.
geodata::ConversionResultSet ControlCharacterPoint(const std::string& name) {
  return Results({Feature(name, G::Point(Wgs84Vertex(35.6, 139.7)))});
}

TEST(XmlText, WrittenDocumentsReadBack) {
  geodata::FileWriteOptions options;
  options.SourceStem = "s\xEF\xBF\xBF";
  const auto results = ControlCharacterPoint("a\x01" "b");
  const support::Bytes kml = KmlFormat::Write(results, options);
  const support::Bytes gpx = GpxFormat::Write(results, options);
  for (const support::Bytes& doc : {kml, gpx}) {
    const std::string text(doc.begin(), doc.end());
    EXPECT_NE(text.find("<name>a" + kFffd + "b</name>"), std::string::npos) << text;
    EXPECT_NE(text.find("<name>s" + kFffd + "</name>"), std::string::npos) << text;
  }
  EXPECT_EQ(KmlFormat::Read(kml).Features.at(0).Name, "a" + kFffd + "b");
  EXPECT_EQ(GpxFormat::Read(gpx).Features.at(0).Name, "a" + kFffd + "b");
}

TEST(XmlText, InvalidUtf8NameFailsTheEncoding) {
  const auto results = ControlCharacterPoint("a\xFF");
  for (const auto write : {&KmlFormat::Write, &GpxFormat::Write}) {
    try {
      write(results, {});
      ADD_FAILURE() << "no error";
    } catch (const geodata::GeoFileException& e) {
      EXPECT_EQ(e.Kind(), geodata::GeoFileErrorKind::EncodingConversionFailed);
      EXPECT_STREQ(e.what(), "文字コード変換に失敗しました: UTF-8");
    }
  }
}

}  // namespace
}  // namespace formats
