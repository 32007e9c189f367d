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

SimaPassthrough::Plan SimaPassthrough::MakePlan(support::BytesView bytes) {
  Plan plan;
  plan.Input = bytes;
  const std::string_view text = support::AsChars(bytes);
  std::vector<std::string_view> fields, other;
  RewriteKeyIndex keys;
  std::vector<std::uint32_t> firstJobs;  // by point: the job that made it (jobs count in int32)
  ReserveRewriteEntries(plan.Jobs, bytes.size());
  ReserveRewriteEntries(plan.Points, bytes.size());
  ReserveRewriteEntries(firstJobs, bytes.size());
  // One line at a time, by the rule of Split, without holding them all.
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
      const Job& first = plan.Jobs[firstJobs[static_cast<std::size_t>(p)]];
      SimaFormat::SplitFields(text.substr(first.Start, first.Length), other);
      return SimaRewriteKeyOf(other) == key;
    });
    if (!point) {
      point = static_cast<std::int32_t>(plan.Points.size());
      plan.Points.push_back({*x, *y, support::StrictDouble::Parse(key.Z)});
      firstJobs.push_back(static_cast<std::uint32_t>(plan.Jobs.size()));
      keys.Add(hash);
    }
    plan.Jobs.push_back({static_cast<std::size_t>(line.data() - text.data()), line.size(), *point});
  }
  return plan;
}

SimaPassthrough::ApplyResult SimaPassthrough::Apply(const Plan& plan, const std::vector<ConvertedPoint>& points) {
  ApplyResult result;
  const std::string_view input = support::AsChars(plan.Input);
  support::ReserveLarge(result.Data, input.size() + 1024);
  std::size_t copied = 0;  // input bytes up to here are in the output
  std::vector<std::string_view> fields;
  const auto copyTo = [&](std::size_t offset) {
    result.Data.insert(result.Data.end(), input.begin() + static_cast<std::ptrdiff_t>(copied),
                       input.begin() + static_cast<std::ptrdiff_t>(offset));
    copied = offset;
  };
  for (const Job& job : plan.Jobs) {
    const auto index = static_cast<std::size_t>(job.Point);
    // A point that is not a number stays as it was: no field may read "NaN".
    if (index >= points.size() || !points[index].Converted || !std::isfinite(points[index].X) ||
        !std::isfinite(points[index].Y)) {
      ++result.Failed;
      continue;
    }
    const ConvertedPoint& p = points[index];
    const std::string_view line = input.substr(job.Start, job.Length);
    Fields(line, fields);
    const auto rewrite = [&](std::size_t i, const std::optional<double> value) {
      const std::string_view field = fields[i];
      copyTo(static_cast<std::size_t>(field.data() - input.data()));
      if (value) SimaRewriteField(result.Data, field, *value);  // none: the field empties
      copied += field.size();
    };
    rewrite(kSimaRewriteX, p.X);
    rewrite(kSimaRewriteX + 1, p.Y);
    if (fields.size() > kSimaRewriteX + 2 && p.Height) {
      rewrite(kSimaRewriteX + 2, std::isfinite(*p.Height) ? p.Height : std::nullopt);
    }
    ++result.Rewritten;
  }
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
