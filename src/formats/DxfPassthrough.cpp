#include "formats/DxfPassthrough.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "formats/CsvParser.h"
#include "formats/DxfFormat.h"
#include "formats/RewriteText.h"
#include "support/HugePages.h"
#include "support/StrictDouble.h"
#include "support/Text.h"

namespace formats {
namespace {


// The drawing's plan and how its axes map to north and east.
struct DxfDetail {
  DxfPassthrough::Plan Plan;
  bool XNorth = true;
};

// Entities whose coordinates are rewritten, by the x codes (10 to 16) that
// start a position: bit c - 10 for code c. The y is at c + 10, the z at
// c + 20. Vector codes (an ELLIPSE axis, an XLINE direction) are not here.
struct DxfRewriteEntity {
  std::string_view Type;
  std::uint8_t XCodes;
};
constexpr std::uint8_t DxfRewriteBits(std::initializer_list<int> codes) {
  std::uint8_t bits = 0;
  for (const int c : codes) bits = static_cast<std::uint8_t>(bits | (1U << (c - 10)));
  return bits;
}
constexpr DxfRewriteEntity kDxfRewriteEntities[] = {
    {"POINT", DxfRewriteBits({10})},
    {"LINE", DxfRewriteBits({10, 11})},
    {"LWPOLYLINE", DxfRewriteBits({10})},
    {"VERTEX", DxfRewriteBits({10})},
    {"CIRCLE", DxfRewriteBits({10})},
    {"ARC", DxfRewriteBits({10})},
    {"ELLIPSE", DxfRewriteBits({10})},
    {"TEXT", DxfRewriteBits({10, 11})},
    {"ATTRIB", DxfRewriteBits({10, 11})},
    {"ATTDEF", DxfRewriteBits({10, 11})},
    {"MTEXT", DxfRewriteBits({10})},
    {"INSERT", DxfRewriteBits({10})},
    {"LEADER", DxfRewriteBits({10})},
    {"SPLINE", DxfRewriteBits({10, 11})},
    {"DIMENSION", DxfRewriteBits({10, 11, 13, 14, 15, 16})},
    {"SOLID", DxfRewriteBits({10, 11, 12, 13})},
    {"TRACE", DxfRewriteBits({10, 11, 12, 13})},
    {"3DFACE", DxfRewriteBits({10, 11, 12, 13})},
    {"XLINE", DxfRewriteBits({10})},
    {"RAY", DxfRewriteBits({10})},
};
// Entities without coordinates of their own to rewrite, not reported.
constexpr std::string_view kDxfRewriteSilent[] = {"POLYLINE", "SEQEND", "VIEWPORT"};
constexpr std::string_view kDxfRewriteHeaderVariables[] = {"$EXTMIN", "$EXTMAX", "$LIMMIN", "$LIMMAX",
                                                           "$INSBASE"};

// The x codes of an entity type; none when the type is not rewritten.
std::optional<std::uint8_t> DxfRewriteXCodes(std::string_view type) {
  for (const DxfRewriteEntity& e : kDxfRewriteEntities) {
    if (e.Type == type) return e.XCodes;
  }
  return std::nullopt;
}

bool DxfRewriteIsXCode(std::uint8_t codes, std::int32_t code) {
  return code >= 10 && code <= 16 && (codes >> (code - 10) & 1U) != 0;
}

// The value line that starts at offset, without its line end.
std::string_view DxfRewriteLineAt(std::string_view text, std::size_t offset) {
  return text.substr(offset, support::LineAt(text, offset).End - offset);
}

// Where the y and z value lines of a job start (z kNoLine without one),
// found again from its x value line as the planner found them: the pairing
// after a value line depends on nothing before it. A plan is only applied
// to its own input, so the y group is there; were it not, Y is kNoLine too.
struct DxfRewriteFollowing {
  std::size_t Y = DxfPassthrough::kNoLine;
  std::size_t Z = DxfPassthrough::kNoLine;
};
DxfRewriteFollowing DxfRewriteFollowingOf(std::string_view text, std::size_t x) {
  DxfFormat::PairCursor cursor(text, support::LineAt(text, x).Next);
  DxfRewriteFollowing lines;
  const std::optional<DxfFormat::Pair> y = cursor.Next();
  if (!y) return lines;
  lines.Y = static_cast<std::size_t>(y->Value.data() - text.data());
  // The z code is the x code + 20, the y code + 10.
  if (const std::optional<DxfFormat::Pair> z = cursor.Next(); z && z->Code == y->Code + 10) {
    lines.Z = static_cast<std::size_t>(z->Value.data() - text.data());
  }
  return lines;
}

// Builds the plan by one walk over the groups, holding no more of them than
// the three of one position: the reader's pairing, one group at a time.
class DxfRewritePlanner {
 public:
  explicit DxfRewritePlanner(support::BytesView bytes) : text_(support::AsChars(bytes)), cursor_(text_) {
    plan_.Input = bytes;
    plan_.Encoded.Reserve(bytes.size());
    ReserveRewriteEntries(plan_.Points, bytes.size());
    ReserveRewriteEntries(firstX_, bytes.size());
  }

