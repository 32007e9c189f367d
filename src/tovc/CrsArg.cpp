/*
 * Turns the text of a coordinate reference into a datum and a zone, and refuses unreadable text
 * with a UsageException. Parse takes the "@" version off through SplitPos2Jgd and hands the
 * remaining text to ParseCore, which resolves an EPSG code or a datum with its division and passes
 * the result through Check. The returned reference does not carry the version, so Pos2JgdSelection
 * has to be given the raw texts to gather it, together with "--pos2jgd". ApplyToDraft copies a
 * parsed reference into a draft, and the paging readers at the end use the strict digit parser.
 */
#include "tovc/CrsArg.h"

#include <algorithm>
#include <cstdint>

#include "engine/Pos2JgdCatalog.h"
#include "geodata/CrsWkt.h"
#include "geodata/Datum.h"
#include "geodata/Zone.h"
#include "support/InvariantInt.h"
#include "support/Text.h"
#include "tovc/TovcArgs.h"
#include "tovc/UsageException.h"

namespace tovc {
namespace {

using support::TrimWhiteSpace;

// Used for the refusal message alone. The names accepted are decided by
// DatumExtensions::FromRawValue, so this list has to be kept in step by hand.
constexpr std::string_view kDatumNames =
    "wgs84・jgd2024・jgd2024b・jgd2024c・jgd2024d・jgd2024bc・jgd2024bd・jgd2011・jgd2000・tokyo";
constexpr std::string_view kExamples =
    "jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・epsg:6677";

// A plain range test, so the answer does not depend on the locale and the bytes of a multibyte
// character are never digits.
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool AllAsciiDigits(std::string_view text) {
  // all_of is true for an empty range, so the emptiness test is what keeps "" from counting as a
  // number.
  return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

// Digits only (no sign, no blanks) within a 32-bit signed integer.
std::optional<std::int32_t> ParseDigits(std::string_view text) {
  if (!AllAsciiDigits(text)) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    // Testing after each digit keeps value far below the 64-bit limit however long the text is.
    // Leading zeros are harmless: "007" gives 7, while "2147483648" is refused at its last digit.
    if (value > std::int64_t{2147483647}) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// The version pattern, ignoring case: an optional "pos2jgd" with a blank or
// "_", six digits, an optional "_ITRF2020". Gives the six digits.
std::optional<std::string> MatchVersionPattern(std::string_view text) {
  // rest is a view into this string, so it must stay alive and unchanged until the digits have
  // been copied out.
  const std::string lower = support::ToLowerInvariant(text);
  std::string_view rest = lower;
  // The size test guards rest[7]. Without a separator, as in "pos2jgd202607", the prefix stays on
  // and the digit test below refuses the text.
  if (rest.starts_with("pos2jgd") && rest.size() > 7 && (rest[7] == ' ' || rest[7] == '_')) {
    rest.remove_prefix(8);
  }
  if (rest.size() < 6 || !AllAsciiDigits(rest.substr(0, 6))) return std::nullopt;
  const std::string digits(rest.substr(0, 6));
  rest.remove_prefix(6);
  // The tail must be absent or the whole suffix: "2026071" leaves "1" here and is refused.
  if (!rest.empty() && rest != "_itrf2020") return std::nullopt;
  return digits;
}

// The division forms in the order they are tried.
std::optional<geodata::Zone> ParseDivision(std::string_view division) {
  // The comparisons are exact, so the text must already be in lower case, which ParseCore sees to.
  if (division == "geographic" || division == "geo") return geodata::Zone::Geographic;
  if (division == "jp:auto" || division == "jpauto") return geodata::Zone::JpAuto;
  if (division == "utm:auto" || division == "utmauto") return geodata::Zone::UtmAuto;
  if (auto zone = geodata::Zone::FromStorageString(division)) return zone;
  // "jp9", "utm54": the number run together with its kind reads like the
  // number of the storage text, by the same integer rule and zone ranges.
  if (division.starts_with("jp")) {
    auto zone = geodata::Zone::FromStorageString("jp:" + std::string(division.substr(2)));
    // The kind is compared as well, so a text beginning with "jp" cannot come back as another kind
    // of zone. "jp9" is looked up as "jp:9".
    if (zone && zone->Kind == geodata::ZoneKind::Jp) return zone;
  } else if (division.starts_with("utm")) {
    auto zone = geodata::Zone::FromStorageString("utm:" + std::string(division.substr(3)));
    if (zone && zone->Kind == geodata::ZoneKind::Utm) return zone;
  }
  return std::nullopt;
}

}  // namespace

std::string CrsArg::Id(const geodata::CoordRef& ref) {
  return std::string(geodata::DatumExtensions::RawValue(ref.Datum)) + ":" +
         ref.Zone.StorageString();
}

std::string CrsArg::CheckPos2Jgd(std::string_view version, std::string_view messageText) {
  const std::string_view trimmed = TrimWhiteSpace(version);
  if (support::OrdinalIgnoreCaseEquals(trimmed, "auto")) return "auto";
  if (const auto digits = MatchVersionPattern(trimmed)) {
    // Returns the catalogue's id and not the typed text, so "202607" and "pos2jgd_202607" compare
    // equal in Pos2JgdSelection. A well-formed version that the catalogue lacks falls through to
    // the same refusal as an unreadable one.
    if (const auto found = engine::Pos2JgdCatalog::Find(*digits)) return found->Id;
  }
  throw UsageException("pos2jgd の版が読めないか、同梱されていません: " + std::string(messageText) +
                       "（同梱: " + engine::Pos2JgdCatalog::IdList() + "・auto）");
}

CrsArg::SplitResult CrsArg::SplitPos2Jgd(std::string_view text) {
  const std::size_t at = text.find('@');
  // The text goes back untrimmed, since ParseCore trims it anyway.
  if (at == std::string_view::npos) return {std::string(text), std::nullopt};
  const std::string trimmed(TrimWhiteSpace(text));
  if (text.find('@', at + 1) != std::string_view::npos) {
    throw UsageException("@ は 1 つだけ書けます: " + trimmed);
  }
  const std::string_view after = text.substr(at + 1);
  const std::size_t colon = after.find(':');
  const std::string_view version = TrimWhiteSpace(after.substr(0, colon));
  // The division keeps its leading colon so that it can be appended to the datum as it is:
  // "jgd2024d@202607:jp:9" gives version "202607" and division ":jp:9". The case without a colon
  // is handled apart because substr(npos) would throw std::out_of_range.
  const std::string_view division =
      colon == std::string_view::npos ? std::string_view{} : after.substr(colon);
  // Stricter than CheckPos2Jgd: the long form "pos2jgd_202607_ITRF2020" can be read after
  // "--pos2jgd" but is refused after "@".
  const bool sixDigits = version.size() == 6 && AllAsciiDigits(version);
  if (!sixDigits && !support::OrdinalIgnoreCaseEquals(version, "auto")) {
    throw UsageException(
        "@ の後ろは pos2jgd の版（6 桁の数字か auto）を書いてください: " + trimmed +
        "（例 jgd2024d@202607・jgd2024d@202607:jp:9・jgd2024d:jp:9@202607）");
  }
  const std::string_view before = text.substr(0, at);
  // A division may stand before or after the version. With both present, joining them would give a
  // text such as "jgd2024d:jp:9:jp:9".
  if (before.find(':') != std::string_view::npos && !division.empty()) {
    throw UsageException("系が 2 か所に書かれています: " + trimmed +
                         "（jgd2024d@202607:jp:9 か jgd2024d:jp:9@202607 のどちらか）");
  }
  SplitResult result{std::string(before) + std::string(division), std::nullopt};
  result.Version = CheckPos2Jgd(version, trimmed);
  return result;
}

void CrsArg::Check(const geodata::CoordRef& ref, std::string_view text) {
  if (!ref.IsValidCombination()) {
    throw UsageException("この組み合わせは使えません: " + std::string(text) +
                         "（東京測地系の UTM はありません）");
  }
}

geodata::CoordRef CrsArg::ParseCore(std::string_view text) {
  const std::string_view trimmed = TrimWhiteSpace(text);
  std::string lower = support::ToLowerInvariant(trimmed);
  if (lower.empty()) throw UsageException("座標系が空です");

  // Tested before "|" is turned into ":", so "epsg|6677" is not taken as an EPSG code but goes on
  // to be read as a datum and division.
  if (lower.starts_with("epsg:")) {
    std::optional<geodata::CoordRef> ref;
    // A number that cannot be parsed and a code without a matching reference both leave ref empty
    // and share one refusal.
    if (const auto code = support::ParseInvariantInt32(std::string_view(lower).substr(5))) {
      ref = geodata::CrsWkt::CoordRefFromEpsg(*code);
    }
    if (!ref) {
      throw UsageException("この EPSG 番号には対応していません: " + std::string(text) +
                           "（tovc list crs で一覧）");
    }
    Check(*ref, trimmed);
    return *ref;
  }

  // "|" is accepted as a separator too: "jgd2011|jp|9" becomes "jgd2011:jp:9". This must come
  // before the views below are taken from lower.
  std::replace(lower.begin(), lower.end(), '|', ':');
  const std::size_t colon = lower.find(':');
  // Only the first colon separates, so "tokyo:jp:auto" gives "tokyo" and "jp:auto". A datum
  // without a colon is taken as geographic.
  const std::string_view datumText = std::string_view(lower).substr(0, colon);
  const std::string_view divisionText = colon == std::string::npos
                                            ? std::string_view("geographic")
                                            : std::string_view(lower).substr(colon + 1);

  const auto datum = geodata::DatumExtensions::FromRawValue(datumText);
  if (!datum) {
    throw UsageException("測地系が読めません: " + std::string(datumText) + "（" +
                         std::string(kDatumNames) + "）");
  }
  const auto zone = ParseDivision(divisionText);
  if (!zone) {
    throw UsageException("区分が読めません: " + std::string(divisionText) +
                         "（geographic・jp:1〜19・jp:auto・utm:51〜56・utm:auto。例 " +
                         std::string(kExamples) + "）");
  }
  const geodata::CoordRef ref(*datum, *zone);
  Check(ref, trimmed);
  return ref;
}

geodata::CoordRef CrsArg::Parse(std::string_view text) {
  const SplitResult split = SplitPos2Jgd(text);
  const geodata::CoordRef ref = ParseCore(split.Text);
  // The datum is known only after ParseCore, so this rule cannot sit in SplitPos2Jgd.
  // "jgd2011@202607" passes the split if the catalogue holds that version and is refused here.
  if (split.Version && ref.Datum != geodata::Datum::Jgd2024D &&
      ref.Datum != geodata::Datum::Jgd2024BD) {
    throw UsageException("@ で版を指定できるのは jgd2024d・jgd2024bd だけです: " +
                         std::string(text));
  }
  return ref;
}

std::vector<geodata::CoordRef> CrsArg::ParseList(std::string_view text) {
  std::vector<geodata::CoordRef> refs;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view part = TrimWhiteSpace(text.substr(0, comma));
    // Handled before the end test below, so the text after the last comma is read too. Blank text
    // gives an empty list and no exception.
    if (!part.empty()) refs.push_back(Parse(part));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return refs;
}

std::string CrsArg::Pos2JgdSelection(const TovcArgs& args,
                                     const std::vector<std::optional<std::string>>& texts) {
  // Pairs of a label for the conflict message and the normalised version. Repeated versions stay,
  // so the message can name each place where one was given.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (const auto option = args.Option("--pos2jgd")) {
    pairs.emplace_back("--pos2jgd", CheckPos2Jgd(*option, "--pos2jgd " + *option));
  }
  for (const auto& text : texts) {
    if (!text) continue;
    std::string_view rest = *text;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view part = rest.substr(0, comma);
      // Parts without "@" are skipped unread, and SplitPos2Jgd does not look at the datum, so a
      // misspelt datum is not noticed here.
      if (part.find('@') != std::string_view::npos) {
        SplitResult split = SplitPos2Jgd(part);
        // Version is certain to be set, because for a part holding "@" SplitPos2Jgd either fills
        // it or throws.
        pairs.emplace_back(std::string(TrimWhiteSpace(part)), std::move(*split.Version));
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::vector<std::string> distinct;
  for (const auto& [label, version] : pairs) {
    // Versions are compared as text after normalisation. "auto" next to a numbered version
    // therefore counts as a conflict, even if both would lead to the same parameters.
    if (std::find(distinct.begin(), distinct.end(), version) == distinct.end())
      distinct.push_back(version);
  }
  if (distinct.empty()) return {};
  if (distinct.size() == 1) return distinct.front();
  std::string listed;
  for (const auto& [label, version] : pairs) {
    if (!listed.empty()) listed += "・";
    listed += label + "＝" + version;
  }
  throw UsageException("pos2jgd の版の指定が食い違っています（" + listed +
                       "）。1 つにしてください");
}

void CrsArg::ApplyToDraft(const geodata::CoordRef& ref, geodata::AdditionalInfoDraft& draft) {
  if (ref.Zone.IsAuto())
    throw UsageException("入力の座標系に auto は使えません（系番号を指定してください）");
  // Both texts are built in locals first, so an exception from the default branch leaves the draft
  // untouched.
  std::string datum;
  std::string variant;
  switch (ref.Datum) {
    case geodata::Datum::Wgs84:
      datum = "WGS84";
      break;
    case geodata::Datum::Jgd2024:
    case geodata::Datum::Jgd2024B:
    case geodata::Datum::Jgd2024C:
    case geodata::Datum::Jgd2024D:
    case geodata::Datum::Jgd2024BC:
    case geodata::Datum::Jgd2024BD:
      datum = "JGD2024";
      // The JGD2024 family shares one datum name, and the variant tells its members apart. For
      // other datums it stays empty and replaces what the draft held.
      variant = std::string(geodata::DatumExtensions::RawValue(ref.Datum));
      break;
    case geodata::Datum::Jgd2011:
      datum = "JGD2011";
      break;
    case geodata::Datum::Jgd2000:
      datum = "JGD2000";
      break;
    case geodata::Datum::Tokyo:
      datum = "Tokyo";
      break;
    default:
      // RawValue raises the argument error of a value outside the datums.
      geodata::DatumExtensions::RawValue(ref.Datum);
  }
  draft.Datum = std::move(datum);
  draft.Variant = std::move(variant);
  switch (ref.Zone.Kind) {
    case geodata::ZoneKind::Jp:
      draft.System = "plane_rectangular";
      draft.Zone = ref.Zone.Number;
      break;
    case geodata::ZoneKind::Utm:
      draft.System = "utm";
      draft.Zone = ref.Zone.Number;
      break;
    default:
      draft.System = "geographic";
      break;
  }
}

int Paging::Offset(const TovcArgs& args) {
  const auto value = args.Option("--offset");
  if (!value) return 0;
  // A minus sign is not a digit, so negative offsets already fail here and no range test is
  // needed.
  const auto offset = ParseDigits(*value);
  if (!offset) throw UsageException("--offset は 0 以上の整数です（前の結果の nextOffset）");
  return *offset;
}

int Paging::Limit(const TovcArgs& args, int defaultLimit) {
  const auto value = args.Option("--limit");
  if (!value) return defaultLimit;
  const auto limit = ParseDigits(*value);
  // "0" parses as a number, so the lower bound needs its own test. defaultLimit is returned as
  // given, without this test.
  if (!limit || *limit < 1) throw UsageException("--limit は 1 以上の整数です（1 回に出す件数）");
  return *limit;
}

}  // namespace tovc
