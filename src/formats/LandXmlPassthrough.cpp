#include "formats/LandXmlPassthrough.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "formats/RewriteText.h"
#include "formats/XmlText.h"
#include "geodata/CrsWkt.h"
#include "support/StrictDouble.h"
#include "support/Text.h"

namespace formats {
namespace {

// The file's plan and the target it is rewritten for.
struct LandXmlDetail {
  LandXmlPassthrough::Plan Plan;
  geodata::CoordRef Target;
};

// The elements whose text holds coordinates: Group 0 for an element of one
// point (its first two or three numbers), else the numbers per point of a
// list. "P" is a point of a surface's "Pnts".
struct LandXmlRewriteElement {
  std::string_view Name;
  int Group;
};
constexpr LandXmlRewriteElement kLandXmlRewriteElements[] = {
    {"CgPoint", 0}, {"Start", 0}, {"End", 0},       {"Center", 0},
    {"PI", 0},      {"P", 0},     {"PntList2D", 2}, {"PntList3D", 3},
};

bool LandXmlRewriteIsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the character at pos continues a name: a letter or digit of any
// script, or "_". The text is valid UTF-8.
bool LandXmlRewriteIsWordAt(std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return LandXmlRewriteIsDigit(static_cast<char>(c)) || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const auto cp = static_cast<UChar32>(support::NextCodePoint(text, pos));
  return u_isalpha(cp) != 0 || u_charType(cp) == U_DECIMAL_DIGIT_NUMBER;
}

// Whether name, as a whole name, starts at pos.
bool LandXmlRewriteNameAt(std::string_view text, std::size_t pos, std::string_view name) {
  if (text.compare(pos, name.size(), name) != 0) return false;
  const std::size_t end = pos + name.size();
  return end >= text.size() || !LandXmlRewriteIsWordAt(text, end);
}

// The length of the number token at i, 0 when none starts there; the text
// up to end. An integer followed by a "." that no digit follows takes the
// "." (and an exponent after it) into its token: "123." is the number 123.
std::size_t LandXmlRewriteNumberAt(std::string_view text, std::size_t i, std::size_t end) {
  std::size_t j = i;
  if (j < end && (text[j] == '+' || text[j] == '-')) ++j;
  std::size_t m = j;
  while (m < end && LandXmlRewriteIsDigit(text[m])) ++m;
  if (m < end && text[m] == '.' && m + 1 < end && LandXmlRewriteIsDigit(text[m + 1])) {
    m += 2;
    while (m < end && LandXmlRewriteIsDigit(text[m])) ++m;
  } else if (m > j) {
    if (m < end && text[m] == '.') ++m;
  } else {
    return 0;
  }
  if (m < end && (text[m] == 'e' || text[m] == 'E')) {
    std::size_t x = m + 1;
    if (x < end && (text[x] == '+' || text[x] == '-')) ++x;
    std::size_t digits = x;
    while (digits < end && LandXmlRewriteIsDigit(text[digits])) ++digits;
    if (digits > x) m = digits;
  }
  return m - i;
}

// Finds the number tokens of [pos, end) one after another.
class LandXmlRewriteNumbers {
 public:
  LandXmlRewriteNumbers(std::string_view text, std::size_t pos, std::size_t end)
      : text_(text), pos_(pos), end_(end) {}
  // The next token's offset and length; false when there is none.
  bool Next(std::size_t& start, std::size_t& length) {
    for (; pos_ < end_; ++pos_) {
      length = LandXmlRewriteNumberAt(text_, pos_, end_);
      if (length > 0) {
        start = pos_;
        pos_ += length;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_;
  std::size_t end_;
};

// The offsets and lengths of a place's numbers; false when the text holds
// fewer than its count from its start on (only a plan made by hand).
bool LandXmlRewritePlaceNumbers(std::string_view text, const LandXmlPassthrough::Place& place, std::size_t* starts,
                                std::size_t* lengths) {
  if (place.Start < 0 || static_cast<std::size_t>(place.Start) >= text.size()) return false;
  const auto start = static_cast<std::size_t>(place.Start);
  starts[0] = start;
  lengths[0] = LandXmlRewriteNumberAt(text, start, text.size());
  if (lengths[0] == 0) return false;
  LandXmlRewriteNumbers numbers(text, start + lengths[0], text.size());
  for (std::uint32_t k = 1; k < place.Count; ++k) {
    if (!numbers.Next(starts[k], lengths[k])) return false;
  }
  return true;
}

// Builds the plan by one scan over the text.
class LandXmlRewritePlanner {
 public:
  explicit LandXmlRewritePlanner(std::string_view text) : text_(text) { plan_.Text = text; }

  LandXmlPassthrough::Plan Run() {
    // Lists are planned after the single points, so that the points of the
    // single elements come first; the places are merged by offset at the end.
    struct List {
      std::size_t Start, End;
      int Group;
    };
    std::vector<List> lists;
    const char* data = text_.data();
    const std::size_t n = text_.size();
    // The first ">" at or after a name's end, and the first "<" after it:
    // shared by every "<" before that ">", so the scan stays linear.
    std::size_t gt = 0, close = 0;
    bool known = false;
    std::size_t pos = 0;
    while (pos < n) {
      const void* hit = std::memchr(data + pos, '<', n - pos);
      if (hit == nullptr) break;
      const auto lt = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      pos = lt + 1;
      const LandXmlRewriteElement* element = ElementAt(lt + 1);
      if (element == nullptr) continue;
      const std::size_t nameEnd = lt + 1 + element->Name.size();
      if (!known || gt < nameEnd) {
        const void* g = std::memchr(data + nameEnd, '>', n - nameEnd);
        if (g == nullptr) break;  // no start tag ends any more
        gt = static_cast<std::size_t>(static_cast<const char*>(g) - data);
        const void* c = std::memchr(data + gt + 1, '<', n - gt - 1);
        if (c == nullptr) break;  // no text after it ends
        close = static_cast<std::size_t>(static_cast<const char*>(c) - data);
        known = true;
      }
      const std::string_view name = element->Name;
      const std::string_view after = text_.substr(close);  // "</" name ">" closes it
      if (!after.starts_with("</") || after.substr(2, name.size()) != name ||
          after.substr(2 + name.size(), 1) != ">") {
        continue;
      }
      if (element->Group == 0) {
        Single(gt + 1, close);
      } else {
        ++plan_.ElementCount;
        lists.push_back({gt + 1, close, element->Group});
      }
      pos = close + 3 + name.size();
    }
    const std::size_t singles = plan_.Places.size();
    for (const List& list : lists) Listed(list.Start, list.End, list.Group);
    using Place = LandXmlPassthrough::Place;
    std::inplace_merge(plan_.Places.begin(), plan_.Places.begin() + static_cast<std::ptrdiff_t>(singles),
                       plan_.Places.end(), [](const Place& a, const Place& b) { return a.Start < b.Start; });
    return std::move(plan_);
  }

 private:
  const LandXmlRewriteElement* ElementAt(std::size_t pos) const {
    for (const LandXmlRewriteElement& e : kLandXmlRewriteElements) {
      if (LandXmlRewriteNameAt(text_, pos, e.Name)) return &e;
    }
    return nullptr;
  }

  // An element of one point: counted when it holds two numbers or more.
  void Single(std::size_t start, std::size_t end) {
    LandXmlRewriteNumbers numbers(text_, start, end);
    std::size_t starts[3] = {}, lengths[3] = {};
    int count = 0;
    while (count < 3 && numbers.Next(starts[count], lengths[count])) ++count;
    if (count < 2) return;
    ++plan_.ElementCount;
    Point(starts, lengths, count);
  }

  // A list: one point from each complete group of numbers; the rest stays.
  void Listed(std::size_t start, std::size_t end, int group) {
    LandXmlRewriteNumbers numbers(text_, start, end);
    std::size_t starts[3] = {}, lengths[3] = {};
    int count = 0;
    while (numbers.Next(starts[count], lengths[count])) {
      if (++count < group) continue;
      Point(starts, lengths, count);
      count = 0;
    }
  }

  std::string_view At(std::size_t start, std::size_t length) const { return text_.substr(start, length); }

  // The point of two or three number tokens, none when the first two are no
  // numbers. Points are distinct by their texts: "10.0" and "10.00" differ.
  void Point(const std::size_t* starts, const std::size_t* lengths, int count) {
    const std::string_view x = At(starts[0], lengths[0]);
    const std::string_view y = At(starts[1], lengths[1]);
    const std::string_view z = count > 2 ? At(starts[2], lengths[2]) : std::string_view();
    const std::optional<double> xValue = support::StrictDouble::Parse(x);
    const std::optional<double> yValue = support::StrictDouble::Parse(y);
    if (!xValue || !yValue) return;
    const std::uint64_t hash = RewriteKeyIndex::Hash(x, y, z);
    std::optional<std::int32_t> key = keys_.Find(hash, [&](std::int32_t point) {
      const LandXmlPassthrough::Place& first = plan_.Places[firstPlaces_[static_cast<std::size_t>(point)]];
      std::size_t s[3] = {}, l[3] = {};
      LandXmlRewritePlaceNumbers(text_, first, s, l);
      return At(s[0], l[0]) == x && At(s[1], l[1]) == y &&
             (first.Count > 2 ? At(s[2], l[2]) : std::string_view()) == z;
    });
    if (!key) {
      key = static_cast<std::int32_t>(plan_.Points.size());
      plan_.Points.push_back({*xValue, *yValue, count > 2 ? support::StrictDouble::Parse(z) : std::nullopt});
      firstPlaces_.push_back(static_cast<std::uint32_t>(plan_.Places.size()));
      keys_.Add(hash);
    }
    LandXmlPassthrough::Place place;
    place.Start = static_cast<std::int32_t>(starts[0]);
    place.Key = static_cast<std::uint32_t>(*key);
    place.Count = static_cast<std::uint32_t>(count);
    plan_.Places.push_back(place);
  }

  std::string_view text_;
  LandXmlPassthrough::Plan plan_;
  RewriteKeyIndex keys_;
  std::vector<std::uint32_t> firstPlaces_;  // by point: the place that made it
};

// The first CoordinateSystem start tag: where it starts and ends, its
// attribute text and whether it closes itself.
struct LandXmlRewriteTag {
  std::size_t Start = 0;
  std::size_t End = 0;  // after its ">"
  std::string_view Attributes;
  bool Empty = false;
};

std::optional<LandXmlRewriteTag> LandXmlRewriteFindTag(std::string_view text) {
  constexpr std::string_view kOpen = "<CoordinateSystem";
  for (std::size_t at = text.find(kOpen); at != std::string_view::npos; at = text.find(kOpen, at + 1)) {
    if (!LandXmlRewriteNameAt(text, at + 1, kOpen.substr(1))) continue;
    const std::size_t from = at + kOpen.size();
    const std::size_t gt = text.find('>', from);
    if (gt == std::string_view::npos) return std::nullopt;
    const bool empty = gt > from && text[gt - 1] == '/';
    return LandXmlRewriteTag{at, gt + 1, text.substr(from, gt - (empty ? 1 : 0) - from), empty};
  }
  return std::nullopt;
}

bool LandXmlRewriteIsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The attribute text without every attribute of that name: one white-space
// character, the name, "=" (XML white space allowed around it) and a value
// in double or single quotes. Left in place, an old value in any of these
// forms would make a second attribute of the same name, which no XML
// reader accepts.
std::string LandXmlRewriteWithout(std::string_view attributes, std::string_view name) {
  std::string out;
  out.reserve(attributes.size());
  std::size_t i = 0;
  while (i < attributes.size()) {
    std::size_t next = i;
    const char32_t cp = support::NextCodePoint(attributes, next);
    if (support::IsWhiteSpace(cp) && attributes.compare(next, name.size(), name) == 0) {
      std::size_t k = next + name.size();
      while (k < attributes.size() && LandXmlRewriteIsXmlSpace(attributes[k])) ++k;
      if (k < attributes.size() && attributes[k] == '=') {
        ++k;
        while (k < attributes.size() && LandXmlRewriteIsXmlSpace(attributes[k])) ++k;
        if (k < attributes.size() && (attributes[k] == '"' || attributes[k] == '\'')) {
          const std::size_t quote = attributes.find(attributes[k], k + 1);
          if (quote != std::string_view::npos) {
            i = quote + 1;
            continue;
          }
        }
      }
    }
    out.append(attributes.substr(i, next - i));
    i = next;
  }
  return out;
}

// The tag with the three reference attributes replaced, others kept in
// place before them.
std::string LandXmlRewriteNewTag(const LandXmlRewriteTag& tag, const std::string& crsName,
                                 const std::string& datumName, std::optional<std::int32_t> epsg) {
  std::string attributes(tag.Attributes);
  const auto put = [&attributes](std::string_view name, const std::string& value) {
    attributes = LandXmlRewriteWithout(attributes, name);
    if (value.empty()) return;
    attributes.append(" ").append(name).append("=\"");
    XmlText::AppendEscapedInDoubleQuotes(attributes, value);
    attributes += '"';
  };
  put("name", crsName);
  put("horizontalDatum", datumName);
  put("epsgCode", epsg ? std::to_string(*epsg) : std::string());
  return "<CoordinateSystem" + attributes + (tag.Empty ? "/>" : ">");
}

}  // namespace

std::optional<LandXmlPassthrough::Plan> LandXmlPassthrough::MakePlan(support::BytesView bytes) {
  const std::string_view text = support::AsChars(bytes);
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  if (!support::IsValidUtf8(text)) return std::nullopt;
  return LandXmlRewritePlanner(text).Run();
}

std::string LandXmlPassthrough::NumberText(std::string_view oldText, double value) {
  char buffer[kNumberLikeCapacity];
  return std::string(WriteNumberLike(buffer, oldText, value));
}

std::vector<LandXmlPassthrough::Token> LandXmlPassthrough::Plan::Tokens() const {
  std::vector<Token> tokens;
  tokens.reserve(Places.size() * 3);
  for (const Place& place : Places) {
    std::size_t starts[3] = {}, lengths[3] = {};
    if (!LandXmlRewritePlaceNumbers(Text, place, starts, lengths)) continue;
    for (std::uint32_t role = 0; role < place.Count; ++role) {
      tokens.push_back({static_cast<std::int32_t>(starts[role]), static_cast<std::int32_t>(lengths[role]),
                        static_cast<std::int32_t>(place.Key), static_cast<std::int32_t>(role)});
    }
  }
  return tokens;
}

LandXmlPassthrough::ApplyResult LandXmlPassthrough::Apply(const Plan& plan, const std::vector<ConvertedPoint>& points,
                                                          const std::string& crsName, const std::string& datumName,
                                                          std::optional<std::int32_t> epsg) {
  ApplyResult result;
  const std::string_view text = plan.Text;
  // Room for a few more characters per number than the old text had.
  result.Data.reserve(text.size() + 4 * plan.Places.size() + 1024);
  std::size_t copied = 0;  // text up to here is in the output
  const auto copyTo = [&](std::size_t offset) {
    result.Data.insert(result.Data.end(), text.begin() + static_cast<std::ptrdiff_t>(copied),
                       text.begin() + static_cast<std::ptrdiff_t>(offset));
    copied = offset;
  };
  // No number lies inside the tag: numbers are element texts, after a ">".
  std::optional<LandXmlRewriteTag> tag = LandXmlRewriteFindTag(text);
  const auto tagBefore = [&](std::size_t offset) {
    if (!tag || tag->Start >= offset || tag->Start < copied) return;
    copyTo(tag->Start);
    const std::string replaced = LandXmlRewriteNewTag(*tag, crsName, datumName, epsg);
    result.Data.insert(result.Data.end(), replaced.begin(), replaced.end());
    copied = tag->End;
    tag.reset();
  };

  // Each point is counted once, at its first place. A plan holds no more
  // points than places: a key beyond that (only in a plan made by hand) is
  // counted at every place.
  std::size_t keys = 0;
  for (const Place& p : plan.Places) keys = std::max<std::size_t>(keys, p.Key + std::size_t{1});
  std::vector<bool> counted(std::min(keys, plan.Places.size()), false);
  const auto count = [&](std::size_t key, bool rewritten) {
    if (key < counted.size()) {
      if (counted[key]) return;
      counted[key] = true;
    }
    ++(rewritten ? result.Rewritten : result.Failed);
  };

  char buffer[kNumberLikeCapacity];
  for (const Place& place : plan.Places) {
    std::size_t starts[3] = {}, lengths[3] = {};
    if (place.Start >= 0) tagBefore(static_cast<std::size_t>(place.Start));
    // A place that is not where the text has its numbers, or that overlaps
    // the one before, stays: only a plan made by hand has one.
    if (!LandXmlRewritePlaceNumbers(text, place, starts, lengths) || starts[0] < copied) {
      count(place.Key, false);
      continue;
    }
    const ConvertedPoint* entry = place.Key < points.size() ? &points[place.Key] : nullptr;
    // A point that is not a number stays as it was: no text may read "NaN".
    const bool converted = entry != nullptr && entry->Converted && std::isfinite(entry->X) && std::isfinite(entry->Y);
    count(place.Key, converted);
    if (!converted) continue;
    for (std::uint32_t role = 0; role < place.Count; ++role) {
      std::optional<double> value;
      if (role == 0) value = entry->X;
      if (role == 1) value = entry->Y;
      if (role == 2 && entry->Height && std::isfinite(*entry->Height)) value = entry->Height;
      if (!value) continue;
      copyTo(starts[role]);
      const std::string_view number = WriteNumberLike(buffer, text.substr(starts[role], lengths[role]), *value);
      result.Data.insert(result.Data.end(), number.begin(), number.end());
      copied = starts[role] + lengths[role];
    }
  }
  tagBefore(text.size() + 1);
  copyTo(text.size());
  return result;
}

InPlaceRewrite::Rewriter LandXmlPassthrough::AsRewriter(MakePlanStep makePlan, ApplyStep apply) {
  InPlaceRewrite::Rewriter rewriter;
  rewriter.Unit = " 件";
  rewriter.NoPlanNote = "LandXML が UTF-8 で読めないため、直接書き換えはせず作り直します";
  rewriter.NoPointNote = "LandXML に書き換えられる座標が見つからないため、直接書き換えはせず作り直します";
  rewriter.MakePlan = [makePlan = std::move(makePlan)](
                          support::BytesView bytes,
                          const RewriteTarget& target) -> std::optional<RewritePlan> {
    std::optional<Plan> plan = makePlan(bytes);
    if (!plan) return std::nullopt;
    RewritePlan generic;
    generic.Summary = "LandXML → LandXML: 元のファイルの座標の値だけを書き換えます（座標の要素 " +
                      std::to_string(plan->ElementCount) + "・" +
                      std::to_string(plan->Points.size()) + " 点）";
    generic.Kept = "<CoordinateSystem> は " + target.Ref.DisplayName() +
                   " に書き換え。他の要素・属性・空白は元のまま";
    // Apply reads the places, not the points: one copy of them is enough.
    generic.Points = std::move(plan->Points);
    plan->Points.clear();
    generic.Detail = LandXmlDetail{std::move(*plan), target.Ref};
    return generic;
  };
  rewriter.Apply = [apply = std::move(apply)](const RewritePlan& plan,
                                              const std::vector<ConvertedPlanePoint>& converted) {
    const auto& detail = std::any_cast<const LandXmlDetail&>(plan.Detail);
    return apply(detail.Plan, converted, geodata::CrsWkt::Name(detail.Target),
                 geodata::CrsWkt::DatumNames(detail.Target.Datum).first,
                 geodata::CrsWkt::Epsg(detail.Target));
  };
  return rewriter;
}

}  // namespace formats