  DxfPassthrough::Plan Run() {
    std::string_view section, variable;
    bool awaitingName = false;
    std::uint8_t xCodes = 0;
    while (Fill(1)) {
      const std::int32_t code = window_[0].Code;
      const std::string_view value = CsvParser::TrimWhitespaces(window_[0].Value);
      if (code == 0 && value == "SECTION") {
        section = {};
        variable = {};
        awaitingName = true;
        xCodes = 0;
      } else if (code == 0 && value == "ENDSEC") {
        section = {};
        awaitingName = false;
        xCodes = 0;
      } else if (awaitingName && code == 2) {
        section = value;
        awaitingName = false;
      } else if (section == "HEADER") {
        if (code == 9) {
          variable = value;
        } else if (code == 10 && IsRewrittenVariable(variable)) {
          Job();
          continue;
        }
      } else if (section == "OBJECTS") {
        if (code == 0 && value == "GEODATA") plan_.HasGeodata = true;
      } else if (section == "ENTITIES") {
        if (code == 0) {
          xCodes = Entity(value);
        } else if (DxfRewriteIsXCode(xCodes, code)) {
          Job();
          continue;
        }
      }
      Drop(1);
    }
    plan_.JobCount = static_cast<std::int32_t>(plan_.Encoded.size());
    return std::move(plan_);
  }

 private:
  static bool IsRewrittenVariable(std::string_view name) {
    for (const std::string_view v : kDxfRewriteHeaderVariables) {
      if (v == name) return true;
    }
    return false;
  }

  // Whether the window holds at least n groups, read on as needed.
  bool Fill(std::size_t n) {
    while (held_ < n) {
      const std::optional<DxfFormat::Pair> pair = cursor_.Next();
      if (!pair) return false;
      window_[held_++] = *pair;
    }
    return true;
  }
  void Drop(std::size_t n) {
    for (std::size_t i = n; i < held_; ++i) window_[i - n] = window_[i];
    held_ -= n;
  }

  // The x codes of the entity that starts; counts the types left as they are.
  std::uint8_t Entity(std::string_view type) {
    if (const std::optional<std::uint8_t> codes = DxfRewriteXCodes(type)) return *codes;
    for (const std::string_view silent : kDxfRewriteSilent) {
      if (silent == type) return 0;
    }
    ++plan_.Untouched[std::string(type)];
    return 0;
  }

  // The position whose x group is the first in the window; drops the groups
  // it took.
  void Job() {
    const std::int32_t c = window_[0].Code;
    if (!Fill(2) || window_[1].Code != c + 10) {
      Drop(1);
      return;
    }
    const bool hasZ = Fill(3) && window_[2].Code == c + 20;
    const std::string_view x = CsvParser::TrimWhitespaces(window_[0].Value);
    const std::string_view y = CsvParser::TrimWhitespaces(window_[1].Value);
    const std::string_view z = hasZ ? CsvParser::TrimWhitespaces(window_[2].Value) : std::string_view();
    const std::size_t xOffset = Offset(0);
    Drop(hasZ ? 3 : 2);
    const std::optional<double> xValue = support::StrictDouble::Parse(x);
    const std::optional<double> yValue = support::StrictDouble::Parse(y);
    if (!xValue || !yValue) return;
    const std::uint64_t hash = RewriteKeyIndex::Hash(x, y, z);
    std::optional<std::int32_t> key = keys_.Find(hash, [&](std::int32_t point) {
      const std::size_t firstX = firstX_[static_cast<std::size_t>(point)];
      if (ValueAt(firstX) != x) return false;
      const DxfRewriteFollowing first = DxfRewriteFollowingOf(text_, firstX);
      return ValueAt(first.Y) == y && (first.Z == DxfPassthrough::kNoLine ? std::string_view() : ValueAt(first.Z)) == z;
    });
    if (!key) {
      key = static_cast<std::int32_t>(plan_.Points.size());
      plan_.Points.push_back({*xValue, *yValue, hasZ ? support::StrictDouble::Parse(z) : std::nullopt});
      firstX_.push_back(xOffset);
      keys_.Add(hash);
    }
    plan_.Encoded.Add(xOffset, *key);
  }

