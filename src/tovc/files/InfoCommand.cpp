/*
 * Derives the version texts from a VersionValues and prints the "info" report as plain lines or as
 * one JSON document. Version and Commit both cut the informational text at its first plus sign,
 * the left part being the version and the right part the commit, while the build stamp passes
 * through unchanged. Report checks the options, then collects the data pack's directory in a
 * DataFacts and the default POS2JGD version, and hands these with the version values to one of the
 * two printers. A pack that cannot be read becomes an error text inside the report, so the exit
 * code stays 0.
 */
#include "tovc/files/InfoCommand.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <ostream>

#include "engine/GsiAttribution.h"
#include "engine/NationalMax.h"
#include "engine/PackedDataSource.h"
#include "engine/Pos2JgdCatalog.h"
#include "support/Text.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"

namespace tovc::InfoCommand {

std::string Informational(const VersionValues& values) {
  return values.Informational.empty() ? std::string("0.0.0") : values.Informational;
}

std::string Version(const VersionValues& values) {
  const std::string text = Informational(values);
  // Without a plus sign find gives npos and substr takes the whole text; "1.2.3+abc" gives
  // "1.2.3".
  return text.substr(0, text.find('+'));
}

std::string Build(const VersionValues& values) { return values.BuildStamp; }

std::string Commit(const VersionValues& values) {
  const std::string text = Informational(values);
  const std::size_t plus = text.find('+');
  if (plus == std::string::npos) return {};
  // Eight characters, not bytes: a stamp is ASCII in practice, but a cut never
  // splits a UTF-8 sequence.
  const std::string_view rest = std::string_view(text).substr(plus + 1);
  std::size_t pos = 0;
  // pos moves on by one whole character each round, so "0123456789ab" is cut to "01234567" and a
  // shorter commit is kept entire.
  for (int n = 0; n < 8 && pos < rest.size(); ++n) support::NextCodePoint(rest, pos);
  return std::string(rest.substr(0, pos));
}

std::string VersionLine(const VersionValues& values) {
  std::string line = Version(values);
  const std::string build = Build(values);
  if (!build.empty()) line += " (build " + build + ")";
  const std::string commit = Commit(values);
  if (!commit.empty()) line += " " + commit;
  return line;
}

namespace {

constexpr std::string_view kSelectionNote =
    "  定常時補正（jgd2024d・bd）の版は --pos2jgd 202607 か jgd2024d@202607 で選べます"
    "（省略時は .acrs の記録 → 観測日 → 今日）";

// What the data pack's directory says; an error message instead when it
// could not be read.
struct DataFacts {
  // When set, the other members are empty and both printers show this text in their place.
  std::optional<std::string> Error;
  std::string Created;
  // Ordered and without duplicates; sections with an empty version text add nothing here.
  std::vector<std::string> Versions;
  // One entry per section in directory order, also for sections whose version text is empty.
  std::vector<engine::DataVersion> DataSets;
};

DataFacts ReadDataFacts() {
  DataFacts facts;
  try {
    const packdata::PackDirectory directory = engine::PackedDataSource::ReadDirectory();
    facts.Created = directory.Created;
    for (const auto& section : directory.Sections) {
      if (!section.DataVersion.empty()) facts.Versions.push_back(section.DataVersion);
      facts.DataSets.push_back(engine::NationalMax::Version(section));
    }
    std::sort(facts.Versions.begin(), facts.Versions.end(),
              [](const std::string& a, const std::string& b) { return support::OrdinalCompare(a, b) < 0; });
    // std::unique drops only equal neighbours, so the sort has to come first.
    facts.Versions.erase(std::unique(facts.Versions.begin(), facts.Versions.end()), facts.Versions.end());
  } catch (const std::exception& e) {
    // The report never fails for the pack: its message is shown instead.
    facts = DataFacts{};
    // The fresh DataFacts drops whatever was gathered before the throw, so an error text never
    // stands beside half-filled lists.
    facts.Error = e.what();
  } catch (...) {
    facts = DataFacts{};
    facts.Error = "不明なエラーが発生しました";
  }
  return facts;
}

// The separator is added only once the result holds something, so {"a", "b"} with "・" gives "a・b"
// and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (const auto& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

void PrintLines(const VersionValues& values, const DataFacts& facts, const engine::Pos2JgdVersion& byDefault) {
  std::string text = "tovc " + VersionLine(values) + "（Tovrel のコマンドライン）\n";
  text += engine::GsiAttribution::ShortCredit() + "\n";
  text += Joined(Notices(), "") + "\n";
  if (facts.Error) {
    text += "同梱データ: 開けませんでした（" + *facts.Error + "）\n";
  } else {
    text += "同梱データ: 作成 " + facts.Created + "・データの版 " + Joined(facts.Versions, "・") + "\n";
    for (const auto& version : facts.DataSets) text += DataSetLine(version, byDefault.Id) + "\n";
  }
  text += std::string(kSelectionNote) + "\n";
  TovcConsole::Out() << text;
}

void PrintJson(const VersionValues& values, const DataFacts& facts, const engine::Pos2JgdVersion& byDefault) {
  Json envelope = JsonOut::Envelope("info", 0);
  envelope["version"] = Version(values);
  const std::string build = Build(values);
  // A missing stamp or commit is written as null instead of being left out, so readers find both
  // keys in every document.
  envelope["build"] = build.empty() ? Json(nullptr) : Json(build);
  const std::string commit = Commit(values);
  envelope["commit"] = commit.empty() ? Json(nullptr) : Json(commit);

  Json gsi = Json::object();
  gsi["credit"] = engine::GsiAttribution::ShortCredit();
  const auto citation = engine::GsiAttribution::ApprovalCitation();
  gsi["approval"] = citation ? Json(*citation) : Json(nullptr);
  gsi["notices"] = Notices();
  envelope["gsi"] = std::move(gsi);

  Json data = Json::object();
  // "data" holds either "error" alone or the four other members; the POS2JGD versions come from
  // the catalog, yet they too are left out when the pack could not be read.
  if (facts.Error) {
    data["error"] = *facts.Error;
  } else {
    data["created"] = facts.Created;
    data["versions"] = facts.Versions;
    Json datasets = Json::array();
    for (const auto& version : facts.DataSets) datasets.push_back(VersionJson(version));
    data["datasets"] = std::move(datasets);
    Json pos2jgd = Json::array();
    for (const auto& version : engine::Pos2JgdCatalog::Versions()) {
      Json item = Json::object();
      item["version"] = version.Id;
      item["validPeriod"] = version.PeriodText();
      item["releaseDate"] = engine::DateText(version.ReleaseDate);
      item["default"] = version.Id == byDefault.Id;
      pos2jgd.push_back(std::move(item));
    }
    data["pos2jgdVersions"] = std::move(pos2jgd);
  }
  envelope["data"] = std::move(data);
  JsonOut::Print(envelope);
}

}  // namespace

const std::vector<std::string>& Notices() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> notices{"本ソフトウェアの変換結果は公共測量には使用できません。",
                                                "変換結果の精度は保証されません。"};
  return notices;
}

