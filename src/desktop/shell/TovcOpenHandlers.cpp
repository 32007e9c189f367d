// The views of handed-over file and point results: files into the file
// conversion window, lists of files into their own window, and a point into
// the conversion tab.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <QPointer>

#include "desktop/results/HandoverFiles.h"
#include "desktop/results/HandoverMembers.h"
#include "desktop/results/TovcFileListViewModel.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "formats/JsonDocument.h"
#include "geodata/GeoFileFormat.h"
#include "support/Text.h"

namespace desktop {
namespace {

using formats::JsonNode;

constexpr int kConversionTab = 1;

// The objects among the elements of "files", with their index in the array
// (other elements are skipped).
std::vector<std::pair<std::size_t, JsonNode>> FileEntries(const JsonNode& handover) {
  std::vector<std::pair<std::size_t, JsonNode>> entries;
  const JsonNode files = handover.Member("files");
  for (std::size_t i = 0; files.IsArray() && i < files.Size(); ++i) {
    if (JsonNode entry = files.At(i); entry.IsObject()) entries.emplace_back(i, std::move(entry));
  }
  return entries;
}

// The entry's "file", which a file result cannot go without.
std::string EntryFile(const std::pair<std::size_t, JsonNode>& entry) {
  const JsonNode file = entry.second.Member("file");
  const std::string name = "files[" + std::to_string(entry.first) + "].file";
  if (!HandoverMembers::Given(file)) throw std::invalid_argument(name + " がありません");
  if (!file.IsString()) throw std::invalid_argument(name + " が文字列ではありません");
  return std::string(file.Text());
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The writable format whose storage text is the value, ignoring ASCII case.
std::optional<geodata::GeoFileFormat> OutputFormatNamed(std::string_view value) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const geodata::GeoFileFormat format : geodata::GeoFileFormatInfo::All) {
    if (geodata::GeoFileFormatInfo::SupportsOutput(format) &&
        std::ranges::equal(geodata::GeoFileFormatInfo::RawValue(format), value, {}, lower, lower)) {
      return format;
    }
  }
  return std::nullopt;
}

// The references of a comma-separated list that parse, in order.
std::vector<geodata::CoordRef> ParsedRefs(std::string_view list) {
  std::vector<geodata::CoordRef> refs;
  while (true) {
    const std::size_t comma = list.find(',');
    if (const auto ref = HandoverMembers::ParseCrs(list.substr(0, comma))) refs.push_back(*ref);
    if (comma == std::string_view::npos) return refs;
    list.remove_prefix(comma + 1);
  }
}

// The text of a member that must be a text; anything else is the empty text.
std::string TextMember(const JsonNode& node) { return node.IsString() ? std::string(node.Text()) : std::string(); }

}  // namespace

void MainWindowViewModel::OpenFiles(const JsonNode& handover, const std::string& workingFolder,
                                    const JsonNode& request, bool convert) {
  const auto entries = FileEntries(handover);
  if (entries.empty()) {
    Notice("コマンドの結果にファイルがありません");
    return;
  }
  if (!convert && entries.size() > 1) {
    OpenList(handover, "check の結果", workingFolder);
    return;
  }
  const JsonNode& first = entries.front().second;
  const std::string path = HandoverFiles::Resolve(EntryFile(entries.front()), workingFolder);
  const std::vector<std::string> labels = HandoverMembers::MissingLabels(first);
  const JsonNode options = request.Member("options");
  if (convert) {
    if (const JsonNode to = options.Member("--to"); to.IsString()) {
      if (const auto format = OutputFormatNamed(to.Text())) fileConversion_->SelectOutputFormat(*format);
    }
    if (const JsonNode outputRefs = first.Member("outputCrs"); outputRefs.IsString()) {
      if (const auto refs = ParsedRefs(outputRefs.Text()); !refs.empty()) fileConversion_->SyncOutputRefs(refs);
    }
  }
  const JsonNode from = options.Member("--from");
  const std::optional<geodata::CoordRef> inputRef =
      from.IsString() ? HandoverMembers::ParseCrs(from.Text()) : std::nullopt;
  // Without its input nothing of the result can be shown, and the notice
  // that says so stays on show.
  if (!LoadIntoFileConversion(path, labels, false, inputRef) || !convert) return;

  const JsonNode output = first.Member("output");
  const std::string outputPath = output.IsString() ? HandoverFiles::Resolve(std::string(output.Text()), workingFolder)
                                                   : std::string();
  if (output.IsString() && IsRegularFile(outputPath)) {
    auto [data, message] = fileConversion_->MapDataWithOutput(outputPath);
    map_->ShowFileConversion(std::move(data));
    SetSelectedTab(kMapTab);
    std::string status = "tovc が書き出したファイル: " + outputPath + "（画面では書き出し直していません）";
    if (message) status += "。" + *message;
    fileConversion_->SetStatus(status);
  } else {
    std::string status = "tovc の結果: " + HandoverMembers::Text(first.Member("status"));
    if (HandoverMembers::Given(first.Member("error"))) {
      status += "（" + HandoverMembers::Text(first.Member("error")) + "）";
    }
    fileConversion_->SetStatus(status);
  }
  if (entries.size() > 1) {
    Notice(std::to_string(entries.size()) + " 件中 1 件目を開きました（変換した結果の一覧は今後の版）");
  }
}

