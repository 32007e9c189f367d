/*
 * Builds the credit and approval texts from two build-metadata values, one for the geoid and one
 * for the semi-dynamic parameters. Values reads both through Meta and yields a result only when
 * neither is missing or blank, so a single absent value makes the whole build count as unapproved.
 * The row, credit and citation texts branch on that result and then on whether the two values are
 * equal, in which case the approval is shown once. Tests can swap the entries through one atomic
 * pointer that Meta consults on every call.
 */
#include "engine/GsiAttribution.h"

#include <atomic>
#include <memory>

#include "support/Text.h"

namespace engine {
namespace {

constexpr std::string_view kCombinedLabel =
    "日本のジオイド2011（GSIGEO2011）／日本のジオイド2024（JPGEO2024、基準面補正Hrefconv2024含む）"
    "／"
    "セミ・ダイナミック補正パラメータ（SemiDyna）";
constexpr std::string_view kGeoidLabel =
    "日本のジオイド2011（GSIGEO2011）／日本のジオイド2024（JPGEO2024、基準面補正Hrefconv2024含む）";
constexpr std::string_view kSemiDynaLabel = "セミ・ダイナミック補正パラメータ（SemiDyna）";
constexpr std::string_view kCreditHead = "出典: 国土地理院";

using Entries = std::vector<BuildMetadataEntry>;

// The entries tests put in place of the built-in ones; null: built-in.
std::atomic<std::shared_ptr<const Entries>>& TestEntries() {
  static std::atomic<std::shared_ptr<const Entries>> entries;
  return entries;
}

// The returned pointer shares ownership, so a caller's loop over the entries stays valid when a
// test swaps them meanwhile.
std::shared_ptr<const Entries> CurrentEntries() {
  if (auto replaced = TestEntries().load()) return replaced;
  static const auto builtIn = std::make_shared<const Entries>(BuiltInBuildMetadata());
  return builtIn;
}

struct ApprovalValues {
  std::string Geoid;
  std::string SemiDyna;
};

// Both values, read once per question so one answer never mixes two sets of
// entries.
std::optional<ApprovalValues> Values() {
  auto geoid = GsiAttribution::Meta(GsiAttribution::kGeoidKey);
  auto semiDyna = GsiAttribution::Meta(GsiAttribution::kSemiDynaKey);
  if (!geoid || !semiDyna) return std::nullopt;
  return ApprovalValues{std::move(*geoid), std::move(*semiDyna)};
}

std::string Approval(std::string_view value) {
  return std::string(GsiAttribution::kApprovalPrefix) + std::string(value);
}

}  // namespace

std::optional<std::string> GsiAttribution::Meta(std::string_view key) {
  const auto entries = CurrentEntries();
  for (const auto& [name, value] : *entries) {
    if (name != key) continue;
    const std::string_view trimmed = support::TrimWhiteSpace(value);
    // The first entry with the name decides: when it is blank, a later one with the same name is
    // not looked at.
    if (trimmed.empty()) return std::nullopt;
    // The trimmed view points into the entry, so the text is copied before the hold on the entries
    // ends.
    return std::string(trimmed);
  }
  return std::nullopt;
}

bool GsiAttribution::IsApproved() { return Values().has_value(); }

bool GsiAttribution::IsUnapprovedFullBuild() { return !IsApproved(); }

std::vector<GsiApprovalRow> GsiAttribution::Approvals() {
  const auto values = Values();
  if (!values) return {};
  // Both values arrive trimmed, so two that differ only in surrounding white space still share one
  // row.
  if (values->Geoid == values->SemiDyna)
    return {{std::string(kCombinedLabel), Approval(values->Geoid)}};
  return {{std::string(kGeoidLabel), Approval(values->Geoid)},
          {std::string(kSemiDynaLabel), Approval(values->SemiDyna)}};
}

std::string GsiAttribution::ShortCredit() {
  const auto values = Values();
  if (!values) return std::string(kCreditHead) + "（使用承認 申請中・社内試験用・配布不可）";
  std::string text = std::string(kCreditHead) + "／" + Approval(values->Geoid);
  // Only the first value carries the prefix here: values A and B give the prefix, then A・B.
  if (values->Geoid != values->SemiDyna) text += "・" + values->SemiDyna;
  return text;
}

std::optional<std::string> GsiAttribution::ApprovalCitation() {
  const auto values = Values();
  if (!values) return std::nullopt;
  if (values->Geoid == values->SemiDyna) return Approval(values->Geoid);
  // Unlike in ShortCredit, the prefix is repeated for the second value, so each half can be read
  // as a full citation.
  return Approval(values->Geoid) + "・" + Approval(values->SemiDyna);
}

std::string GsiAttribution::WithApproval(std::string_view text) {
  const auto citation = ApprovalCitation();
  if (!citation) return std::string(text);
  return std::string(text) + "。" + *citation;
}

std::string GsiAttribution::DetailHeader() {
  return "本ソフトウェアは、国土地理院の測量成果及び公開パラメータファイルをデータベース化し、再計"
         "算して使用しています（加工）。";
}

std::string GsiAttribution::UnapprovedNotice() {
  if (IsApproved()) return {};
  return "このビルドは国土地理院の使用承認を申請中のデータ（ジオイド・セミ・ダイナミック補正）を含"
         "む社内試験用です。配布できません。";
}

std::string GsiAttribution::NotIncludedNotice() { return {}; }

const std::vector<std::string>& GsiAttributionGeneral::Lines() {
  static const std::vector<std::string> lines = {
      "東京測地系→世界測地系変換パラメータ（TKY2JGD）",
      "地震時地殻変動補正パラメータ（PatchJGD）",
      "定常時地殻変動補正パラメータ（POS2JGD）※POS2JGD計算サイト利用規約に従う",
  };
  return lines;
}

namespace testing {

void SetBuildMetadataForTests(std::optional<std::vector<BuildMetadataEntry>> entries) {
  if (entries) {
    // An empty list is stored as a list, not as null: Meta then finds nothing and the build counts
    // as unapproved.
    TestEntries().store(std::make_shared<const Entries>(std::move(*entries)));
  } else {
    TestEntries().store(nullptr);
  }
}

}  // namespace testing

}  // namespace engine
