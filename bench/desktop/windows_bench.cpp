// How long the desktop windows take to their first frame, offscreen with
// software rendering, and the memory they add: a read-only text sheet over
// 5 MB of text in 100,000 lines (goal: under 2 s and 200 MB), and a list
// picker of 100 items (goal: under 300 ms), and the main window over the
// program's own screens from construction (goal: under 1.5 s).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/shell/MainWindow.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/shell/ShellActions.h"
#include "desktop/ui/ListPicker.h"
#include "desktop/ui/TextSheetWindow.h"
#include "desktop/ui/UiApplication.h"
#include "desktop/ui/WindowService.h"
#include "engine/VelkorDesktop.h"
#include "memory_probe.h"

namespace {

QString FiveMegabytes() {
  std::string text;
  text.reserve(5'200'000);
  char line[64];
  for (long long i = 0; i < 100'000; ++i) {
    std::snprintf(line, sizeof line, "%06lld,点%05lld,35.%09lld,139.%09lld,%8.3f\n", i + 1, i, (i * 7919) % 1000000000,
                  (i * 104729) % 1000000000, static_cast<double>(i % 4000) * 0.25);
    text += line;
  }
  return QString::fromStdString(text);
}

// Shows the window and waits for its first frame; returns the seconds taken
// from `started`.
double UntilFirstFrame(QQuickWindow& window, const QElapsedTimer& started) {
  bool drawn = false;
  QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&drawn] { drawn = true; });
  while (!drawn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return static_cast<double>(started.nsecsElapsed()) / 1e9;
}

void CloseAndForget(QQuickWindow& window) {
  const QPointer<QQuickWindow> watched(&window);
  window.close();
  while (watched != nullptr) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// state.range(0): 1 for the read-only sheet (a list of lines), 0 for the
// editable one (a text box), which shows what the list saves.
void TextSheet(benchmark::State& state) {
  const QString text = FiveMegabytes();
  double growth = 0;
  for (auto _ : state) {
    const double before = support::bench::CurrentMiB();
    support::bench::ResetPeak();
    QElapsedTimer started;
    started.start();
    desktop::TextSheetWindow::Options options;
    options.Heading = QStringLiteral("ファイルの内容");
    options.Text = text;
    options.IsReadOnly = state.range(0) == 1;
    desktop::TextSheetWindow& view = desktop::OpenTextSheet(nullptr, options);
    auto& window = *qobject_cast<QQuickWindow*>(view.parent());
    state.SetIterationTime(UntilFirstFrame(window, started));
    growth = std::max(growth, support::bench::PeakMiB() - before);
    CloseAndForget(window);
  }
  state.counters["text_MiB"] = static_cast<double>(text.toUtf8().size()) / (1 << 20);
  state.counters["peak_growth_MiB"] = growth;
}
BENCHMARK(TextSheet)->Name("BM_TextSheetReadOnly_5MB")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TextSheet)->Name("BM_TextSheetEditable_5MB")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void Picker(benchmark::State& state) {
  auto& owner = desktop::WindowService::OpenText(
      "import QtQuick\nWindow { visible: true; width: 900; height: 700 }", QUrl(QStringLiteral("file:///owner.qml")),
      nullptr, {});
  std::vector<desktop::PickerItem> items;
  for (int i = 0; i < 100; ++i) {
    items.push_back({QStringLiteral("地点 %1").arg(i), QStringLiteral("35.%1, 139.%1").arg(i, 6, 10, QLatin1Char('0')),
                     i, i == 42});
  }
  for (auto _ : state) {
    QElapsedTimer started;
    started.start();
    desktop::ListPickerWindow::PickAsync(&owner, QStringLiteral("地点を選ぶ"), items, QStringLiteral("キャンセル"),
                                         [](const desktop::PickResult&) {});
    QQuickWindow* picker = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->isVisible() && window->title() == QStringLiteral("地点を選ぶ")) {
        picker = qobject_cast<QQuickWindow*>(window);
      }
    }
    state.SetIterationTime(UntilFirstFrame(*picker, started));
    CloseAndForget(*picker);
  }
  CloseAndForget(owner);
}
BENCHMARK(Picker)->Name("BM_ListPicker_100Items")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

class NoActions : public desktop::ShellActions {
 public:
  void OpenSettings(int) override {}
  void ShowAbout() override {}
  void RunCliCommandDialog(QWindow*) override {}
  void Quit() override {}
};

// The shell view model and the main window over it, with a fresh settings
// folder, until the window's first frame.
void MainWindowStart(benchmark::State& state) {
  const QTemporaryDir data;
  engine::VelkorDesktop::SetAppDataDirectoryOverride(data.path().toStdString());
  NoActions actions;
  for (auto _ : state) {
    QElapsedTimer started;
    started.start();
    desktop::MainWindowViewModel shell;
    desktop::MainWindow main(actions);
    main.SetDataContext(&shell);
    state.SetIterationTime(UntilFirstFrame(main.Window(), started));
  }
  engine::VelkorDesktop::SetAppDataDirectoryOverride(std::nullopt);
}
BENCHMARK(MainWindowStart)->Name("BM_MainWindow_FirstFrame")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QT_QUICK_BACKEND", "software", 0);
  const auto application = desktop::CreateApplication(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