void MainWindowViewModel::OpenList(const JsonNode& handover, const std::string& title,
                                   const std::string& workingFolder) {
  std::vector<JsonNode> files;
  for (auto& [index, entry] : FileEntries(handover)) files.push_back(std::move(entry));
  // Built whole before anything is shown: an entry it cannot read fails the
  // view and no list opens.
  auto list = std::make_unique<TovcFileListViewModel>(
      QString::fromStdString(title), files,
      [self = QPointer<MainWindowViewModel>(this)](const std::string& path) {
        if (self) self->LoadIntoFileConversion(path, {}, false, std::nullopt);
      },
      workingFolder);
  if (OpenFileListWindow) {
    OpenFileListWindow(std::move(list));
    return;
  }
  // No window to show the list in: the first file alone.
  if (list->Rows().Count() == 0 || list->Rows().At(0).File.empty()) return;
  LoadIntoFileConversion(list->ResolvedPath(list->Rows().At(0)), HandoverMembers::MissingLabels(files.front()), false,
                         std::nullopt);
}

bool MainWindowViewModel::LoadIntoFileConversion(const std::string& path, const std::vector<std::string>& labels,
                                                 bool openEditor, const std::optional<geodata::CoordRef>& inputRef) {
  if (!IsRegularFile(path)) {
    Notice("ファイルが見つかりません: " + path);
    return false;
  }
  if (OpenFileConversionWindow) OpenFileConversionWindow();
  fileConversion_->LoadFile(path);
  if (inputRef && fileConversion_->HasInput()) ApplyFromToDraft(*inputRef);
  if (!labels.empty()) {
    fileConversion_->SetStatus("コマンドの点検で足りない情報: " + support::JoinTexts(labels, "・") +
                               "。追加情報の窓で埋めてください。");
  }
  // The editor opens over the window once the load and its status are on
  // show, in a turn of the event loop of its own.
  if ((openEditor || !labels.empty()) && fileConversion_->HasInput()) {
    timers_(std::chrono::milliseconds(0), [self = QPointer<MainWindowViewModel>(this)] {
      if (self) self->fileConversion_->OpenAdditionalInfo();
    });
  }
  return true;
}

void MainWindowViewModel::ApplyFromToDraft(const geodata::CoordRef& ref) {
  using geodata::Datum;
  std::string datum;
  std::optional<std::string> variant;
  switch (ref.Datum) {
    case Datum::Wgs84: datum = "WGS84"; break;
    case Datum::Jgd2011: datum = "JGD2011"; break;
    case Datum::Jgd2000: datum = "JGD2000"; break;
    case Datum::Tokyo: datum = "Tokyo"; break;
    case Datum::Jgd2024:
    case Datum::Jgd2024B:
    case Datum::Jgd2024C:
    case Datum::Jgd2024D:
    case Datum::Jgd2024BC:
    case Datum::Jgd2024BD:
      // The JGD2024 family: one datum key, the member as its variant.
      datum = "JGD2024";
      variant = std::string(geodata::DatumExtensions::RawValue(ref.Datum));
      break;
  }
  const std::optional<int> zone = ref.Zone.FixedNumber();
  const std::string system = !zone ? "geographic" : ref.Zone.IsUtm() ? "utm" : "plane_rectangular";
  fileConversion_->SetDraft(datum, system, zone);
  if (variant) fileConversion_->SetDraftVariant(*variant);
  fileConversion_->ApplyDraft();
}

void MainWindowViewModel::OpenPoint(const JsonNode& request) {
  const std::optional<geodata::CoordRef> inputRef = HandoverMembers::ParseCrs(TextMember(request.Member("from")));
  std::vector<geodata::CoordRef> targets;
  const JsonNode to = request.Member("to");
  for (std::size_t i = 0; to.IsArray() && i < to.Size(); ++i) {
    if (const auto ref = HandoverMembers::ParseCrs(TextMember(to.At(i)))) targets.push_back(*ref);
  }
  std::vector<double> values;
  const JsonNode given = request.Member("values");
  for (std::size_t i = 0; given.IsArray() && i < given.Size(); ++i) {
    if (const auto value = HandoverMembers::Number(given.At(i))) values.push_back(*value);
  }
  if (!inputRef || targets.empty() || values.size() != 2) {
    Notice("コマンドからの引き渡しを読めませんでした（point の入力）");
    return;
  }
  SetSelectedTab(kConversionTab);
  if (!conversion_->IsReady()) {
    Notice("変換データの準備ができていません");
    return;
  }
  ExternalPoint point;
  point.InputRef = *inputRef;
  point.Targets = std::move(targets);
  if (const auto height = HandoverMembers::Number(request.Member("height"))) {
    point.HasHeight = true;
    point.Height = *height;
  }
  const JsonNode kind = request.Member("heightKind");
  point.Ellipsoidal = !(kind.IsString() && kind.Text() == "TP");
  point.First = values[0];
  point.Second = values[1];
  conversion_->ApplyExternalPoint(point);
}

}  // namespace desktop
