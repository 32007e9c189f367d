#pragma once
// DXF to DXF without rebuilding the drawing: only the coordinate values of
// its entities and header extents are rewritten, each in the number style of
// its own line; every other byte (layers, blocks, objects, entities of other
// types, line ends, a byte-order mark) stays. Registered as the in-place
// rewriter of DXF.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/InPlaceRewrite.h"
#include "formats/RewriteText.h"
#include "support/Bytes.h"

namespace formats {

struct DxfPassthrough {
  // A position in the drawing's own axes.
  using Position = PlanePoint;
  static constexpr std::size_t kNoLine = std::numeric_limits<std::size_t>::max();
  // One coordinate place: where the value lines of its x, y and z (kNoLine
  // without one) start in the input, and the index of its position.
  struct Job {
    std::size_t X = 0;
    std::size_t Y = 0;
    std::size_t Z = kNoLine;
    std::int32_t Key = 0;
    bool operator==(const Job&) const = default;
  };
  struct Plan {
    support::BytesView Input;  // the planned bytes: they outlive the plan
    // The jobs, in file order, by the start of their x value line: the y and
    // z groups are found again after it, as the planner found them.
    RewriteJobs Encoded;
    std::vector<Position> Points;                   // distinct by their texts, first seen first
    std::int32_t JobCount = 0;                      // places rewritten
    bool HasGeodata = false;                        // the file holds a GEODATA object
    std::map<std::string, std::int32_t> Untouched;  // entity name -> entities not rewritten

    // The text of the line starting at that offset of the input, without its
    // line end; bytes that are not UTF-8 become U+FFFD.
    std::string Text(std::size_t line) const;
    // The jobs with their y and z lines, for a look at a plan (Apply walks
    // the encoded jobs without making this list).
    std::vector<Job> Jobs() const;
  };
  using ApplyResult = RewriteResult;

  // A group code: the text without surrounding blanks, an optional sign and
  // 1 to 18 ASCII digits, at most 2147483647 in magnitude. The plan itself
  // pairs lines as the DXF reader does (DxfFormat::PairCursor), so that the
  // rewrite sees exactly the groups the reader read; the two rules differ
  // only for code lines of 10 or more digits, which no DXF writes.
  static std::optional<std::int32_t> ParseInt(std::string_view text);
  // Never fails: lines that are not codes are skipped one at a time and
  // coordinates that do not parse make no job. Lines end at LF, CR LF or a
  // lone CR.
  static Plan MakePlan(support::BytesView bytes);
  // One entry per plan point, none where the point was not converted; the
  // counts are of jobs.
  static ApplyResult Apply(const Plan& plan, const std::vector<std::optional<Position>>& points);
  // A value line (a final CR kept) with its number replaced by value: the
  // line's leading spaces, then the number in the old number's style.
  static std::string Put(std::string_view line, double value);

  // The rewriter over the two steps given; the one registered for DXF runs
  // MakePlan and Apply above (without an apply step, Apply reads the
  // converted points as they are, with no list of positions made from
  // them). A drawing with a GEODATA object has no plan: the writer rebuilds
  // it with its declared reference.
  using MakePlanStep = std::function<Plan(support::BytesView bytes)>;
  using ApplyStep = std::function<ApplyResult(const Plan& plan,
                                              const std::vector<std::optional<Position>>& points)>;
  static InPlaceRewrite::Rewriter AsRewriter(MakePlanStep makePlan = &MakePlan, ApplyStep apply = {});
};

}  // namespace formats
