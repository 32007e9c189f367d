// The dispatch of a hand-over from "tovc -open" by its command.

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/MainWindowViewModel.h"
#include "engine/ErrorText.h"
#include "formats/JsonDocument.h"
#include "support/Log.h"

namespace desktop {
namespace {

// One request as a command's view takes it.
struct TovcOpenRequest {
  const formats::JsonNode& Handoff;
  std::string Command;
  // The command line's working folder, for its relative file names.
  std::string WorkingFolder;
  // "open"."args"; a node that does not exist stands for the empty object.
  formats::JsonNode Args;
};

using TovcOpenView = void (*)(MainWindowViewModel& viewModel, const TovcOpenRequest& request);

struct TovcOpenCommand {
  std::string_view Name;
  TovcOpenView View;
};

// The commands whose results have a view; matched exactly.
constexpr TovcOpenCommand kCommands[] = {
    {"", [](MainWindowViewModel&, const TovcOpenRequest&) {}},
};

std::string ProgramWorkingFolder() {
  const std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

std::string TextOr(const formats::JsonNode& node, std::string fallback) {
  return node.IsString() ? std::string(node.Text()) : std::move(fallback);
}

}  // namespace

void MainWindowViewModel::ApplyTovcOpen(const formats::JsonNode& handoff) {
  const formats::JsonNode open = handoff.Member("open");
  const formats::JsonNode args = open.Member("args");
  const TovcOpenRequest request{handoff, TextOr(open.Member("command"), ""),
                                TextOr(open.Member("cwd"), ProgramWorkingFolder()),
                                args.IsObject() ? args : formats::JsonNode()};
  support::Log::Info("tovc -open: " + request.Command);
  for (const TovcOpenCommand& command : kCommands) {
    if (command.Name != request.Command) continue;
    try {
      command.View(*this, request);
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      support::Log::Error("tovc -open の表示で例外: " + engine::ErrorText::FullText(error));
      Notice("コマンドからの引き渡しを表示できませんでした: " +
             engine::ErrorText::MessageOf(error));
    }
    return;
  }
  Notice("コマンドからの引き渡しを読めませんでした（知らないコマンド: " + request.Command + "）");
}

}  // namespace desktop
