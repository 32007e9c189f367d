/*
 * Builds a descriptive record for each section of the data pack and answers questions about those
 * records. Version derives the id, labels and details from the section name and tags; Versions
 * does this for the whole directory and keeps the list for later calls. VersionOf searches that
 * list, while Short and ExpiryWarning work from a finished record and its details. The kept list
 * is shared between threads under a mutex, and its callers receive copies.
 */
#include "engine/NationalMax.h"

#include <algorithm>
#include <mutex>

#include "engine/JapanToday.h"
#include "engine/PackedDataSource.h"
#include "engine/Pos2JgdCatalog.h"
#include "support/Text.h"

namespace engine {
namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool AllAsciiDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsAsciiDigit); }

// Changes only the bytes A to Z, so UTF-8 text keeps its length and an offset found in the result
// also fits the original text.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

// Section names are compared ignoring case; the fixed names are ASCII.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return AsciiLower(text).starts_with(AsciiLower(prefix));
}

std::size_t CharCount(std::string_view text) { return support::Utf8ToUtf16(text).size(); }

// The first count characters (UTF-16 code units; a pair is never split).
std::string FirstChars(std::string_view text, std::size_t count) {
  std::u16string units = support::Utf8ToUtf16(text);
  if (units.size() <= count) return std::string(text);
  units.resize(count);
  // A high surrogate left at the end has lost its low half in the cut, so it goes too and the
  // result is one unit shorter than count.
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  return support::Utf16ToUtf8(units).value_or(std::string());
}

// Empty parts are kept and there is at least one part: "pos2jgd_" gives "pos2jgd" and "".
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Removes the hyphens because Date and ExpiryWarning read a period end only as eight plain digits.
std::string CompactDate(std::chrono::year_month_day date) {
  std::string text = engine::DateText(date);
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}