std::string DataSetLine(const engine::DataVersion& version, std::string_view defaultPos2JgdId) {
  std::string line = "  " + version.Id;
  const std::size_t width = support::Utf8ToUtf16(version.Id).size();
  // The width is counted in UTF-16 units, not bytes. An id of 7 units gets 2 blanks here and the
  // separating blank below; an id of 9 or more is not cut, and the test keeps the unsigned
  // subtraction from wrapping.
  if (width < 9) line.append(9 - width, ' ');
  line += " " + engine::NationalMax::Short(version);
  if (version.YearMonth) {
    // The year of the year-month, unless the name already tells it.
    const std::u16string yearMonth = support::Utf8ToUtf16(*version.YearMonth);
    // The first four UTF-16 units serve as the year, so a text starting "2011" is left out when
    // the name contains "2011". If the cut cannot be turned back into UTF-8, the whole year-month
    // is searched for instead.
    const std::string year = support::Utf16ToUtf8(yearMonth.substr(0, 4)).value_or(*version.YearMonth);
    if (version.Name.find(year) == std::string::npos) line += "（" + *version.YearMonth + "）";
  }
  line += "・" + version.Label;
  if (engine::NationalMax::Pos2JgdIdOf(version) == defaultPos2JgdId) line += "（既定＝今日が入る版）";
  return line;
}

int Run(const TovcArgs& args, const std::vector<std::string>&) { return Report(args, BuiltIn()); }

int Report(const TovcArgs& args, const VersionValues& values) {
  // The empty list means that "info" has no options of its own to offer; the check runs before the
  // pack is opened.
  args.Allow("info", {});
  const DataFacts facts = ReadDataFacts();
  const engine::Pos2JgdVersion byDefault = engine::Pos2JgdCatalog::Default();
  if (args.Json()) {
    PrintJson(values, facts, byDefault);
  } else {
    PrintLines(values, facts, byDefault);
  }
  return 0;
}

}  // namespace tovc::InfoCommand
