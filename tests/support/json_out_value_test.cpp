/*
 * Trees of JSON values are built and serialized, and the whole text is compared, blanks and line
 * breaks included. Objects come out sorted by key whatever the order of the Set calls, arrays keep
 * theirs, and empty optionals leave no key. Numbers and strings are also checked directly through
 * FormatDouble and WriteString.
 */
#include "support/JsonOutValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>


namespace support {
namespace {

TEST(FormatDouble, NumberText) {
  struct Case {
    double value;
    const char* text;
  };
  // Size alone does not decide the form: 1e15 gets an exponent, while 1234567890123456, which has
  // as many places but needs all its digits, is written out. Small values switch between 0.0001
  // and 1e-05. Negative zero loses its sign.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {3, "3"},
      {-42, "-42"},
      {999999999999999, "999999999999999"},
      {-999999999999999, "-999999999999999"},
      {1e15, "1e+15"},
      {1234567890123456, "1234567890123456"},
      {10000000000000002, "10000000000000002"},
      {0.1, "0.1"},
      {-0.1, "-0.1"},
      {123.456, "123.456"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e100, "1e+100"},
      {1.2345678901234568e20, "1.2345678901234568e+20"},
      {35.123456789, "35.123456789"},
      {139.7, "139.7"},
      {-1.5e15, "-1.5e+15"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonOutValue::FormatDouble(c.value), c.text) << c.text;
}

TEST(FormatDouble, RefusesNonFiniteNumbers) {
  for (const double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
    try {
      JsonOutValue::FormatDouble(x);
      FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "JSON に有限でない数値は書けません");
    }
  }
  JsonOutObject root;
  // The good value comes first by key, so the refusal happens inside an object that also has
  // something to write.
  root.Set("a", 1.0).Set("b", std::numeric_limits<double>::quiet_NaN());
  std::string text = "untouched";
  EXPECT_THROW(text = JsonOutValue::Serialize(root), std::invalid_argument);
  EXPECT_EQ(text, "untouched");
}

TEST(JsonOutValue, Layout) {
  JsonOutObject obj;
  obj.Set("b", std::int32_t{1});
  obj.Set("A", JsonOutValue::Str("x"));
  obj.Set("a", std::make_shared<JsonOutArray>());
  obj.Set("k", std::optional<double>{});
  obj.Set("m", std::optional<std::int32_t>{});
  // "k" and "m" are missing because their optionals are empty. Upper case sorts before lower case,
  // and an empty array still spans lines.
  EXPECT_EQ(JsonOutValue::Serialize(obj), "{\n  \"A\" : \"x\",\n  \"a\" : [\n\n  ],\n  \"b\" : 1\n}");

  EXPECT_EQ(JsonOutValue::Serialize(JsonOutObject()), "{\n\n}");
  const JsonOutArray five({std::make_shared<JsonOutInteger>(5)});
  EXPECT_EQ(JsonOutValue::Serialize(five), "[\n  5\n]");

  auto inner = std::make_shared<JsonOutObject>();
  inner->Set("x", 1.5).Set("y", -2.0);
  JsonOutObject outer;
  outer.Set("empty", std::make_shared<JsonOutObject>());
  outer.Set("list", std::make_shared<JsonOutArray>(std::vector<JsonOutPtr>{inner, JsonOutValue::Str("s")}));
  // The magnitude is 2^53 + 1, which a double cannot hold, so the last digit shows that integers
  // do not pass through one.
  outer.Set("n", std::make_shared<JsonOutInteger>(-9007199254740993));
  EXPECT_EQ(JsonOutValue::Serialize(outer),
            "{\n"
            "  \"empty\" : {\n\n  },\n"
            "  \"list\" : [\n"
            "    {\n"
            "      \"x\" : 1.5,\n"
            "      \"y\" : -2\n"
            "    },\n"
            "    \"s\"\n"
            "  ],\n"
            "  \"n\" : -9007199254740993\n"
            "}");
}

TEST(JsonOutValue, SettingAKeyAgainReplacesIt) {
  JsonOutObject obj;
  obj.Set("k", 1.0).Set("k", JsonOutValue::Str("v"));
  EXPECT_EQ(JsonOutValue::Serialize(obj), "{\n  \"k\" : \"v\"\n}");
}

TEST(JsonOutValue, KeysInUtf16Order) {
  JsonOutObject obj;
  obj.Set("\xEF\xBD\xB1", std::int32_t{1});      // ｱ U+FF71
  obj.Set("\xF0\xA0\xAE\xB7", std::int32_t{2});  // 𠮷 U+20BB7, a surrogate pair
  // By UTF-8 bytes EF would sort before F0. In UTF-16 the pair starts with D842, which is less
  // than FF71, so the order is the reverse.
  EXPECT_EQ(JsonOutValue::Serialize(obj), "{\n  \"\xF0\xA0\xAE\xB7\" : 2,\n  \"\xEF\xBD\xB1\" : 1\n}");
}

TEST(WriteString, Escapes) {
  std::string out;
  JsonOutValue::WriteString(out, std::string("\t\n\"\x01\x1F/\x7F\xE6\xBC\xA2\\\b\f\r", 14));
  EXPECT_EQ(out, "\"\\t\\n\\\"\\u0001\\u001f/\x7F\xE6\xBC\xA2\\\\\\b\\f\\r\"");
  out.clear();
  // The explicit length keeps the zero byte, at which a plain literal would end.
  JsonOutValue::WriteString(out, std::string("a\0b", 3));
  EXPECT_EQ(out, "\"a\\u0000b\"");
}

}  // namespace
}  // namespace support