// A tag's value when it is there and not empty.
std::optional<std::string> NonEmptyTag(const packdata::PackSection& section, std::string_view key) {
  auto value = section.Tag(key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

// Replaces the value of an existing key in its place, so a later Set wins without changing the
// order of the entries. A key set to none still gets an entry.
void VersionDetails::Set(std::string_view key, std::optional<std::string> value) {
  for (auto& [name, old] : Entries) {
    if (name == key) {
      old = std::move(value);
      return;
    }
  }
  Entries.emplace_back(std::string(key), std::move(value));
}

// None means either that the key is absent or that it was set without a value; Entries tells the
// two apart.
std::optional<std::string> VersionDetails::Get(std::string_view key) const {
  for (const auto& [name, value] : Entries) {
    if (name == key) return value;
  }
  return std::nullopt;
}

namespace NationalMax {

namespace {

struct KeptVersions {
  std::mutex lock;
  std::optional<std::vector<DataVersion>> list;
};

// A function-local static is built on the first call, and the language makes that safe between
// threads.
KeptVersions& Kept() {
  static KeptVersions kept;
  return kept;
}

}  // namespace

// Returns a copy, so a caller's list stays valid after ResetVersionsForTests. If reading the
// directory throws, nothing is kept and the next call reads again.
std::vector<DataVersion> Versions() {
  KeptVersions& kept = Kept();
  {
    std::lock_guard guard(kept.lock);
    if (kept.list) return *kept.list;
  }
  // Read outside the lock: the pack's own lock orders the reading, and two
  // first readers build equal lists.
  const packdata::PackDirectory directory = PackedDataSource::ReadDirectory();
  std::vector<DataVersion> versions;
  versions.reserve(directory.Sections.size());
  for (const auto& section : directory.Sections) versions.push_back(Version(section));
  std::lock_guard guard(kept.lock);
  // Another thread may have stored its list meanwhile; the first one stays.
  if (!kept.list) kept.list = versions;
  return versions;
}

void ResetVersionsForTests() {
  KeptVersions& kept = Kept();
  std::lock_guard guard(kept.lock);
  kept.list.reset();
}

// The version argument matters only for "jgd2024d", where it selects the section, since the
// sections of all parameter versions share that id. For other ids the first record in directory
// order is returned.
std::optional<DataVersion> VersionOf(std::string_view id, std::optional<std::string_view> pos2jgdVersion) {
  try {
    const std::vector<DataVersion> versions = Versions();
    if (id == "jgd2024d") {
      const std::string section = Pos2JgdSection(pos2jgdVersion);
      for (const auto& version : versions) {
        if (support::OrdinalIgnoreCaseEquals(version.Section, section)) return version;
      }
      return std::nullopt;
    }
    for (const auto& version : versions) {
      if (version.Id == id) return version;
    }
  } catch (...) {
    // A missing or broken pack, or a version outside the catalogue: no record.
  }
  return std::nullopt;
}

// Raises the error of Require for a version outside the catalogue; VersionOf turns it into no
// record.
std::string Pos2JgdSection(std::optional<std::string_view> pos2jgdVersion) {
  return PackedDataSource::DataSetName(Pos2JgdCatalog::Require(pos2jgdVersion).DbFileName());
}

std::optional<std::string> Pos2JgdIdOf(const DataVersion& version) {
  if (version.Id != "jgd2024d") return std::nullopt;
  return Pos2JgdCatalog::Normalize(version.Section);
}

DataVersion Version(const packdata::PackSection& section) {
  const std::string& name = section.Name;
  DataVersion v;
  v.Section = name;
  if (StartsWithIgnoreCase(name, "pos2jgd_")) {
    // For example, "pos2jgd_202404_X" gives version "202404", label "pos2jgd 202404（X）" and
    // year-month "2024-04".
    const std::vector<std::string> parts = SplitAt(name, '_');
    const std::string version = parts.size() >= 2 ? parts[1] : std::string();
    const std::string suffix = parts.size() >= 3 ? "（" + parts[2] + "）" : std::string();
    v.Id = "jgd2024d";
    v.Label = "pos2jgd " + version + suffix;
    v.Name = "定常時地殻変動補正パラメータ（POS2JGD・jgd2024d）";
    v.YearMonth = YearMonth(version);
    const std::pair<std::string_view, std::string_view> tags[] = {
        {"parameterVersion", "version_of_parameter"}, {"epoch", "epoch"},
        {"releaseDate", "release_date"},              {"validFrom", "applicable_period_start"},
        {"validTo", "applicable_period_end"},         {"positioningDatum", "positioning_datum"},
    };
    for (const auto& [key, tag] : tags) {
      // An empty or missing tag adds no entry here, unlike sourceFile below, which is set even
      // without a value.
      if (auto value = NonEmptyTag(section, tag)) v.Details.Set(key, std::move(value));
    }
    // Runs after the tags so that the catalogue's values replace theirs; the epoch and the datum
    // still come from the tags.
    if (const auto builtIn = Pos2JgdCatalog::Find(version)) {
      v.Details.Set("parameterVersion", builtIn->ParameterVersion);
      v.Details.Set("releaseDate", CompactDate(builtIn->ReleaseDate));
      v.Details.Set("validFrom", CompactDate(builtIn->ValidFrom));
      v.Details.Set("validTo", CompactDate(builtIn->ValidTo));
    }
  } else if (StartsWithIgnoreCase(name, "semidyna")) {
    // The prefix has 8 characters: "SemiDyna2023" leaves "2023", which becomes the fiscal year in
    // the label and the YearMonth. A rest of another length is only appended to the label.
    const std::string rest = name.substr(8);
    const bool fiscalYear = CharCount(rest) == 4;
    v.Id = "jgd2024c";
    v.Label = "SemiDyna" + rest + (fiscalYear ? "（" + rest + " 年度）" : std::string());
    v.Name = "セミ・ダイナミック補正パラメータ（jgd2024c）";
    if (fiscalYear) v.YearMonth = rest;
  } else if (StartsWithIgnoreCase(name, "gsigeo2011")) {
    // Searched in lower case but cut from the original name: "gsigeo2011_ver2_2" leaves "2_2",
    // shown as " Ver.2.2". Without "_ver" the label has no version.
    const std::size_t ver = AsciiLower(name).find("_ver");
    std::string w = ver == std::string::npos ? std::string() : name.substr(ver + 4);
    std::replace(w.begin(), w.end(), '_', '.');
    v.Id = "geoid2011";
    v.Label = "日本のジオイド2011" + (w.empty() ? std::string() : " Ver." + w);
    v.Name = "ジオイド・モデル（日本のジオイド2011）";
  } else if (StartsWithIgnoreCase(name, "jpgeo")) {
    v.Id = "geoid2024";
    v.Label = "ジオイド2024日本とその周辺（" + name + "）";
    v.Name = "ジオイド・モデル（ジオイド2024日本とその周辺）";
    v.Details.Set("creationDate", section.Tag("creation date"));
  } else if (support::OrdinalIgnoreCaseEquals(name, "jgdMerge2011")) {
    v.Id = "jgd2011";
    v.Label = "PatchJGD（JGD2011）";
    v.Name = "地震時地殻変動補正パラメータ（PatchJGD・JGD2011 の地震 8 件）";
  } else if (support::OrdinalIgnoreCaseEquals(name, "jgdMerge2024")) {
    v.Id = "jgd2024b";
    v.Label = "PatchJGD（JGD2024 以後）";
    v.Name = "地震時地殻変動補正パラメータ（JGD2024 以後の地震・jgd2024b）";
  } else if (support::OrdinalIgnoreCaseEquals(name, "TKY2JGD")) {
    v.Id = "tky2jgd";
    v.Label = "TKY2JGD";
    v.Name = "日本測地系→世界測地系の変換パラメータ（TKY2JGD）";
  } else {
    // A section of unknown name is still listed, under its own name as id and label.
    v.Id = name;
    v.Label = name;
    v.Name = NonEmptyTag(section, "description").value_or(name);
  }

  // With "2024-04-01 12:00", updated becomes "2024-04-01" and YearMonth "2024-04". A YearMonth
  // already taken from the section name is kept.
  if (const auto updated = section.Tag("updated_date"); updated && CharCount(*updated) > 6) {
    v.Details.Set("updated", FirstChars(*updated, 10));
    if (!v.YearMonth) v.YearMonth = FirstChars(*updated, 7);
  }
  v.Details.Set("sourceFile", section.Tag("source_file"));
  std::optional<std::string> latest;
  if (const auto source = section.Tag("year_no_5_source")) {
    const std::string_view text = *source;
    // Keeps the part before the first '|'; without one, find gives npos and substr takes the whole
    // text.
    latest = std::string(support::TrimWhiteSpace(text.substr(0, text.find('|'))));
  }
  v.Details.Set("latestEventSource", std::move(latest));
  v.Hash = section.DataVersion;
  return v;
}

// Text after the sixth digit is ignored, so "20240401" also gives "2024-04". The month's range is
// not checked.
std::optional<std::string> YearMonth(std::string_view text) {
  // More than five characters whose first six are ASCII digits.
  if (text.size() < 6 || !AllAsciiDigits(text.substr(0, 6))) return std::nullopt;
  return std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2));
}

// Turns "20240401" into "2024-04-01"; text of another form comes back unchanged, so it can still
// be displayed.
std::string Date(std::string_view text) {
  if (text.size() != 8 || !AllAsciiDigits(text)) return std::string(text);
  return std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) + "-" + std::string(text.substr(6, 2));
}