  std::size_t Offset(std::size_t held) const {
    return static_cast<std::size_t>(window_[held].Value.data() - text_.data());
  }
  // The trimmed value of the line at that offset, as the key of a position.
  std::string_view ValueAt(std::size_t offset) const {
    return CsvParser::TrimWhitespaces(DxfRewriteLineAt(text_, offset));
  }

  std::string_view text_;
  DxfFormat::PairCursor cursor_;
  std::array<DxfFormat::Pair, 3> window_{};  // the groups read and not yet walked past
  std::size_t held_ = 0;
  DxfPassthrough::Plan plan_;
  RewriteKeyIndex keys_;
  std::vector<std::size_t> firstX_;  // by point: the x value line of the job that made it
};

}  // namespace

std::optional<std::int32_t> DxfPassthrough::ParseInt(std::string_view text) {
  text = CsvParser::TrimWhitespaces(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 2147483647) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -value : value);
}

DxfPassthrough::Plan DxfPassthrough::MakePlan(support::BytesView bytes) {
  Plan plan = DxfRewritePlanner(bytes).Run();
  // The planner's index is gone: its pages are not to stay under the output.
  support::ReturnFreedMemory();
  return plan;
}

std::string DxfPassthrough::Plan::Text(std::size_t line) const {
  const std::string_view all = support::AsChars(Input);
  if (line >= all.size()) return {};
  const std::string_view raw = DxfRewriteLineAt(all, line);
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) support::AppendUtf8(text, support::NextCodePoint(raw, i));
  return text;
}

namespace {

// Appends the value line with its number replaced (its line end not included).
void DxfRewritePut(support::Bytes& out, std::string_view line, double value) {
  std::size_t spaces = 0;
  while (spaces < line.size() && line[spaces] == ' ') ++spaces;
  out.insert(out.end(), spaces, static_cast<std::uint8_t>(' '));
  char buffer[kNumberLikeCapacity];
  const std::string_view number = WriteNumberLike(buffer, CsvParser::TrimWhitespaces(line), value);
  out.insert(out.end(), number.begin(), number.end());
}

}  // namespace

std::string DxfPassthrough::Put(std::string_view line, double value) {
  const bool cr = line.ends_with('\r');
  if (cr) line.remove_suffix(1);
  support::Bytes out;
  DxfRewritePut(out, line, value);
  std::string text(out.begin(), out.end());
  if (cr) text += '\r';
  return text;
}

namespace {

// The new bytes of the plan's input, the converted position of point k being
// entry(k): none where it was not converted.
template <class Entry>
DxfPassthrough::ApplyResult DxfRewriteApply(const DxfPassthrough::Plan& plan, const Entry& entry) {
  using Position = DxfPassthrough::Position;
  DxfPassthrough::ApplyResult result;
  const std::string_view input = support::AsChars(plan.Input);
  // A position that is not a number stays as it was: no line may read "NaN".
  const auto usable = [](const std::optional<Position>& p) {
    return p && std::isfinite(p->X) && std::isfinite(p->Y);
  };
  // Sized once: each new number line is at most its old line and the new
  // number (spaces are the old line's), so the buffer is never outgrown;
  // only the part written becomes memory.
  std::size_t bound = input.size() + 1024;
  plan.Encoded.ForEach([&](std::size_t, std::int32_t key) {
    const std::optional<Position> p = entry(key);
    if (!usable(p)) return;
    bound += NumberLikeBound(p->X) + NumberLikeBound(p->Y);
    if (p->Z && std::isfinite(*p->Z)) bound += NumberLikeBound(*p->Z);
  });
  support::ReserveLarge(result.Data, bound);
  std::size_t copied = 0;  // input bytes up to here are in the output
  const auto replace = [&](std::size_t offset, double value) {
    const std::string_view line = DxfRewriteLineAt(input, offset);
    result.Data.insert(result.Data.end(), input.begin() + static_cast<std::ptrdiff_t>(copied),
                       input.begin() + static_cast<std::ptrdiff_t>(offset));
    DxfRewritePut(result.Data, line, value);
    copied = offset + line.size();
  };
  plan.Encoded.ForEach([&](std::size_t x, std::int32_t key) {
    const std::optional<Position> p = entry(key);
    const DxfRewriteFollowing lines = usable(p) ? DxfRewriteFollowingOf(input, x) : DxfRewriteFollowing{};
    if (lines.Y == DxfPassthrough::kNoLine) {
      ++result.Failed;
      return;
    }
    replace(x, p->X);
    replace(lines.Y, p->Y);
    if (lines.Z != DxfPassthrough::kNoLine && p->Z && std::isfinite(*p->Z)) replace(lines.Z, *p->Z);
    ++result.Rewritten;
  });
  result.Data.insert(result.Data.end(), input.begin() + static_cast<std::ptrdiff_t>(copied), input.end());
  return result;
}

}  // namespace

