#pragma once
// Credit texts for the data derived from the parameters of the Geospatial
// Information Authority of Japan, with the usage approvals under the Survey
// Act. The two approval texts are build-time settings; a build without both
// of them is an unapproved build for in-house tests only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// One approval row: what the approval covers, and its citation.
struct GsiApprovalRow {
  std::string Label;
  std::string Text;
  friend bool operator==(const GsiApprovalRow&, const GsiApprovalRow&) = default;
};

// One named text entry of the program's build metadata.
using BuildMetadataEntry = std::pair<std::string, std::string>;

class GsiAttribution {
 public:
  static constexpr std::string_view kApprovalPrefix = "測量法に基づく国土地理院長承認（使用）";
  static constexpr std::string_view kGeoidKey = "GsiApprovalGeoid";
  static constexpr std::string_view kSemiDynaKey = "GsiApprovalSemiDyna";
  // The credits of the earthquake corrections and of the two geoid models.
  static constexpr std::string_view kQuakeCredit = "出典: 国土地理院の地震時地殻変動補正パラメータ（PatchJGD）を加工して作成";
  static constexpr std::string_view kGeoidCredit =
      "出典: 国土地理院のジオイド・モデル（日本のジオイド2011・ジオイド2024日本とその周辺）を加工して作成";

  // The value of the first build-metadata entry named exactly `key`, with
  // surrounding white space (U+3000 included) removed; none when there is no
  // such entry or the value is blank.
  static std::optional<std::string> Meta(std::string_view key);

  // Both approval values present.
  static bool IsApproved();
  static bool IsUnapprovedFullBuild();

  // Empty when not approved; one row with the combined label when the two
  // values are equal; otherwise the geoid row, then the semi-dynamic row.
  static std::vector<GsiApprovalRow> Approvals();

  static std::string ShortCredit();
  // None when not approved.
  static std::optional<std::string> ApprovalCitation();
  // The text, "。" and the citation; the text unchanged without a citation.
  static std::string WithApproval(std::string_view text);

  static std::string DetailHeader();
  // Empty in an approved build.
  static std::string UnapprovedNotice();
  // Always empty: the information screen hides its line then.
  static std::string NotIncludedNotice();
};

class GsiAttributionGeneral {
 public:
  // The three fixed credit lines (TKY2JGD, PatchJGD, POS2JGD).
  static const std::vector<std::string>& Lines();
};

// The build metadata compiled into this build (generated from the CMake
// cache variables GSI_APPROVAL_GEOID and GSI_APPROVAL_SEMIDYNA).
std::vector<BuildMetadataEntry> BuiltInBuildMetadata();

namespace testing {
// Makes Meta read these entries instead of the built-in ones; none restores
// the built-in entries. Safe while other threads read credits.
void SetBuildMetadataForTests(std::optional<std::vector<BuildMetadataEntry>> entries);
}  // namespace testing

}  // namespace engine
