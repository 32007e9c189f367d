#pragma once
// DM digital mapping text of Japanese public surveying, read only and
// provisional: the sheet origin from the first line, element records by
// classification code and figure type, and the coordinate lines after each.
// A DM file names no zone and no datum; the user supplies both.

#include <string>
#include <string_view>
#include <vector>

#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

struct DmFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);

  // The lines of a text: breaks at LF, VT, FF, CR (CR LF is one break),
  // U+0085, U+2028 and U+2029; the text after the last break is the last
  // line. Views into the text.
  static std::vector<std::string_view> SplitLines(std::string_view text);

  // Without tabs and space separators (category Zs) at both ends.
  static std::string_view TrimWhitespaces(std::string_view text);

  // An integral number below 1e16 in magnitude as its digits and ".0"; any
  // other as the shortest text that reads back the same, plain for decimal
  // exponents -4 to 14 and otherwise with "e", a sign and two or more
  // exponent digits ("1e-05").
  static std::string ShortestDescription(double value);

  // Set by every Read on this thread: DM names neither zone nor datum.
  static inline thread_local std::string LastReadNote;
};

}  // namespace formats