DxfPassthrough::ApplyResult DxfPassthrough::Apply(const Plan& plan,
                                                  const std::vector<std::optional<Position>>& points) {
  return DxfRewriteApply(plan, [&points](std::int32_t key) {
    const auto k = static_cast<std::size_t>(key);
    return k < points.size() ? points[k] : std::nullopt;
  });
}

std::vector<DxfPassthrough::Job> DxfPassthrough::Plan::Jobs() const {
  std::vector<Job> jobs;
  jobs.reserve(Encoded.size());
  const std::string_view text = support::AsChars(Input);
  Encoded.ForEach([&](std::size_t x, std::int32_t key) {
    const DxfRewriteFollowing lines = DxfRewriteFollowingOf(text, x);
    jobs.push_back({x, lines.Y, lines.Z, key});
  });
  return jobs;
}

InPlaceRewrite::Rewriter DxfPassthrough::AsRewriter(MakePlanStep makePlan, ApplyStep apply) {
  InPlaceRewrite::Rewriter rewriter;
  rewriter.Unit = " か所";
  rewriter.NoPlanNote = "DXF に座標系の宣言（GEODATA）があるため、直接書き換えはせず作り直します";
  rewriter.NoPointNote = "DXF に書き換えられる座標が見つからないため、直接書き換えはせず作り直します";
  rewriter.MakePlan = [makePlan = std::move(makePlan)](
                          support::BytesView bytes,
                          const RewriteTarget& target) -> std::optional<RewritePlan> {
    Plan plan = makePlan(bytes);
    if (plan.HasGeodata) return std::nullopt;
    // The drawing's x is north only when it was read that way.
    const bool xNorth = target.DxfXAxisNorth;
    if (!xNorth) {
      for (Position& p : plan.Points) std::swap(p.X, p.Y);
    }
    RewritePlan generic;
    // Apply needs only the jobs: the points move rather than stay twice.
    generic.Points = std::move(plan.Points);
    generic.Summary = "DXF → DXF: 元のファイルの座標の値だけを書き換えます（" +
                      std::to_string(generic.Points.size()) + " 点・" + std::to_string(plan.JobCount) +
                      " か所）";
    generic.Kept = "レイヤ・ブロック・属性・文字・色・線種・文字コードは元のまま";
    if (!plan.Untouched.empty()) {
      // The map keeps the names in ordinal order.
      std::string entries;
      for (const auto& [name, count] : plan.Untouched) {
        if (!entries.empty()) entries += ", ";
        entries += name + " " + std::to_string(count);
      }
      generic.Warnings.push_back(
          "⚠️ 座標を書き換えていない要素（元の位置のまま）: " + entries);
    }
    generic.Detail = DxfDetail{std::move(plan), xNorth};
    return generic;
  };
  rewriter.Apply = [apply = std::move(apply)](const RewritePlan& plan,
                                              const std::vector<ConvertedPlanePoint>& converted) {
    const auto& detail = std::any_cast<const DxfDetail&>(plan.Detail);
    const auto position = [&detail](const ConvertedPlanePoint& c) {
      return detail.XNorth ? Position{c.X, c.Y, c.Height} : Position{c.Y, c.X, c.Height};
    };
    if (!apply) {
      return DxfRewriteApply(detail.Plan, [&](std::int32_t key) -> std::optional<Position> {
        const auto k = static_cast<std::size_t>(key);
        if (k >= converted.size() || !converted[k].Converted) return std::nullopt;
        return position(converted[k]);
      });
    }
    std::vector<std::optional<Position>> positions;
    positions.reserve(converted.size());
    for (const ConvertedPlanePoint& c : converted) {
      if (!c.Converted) {
        positions.emplace_back(std::nullopt);
      } else {
        positions.emplace_back(position(c));
      }
    }
    return apply(detail.Plan, positions);
  };
  return rewriter;
}

}  // namespace formats