std::string Short(const DataVersion& version) {
  std::string text = version.Name;
  if (const auto parameter = version.Details.Get("parameterVersion")) text += "・" + *parameter;
  const auto from = version.Details.Get("validFrom");
  const auto to = version.Details.Get("validTo");
  // The period is added only when both ends are known.
  if (from && to) text += "・適用 " + Date(*from) + "〜" + Date(*to);
  return text;
}

std::optional<std::string> ExpiryWarning(const DataVersion& version) {
  if (const auto id = Pos2JgdIdOf(version)) {
    const auto catalogue = Pos2JgdCatalog::Versions();
    // Of the versions the catalogue knows, only its first entry can give a warning; the others
    // return here whatever their period.
    if (catalogue.empty() || *id != catalogue.front().Id) return std::nullopt;
  }
  const auto to = version.Details.Get("validTo");
  // validTo can come straight from a tag, so its form is checked first; after that, std::stoi
  // cannot throw.
  if (!to || to->size() != 8 || !AllAsciiDigits(*to)) return std::nullopt;
  const int year = std::stoi(to->substr(0, 4));
  const auto month = static_cast<unsigned>(std::stoi(to->substr(4, 2)));
  const auto day = static_cast<unsigned>(std::stoi(to->substr(6, 2)));
  const std::chrono::year_month_day end{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // Eight digits that name no calendar day are no period end.
  if (!end.ok() || end >= Today()) return std::nullopt;
  return "同梱の " + version.Name + " の適用期間は " + Date(*to) +
         " までです。期間を過ぎたデータで計算しています（今期座標の値が実際とずれることがあります）。"
         "国土地理院が公開する次の版に入れ替えた Tovrel を使ってください";
}

std::chrono::year_month_day Today() { return JapanToday(); }

}  // namespace NationalMax

}  // namespace engine
