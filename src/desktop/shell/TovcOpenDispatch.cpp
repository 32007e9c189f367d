// The dispatch of a hand-over from "tovc -open" by its command.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/results/HandoverFiles.h"
#include "desktop/results/HandoverMembers.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "engine/ErrorText.h"
#include "formats/JsonDocument.h"
#include "support/Log.h"

namespace desktop {
namespace {

// One request as a command's view takes it.
struct TovcOpenRequest {
  // Refers to the caller's document, so a request is good only while ApplyTovcOpen runs; work that
  // a view puts off must copy what it needs.
  const formats::JsonNode& Handoff;
  std::string Command;
  // The command line's working folder, for its relative file names.
  std::string WorkingFolder;
  // "open"."args"; a node that does not exist stands for the empty object.
  formats::JsonNode Args;
};

using TovcOpenView = void (*)(MainWindowViewModel& viewModel, const TovcOpenRequest& request);

// One row of the command table. The view is a plain function pointer, which a lambda without
// captures converts to, so the whole table can be constexpr.
struct TovcOpenCommand {
  std::string_view Name;
  TovcOpenView View;
};

constexpr int kInformationTab = 2;

// "acrs show"'s sidecar path names the data file it describes: that file,
// with the missing-information editor open over it.
void OpenSidecarData(MainWindowViewModel& vm, const TovcOpenRequest& request) {
  // A request without the path ends here with no notice.
  std::optional<std::string> path = HandoverMembers::Positional(request.Args, 1);
  if (!path) return;
  constexpr std::string_view kSuffix = ".acrs";
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The size test comes first because the subtraction would wrap around on a shorter path. Only
  // the path's side is lowered, as kSuffix is already in lower case: "survey.gpx.ACRS" has 15
  // characters, its last 5 match, and the resize to 10 leaves "survey.gpx". A path without the
  // suffix is used as it stands.
  if (path->size() >= kSuffix.size() &&
      std::ranges::equal(std::string_view(*path).substr(path->size() - kSuffix.size()), kSuffix, {}, lower)) {
    path->resize(path->size() - kSuffix.size());
  }
  // The true asks for the editor even though no missing labels are passed; LoadIntoFileConversion
  // still opens it only when the file gave an input.
  vm.LoadIntoFileConversion(HandoverFiles::Resolve(*path, request.WorkingFolder), {}, true, std::nullopt);
}

// The image text of a heat map result, or none when it is absent or not a string; "quake_list"
// passes the same none to ShowHeatmap.
std::optional<std::string> HeatmapImage(const formats::JsonNode& handoff) {
  const formats::JsonNode image = handoff.Member("result").Member("image");
  if (!image.IsString()) return std::nullopt;
  return std::string(image.Text());
}

// The commands whose results have a view; matched exactly.
constexpr TovcOpenCommand kCommands[] = {
    {"", [](MainWindowViewModel&, const TovcOpenRequest&) {}},
    {"info", [](MainWindowViewModel& vm, const TovcOpenRequest&) { vm.SetSelectedTab(kInformationTab); }},
    {"list", [](MainWindowViewModel& vm, const TovcOpenRequest&) { vm.SetSelectedTab(kInformationTab); }},
    {"check",
     [](MainWindowViewModel& vm, const TovcOpenRequest& r) {
       // With false, two or more files go to a list window and a single one is loaded.
       vm.OpenFiles(r.Handoff, r.WorkingFolder, r.Args, false);
     }},
    {"convert",
     [](MainWindowViewModel& vm, const TovcOpenRequest& r) {
       // With true, the first file is loaded however many there are, after the output format and
       // references of the command have been taken over.
       vm.OpenFiles(r.Handoff, r.WorkingFolder, r.Args, true);
     }},
    {"point", [](MainWindowViewModel& vm, const TovcOpenRequest& r) { vm.OpenPoint(r.Args); }},
    {"geoid", [](MainWindowViewModel& vm, const TovcOpenRequest& r) { vm.ShowSpot(r.Handoff, r.Command, r.Args); }},
    {"inspect", [](MainWindowViewModel& vm, const TovcOpenRequest& r) { vm.ShowSpot(r.Handoff, r.Command, r.Args); }},
    {"quake_at", [](MainWindowViewModel& vm, const TovcOpenRequest& r) { vm.ShowSpot(r.Handoff, r.Command, r.Args); }},
    {"quake_max", [](MainWindowViewModel& vm, const TovcOpenRequest& r) { vm.ShowQuakeMax(r.Handoff); }},
    {"quake_map", [](MainWindowViewModel& vm, const TovcOpenRequest& r) { vm.ShowHeatmap(HeatmapImage(r.Handoff)); }},
    {"quake_list", [](MainWindowViewModel& vm, const TovcOpenRequest&) { vm.ShowHeatmap(std::nullopt); }},
    {"measure", [](MainWindowViewModel& vm, const TovcOpenRequest& r) { vm.ShowMeasure(r.Handoff); }},
    {"geometry",
     [](MainWindowViewModel& vm, const TovcOpenRequest& r) { vm.ShowGeometry(r.Handoff, r.WorkingFolder, r.Args); }},
    {"diff",
     [](MainWindowViewModel& vm, const TovcOpenRequest& r) { vm.ShowDiff(r.Handoff, r.WorkingFolder, r.Args); }},
    {"acrs_show", OpenSidecarData},
    {"acrs_audit",
     [](MainWindowViewModel& vm, const TovcOpenRequest& r) {
       vm.OpenList(r.Handoff, "acrs audit の結果", r.WorkingFolder);
     }},
};

std::string ProgramWorkingFolder() {
  // Given a null buffer, getcwd allocates one with malloc, hence std::free as the deleter. On
  // failure it returns null, which becomes the empty text.
  const std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

// Falls back only when the node is not a string: an empty string counts as given and is kept.
std::string TextOr(const formats::JsonNode& node, std::string fallback) {
  return node.IsString() ? std::string(node.Text()) : std::move(fallback);
}

}  // namespace

// Reads the command, folder and arguments out of "open" and runs the first table row with that
// name. A missing or non-string command becomes the empty name, whose row does nothing, so it
// raises no notice. An exception from a view ends here as a log line and a notice and does not
// reach the caller.
void MainWindowViewModel::ApplyTovcOpen(const formats::JsonNode& handoff) {
  const formats::JsonNode open = handoff.Member("open");
  const formats::JsonNode args = open.Member("args");
  const TovcOpenRequest request{handoff, TextOr(open.Member("command"), ""),
                                TextOr(open.Member("cwd"), ProgramWorkingFolder()),
                                args.IsObject() ? args : formats::JsonNode()};
  support::Log::Info("tovc -open: " + request.Command);
  for (const TovcOpenCommand& command : kCommands) {
    // The comparison is case-sensitive: "Info" matches no row and ends at the notice below the
    // loop.
    if (command.Name != request.Command) continue;
    try {
      command.View(*this, request);
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      // One log line: the full text's closing line break would add an empty one.
      std::string fullText = engine::ErrorText::FullText(error);
      if (fullText.ends_with('\n')) fullText.pop_back();
      support::Log::Error("tovc -open の表示で例外: " + fullText);
      Notice("コマンドからの引き渡しを表示できませんでした: " +
             engine::ErrorText::MessageOf(error));
    }
    // Returns after a failed view too, so the notice about an unknown command can't follow the one
    // about the failure.
    return;
  }
  Notice("コマンドからの引き渡しを読めませんでした（知らないコマンド: " + request.Command + "）");
}

}  // namespace desktop
