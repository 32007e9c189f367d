#pragma once
// SIMA to SIMA without rebuilding the file: only the X, Y and Z numbers of
// the point records are rewritten, every other byte stays (names in any
// encoding, other records, each line's own line end). Registered as the
// in-place rewriter of SIMA.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/InPlaceRewrite.h"
#include "formats/RewriteText.h"
#include "support/Bytes.h"

namespace formats {

struct SimaPassthrough {
  // X north, Y east, as SIMA records them.
  using PlanePoint = formats::PlanePoint;
  // One point record to rewrite: where its line starts in the input, its
  // length without the line end, and the index of its point.
  struct Job {
    std::size_t Start = 0;
    std::size_t Length = 0;
    std::int32_t Point = 0;
    bool operator==(const Job&) const = default;
  };
  struct Plan {
    support::BytesView Input;        // the planned bytes: they outlive the plan
    std::vector<PlanePoint> Points;  // distinct by their texts, first seen first
    RewriteJobs Encoded;             // the jobs in line order, by the start of their line
    std::int32_t RecordCount = 0;    // point records found

    // The jobs with their line lengths, for a look at a plan (Apply walks
    // the encoded jobs without making this list).
    std::vector<Job> Jobs() const;
  };
  // One converted point per plan point, in the same order.
  using ConvertedPoint = ConvertedPlanePoint;
  using ApplyResult = RewriteResult;

  // Never fails: lines that are no point record, records with fewer than 5
  // fields and records whose X or Y is no number stay as they are.
  static Plan MakePlan(support::BytesView bytes);
  // The counts are of records.
  static ApplyResult Apply(const Plan& plan, const std::vector<ConvertedPoint>& points);

  // The number field (blanks around it kept) with value in the style of its
  // old number.
  static std::string FormatLike(std::string_view field, double value);
  // The lines of the text, without their line ends: a line ends at LF, CR LF
  // or a lone CR; nothing after the last line end is no line.
  static void Split(std::string_view text, std::vector<std::string_view>& lines);
  // The fields of a line as written, blanks included; at least one.
  static void Fields(std::string_view line, std::vector<std::string_view>& fields);

  // The rewriter over the two steps given; the one registered for SIMA runs
  // MakePlan and Apply above.
  using MakePlanStep = std::function<Plan(support::BytesView bytes)>;
  using ApplyStep =
      std::function<ApplyResult(const Plan& plan, const std::vector<ConvertedPoint>& points)>;
  static InPlaceRewrite::Rewriter AsRewriter(MakePlanStep makePlan = &MakePlan,
                                             ApplyStep apply = &Apply);
};

}  // namespace formats
