#include "formats/SimaPassthrough.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "formats/CsvParser.h"
#include "formats/RewriteText.h"
#include "formats/SimaFormat.h"
#include "support/HugePages.h"
#include "support/StrictDouble.h"
#include "support/Text.h"

namespace formats {
namespace {

constexpr std::size_t kSimaRewriteX = 3;  // field index of X; Y and Z follow

// Appends the number field rewritten: its blanks around, the new number.
void SimaRewriteField(support::Bytes& out, std::string_view field, double value) {
  std::size_t leading = 0;
  while (leading < field.size() && field[leading] == ' ') ++leading;
  std::size_t trailing = 0;
  while (trailing < field.size() - leading && field[field.size() - 1 - trailing] == ' ') ++trailing;
  out.insert(out.end(), leading, static_cast<std::uint8_t>(' '));
  char buffer[kNumberLikeCapacity];
  const std::string_view number = WriteNumberLike(buffer, CsvParser::TrimWhitespaces(field), value);
  out.insert(out.end(), number.begin(), number.end());
  out.insert(out.end(), trailing, static_cast<std::uint8_t>(' '));
}

// The line that starts at offset, without its line end.
std::string_view SimaRewriteLineAt(std::string_view text, std::size_t offset) {
  return text.substr(offset, support::LineAt(text, offset).End - offset);
}

// The trimmed X, Y and Z texts of a point record's fields (Z empty without
// its field).
struct SimaRewriteKey {
  std::string_view X, Y, Z;
  bool operator==(const SimaRewriteKey&) const = default;
};
SimaRewriteKey SimaRewriteKeyOf(const std::vector<std::string_view>& trimmed) {
  return {trimmed[kSimaRewriteX], trimmed[kSimaRewriteX + 1],
          trimmed.size() > kSimaRewriteX + 2 ? trimmed[kSimaRewriteX + 2] : std::string_view()};
}

}  // namespace

void SimaPassthrough::Split(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  for (std::size_t pos = 0; pos < text.size();) {
    const support::TextLine line = support::LineAt(text, pos);
    lines.push_back(text.substr(pos, line.End - pos));
    pos = line.Next;
  }
}

void SimaPassthrough::Fields(std::string_view line, std::vector<std::string_view>& fields) {
  // The reader's trimmed fields, widened to their commas: trimming never
  // removes a comma.
  SimaFormat::SplitFields(line, fields);
  std::size_t start = 0;
  for (std::string_view& field : fields) {
    const std::size_t trimmedEnd = static_cast<std::size_t>(field.data() - line.data()) + field.size();
    const std::size_t comma = std::min(line.find(',', trimmedEnd), line.size());
    field = line.substr(start, comma - start);
    start = comma + 1;
  }
}

std::string SimaPassthrough::FormatLike(std::string_view field, double value) {
  support::Bytes out;
  SimaRewriteField(out, field, value);
  return std::string(out.begin(), out.end());
}

namespace {

// The plan's points and jobs: one line at a time, by the rule of Split,
// without holding them all.
void SimaRewritePlanLines(SimaPassthrough::Plan& plan) {
  const std::string_view text = support::AsChars(plan.Input);
  std::vector<std::string_view> fields, other;
  RewriteKeyIndex keys;
  std::vector<std::size_t> firstLines;  // by point: where the record that made it starts
  plan.Encoded.Reserve(text.size());
  ReserveRewriteEntries(plan.Points, text.size());
  ReserveRewriteEntries(firstLines, text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const support::TextLine end = support::LineAt(text, pos);
    const std::string_view line = text.substr(pos, end.End - pos);
    pos = end.Next;
    SimaFormat::SplitFields(line, fields);
    if (fields.size() < 5 || SimaFormat::KindOf(fields[0]) != SimaRecordKind::Point) continue;
    ++plan.RecordCount;
    const SimaRewriteKey key = SimaRewriteKeyOf(fields);
    const std::optional<double> x = support::StrictDouble::Parse(key.X);
    const std::optional<double> y = support::StrictDouble::Parse(key.Y);
    if (!x || !y) continue;
    const std::uint64_t hash = RewriteKeyIndex::Hash(key.X, key.Y, key.Z);
    std::optional<std::int32_t> point = keys.Find(hash, [&](std::int32_t p) {
      SimaFormat::SplitFields(SimaRewriteLineAt(text, firstLines[static_cast<std::size_t>(p)]), other);
      return SimaRewriteKeyOf(other) == key;
    });
    const auto start = static_cast<std::size_t>(line.data() - text.data());
    if (!point) {
      point = static_cast<std::int32_t>(plan.Points.size());
      plan.Points.push_back({*x, *y, support::StrictDouble::Parse(key.Z)});
      firstLines.push_back(start);
      keys.Add(hash);
    }
    plan.Encoded.Add(start, *point);
  }
}

}  // namespace

SimaPassthrough::Plan SimaPassthrough::MakePlan(support::BytesView bytes) {
  Plan plan;
  plan.Input = bytes;
  SimaRewritePlanLines(plan);
  // The index is gone: its pages are not to stay under the output.
  support::ReturnFreedMemory();
  return plan;
}

std::vector<SimaPassthrough::Job> SimaPassthrough::Plan::Jobs() const {
  std::vector<Job> jobs;
  jobs.reserve(Encoded.size());
  const std::string_view text = support::AsChars(Input);
  Encoded.ForEach([&](std::size_t start, std::int32_t point) {
    jobs.push_back({start, SimaRewriteLineAt(text, start).size(), point});
  });
  return jobs;
}

SimaPassthrough::ApplyResult SimaPassthrough::Apply(const Plan& plan, const std::vector<ConvertedPoint>& points) {
  ApplyResult result;
  const std::string_view input = support::AsChars(plan.Input);
  // A point that is not a number stays as it was: no field may read "NaN".
  const auto usable = [&points](std::int32_t point) -> const ConvertedPoint* {
    const auto index = static_cast<std::size_t>(point);
    if (index >= points.size()) return nullptr;
    const ConvertedPoint& p = points[index];
    return p.Converted && std::isfinite(p.X) && std::isfinite(p.Y) ? &p : nullptr;
  };
  // Sized once: a new field is at most its old blanks and the new number,
  // so the buffer is never outgrown; only the part written becomes memory.
  std::size_t bound = input.size() + 1024;
  plan.Encoded.ForEach([&](std::size_t, std::int32_t point) {
    if (const ConvertedPoint* p = usable(point)) {
      bound += NumberLikeBound(p->X) + NumberLikeBound(p->Y) + (p->Height ? NumberLikeBound(*p->Height) : 0);
    }
  });
  support::ReserveLarge(result.Data, bound);
  std::size_t copied = 0;  // input bytes up to here are in the output
  std::vector<std::string_view> fields;
  const auto copyTo = [&](std::size_t offset) {
    result.Data.insert(result.Data.end(), input.begin() + static_cast<std::ptrdiff_t>(copied),
                       input.begin() + static_cast<std::ptrdiff_t>(offset));
    copied = offset;
  };
  plan.Encoded.ForEach([&](std::size_t start, std::int32_t point) {
    const ConvertedPoint* p = usable(point);
    if (p == nullptr) {
      ++result.Failed;
      return;
    }
    Fields(SimaRewriteLineAt(input, start), fields);
    const auto rewrite = [&](std::size_t i, const std::optional<double> value) {
      const std::string_view field = fields[i];
      copyTo(static_cast<std::size_t>(field.data() - input.data()));
      if (value) SimaRewriteField(result.Data, field, *value);  // none: the field empties
      copied += field.size();
    };
    rewrite(kSimaRewriteX, p->X);
    rewrite(kSimaRewriteX + 1, p->Y);
    if (fields.size() > kSimaRewriteX + 2 && p->Height) {
      rewrite(kSimaRewriteX + 2, std::isfinite(*p->Height) ? p->Height : std::nullopt);
    }
    ++result.Rewritten;
  });
  copyTo(input.size());
  return result;
}

InPlaceRewrite::Rewriter SimaPassthrough::AsRewriter(MakePlanStep makePlan, ApplyStep apply) {
  InPlaceRewrite::Rewriter rewriter;
  rewriter.Unit = " 件";
  rewriter.NoPointNote = "SIMA に書き換えられる座標が見つからないため、直接書き換えはせず作り直します";
  // Every SIMA file has a plan.
  rewriter.MakePlan = [makePlan = std::move(makePlan)](
                          support::BytesView bytes,
                          const RewriteTarget&) -> std::optional<RewritePlan> {
    Plan plan = makePlan(bytes);
    RewritePlan generic;
    // Apply needs only the jobs: the points move rather than stay twice.
    generic.Points = std::move(plan.Points);
    generic.Summary = "SIMA → SIMA: 元のファイルの座標（A01 の X・Y・Z）だけを書き換えます（" +
                      std::to_string(generic.Points.size()) + " 点）";
    generic.Kept =
        "点番号・点名・区画・辺データ・文字コードは元のまま（辺長・方向角は書き換えていません）";
    generic.Detail = std::move(plan);
    return generic;
  };
  rewriter.Apply = [apply = std::move(apply)](const RewritePlan& plan,
                                              const std::vector<ConvertedPlanePoint>& converted) {
    return apply(std::any_cast<const Plan&>(plan.Detail), converted);
  };
  return rewriter;
}

}  // namespace formats
