/*
 * Shows a text in a window and saves it to a file the user picks. Saving passes through three
 * steps: the file dialog's callback takes a copy of the text, a pool thread writes it, and a
 * queued call on the application's thread emits SaveFinished. The window may be closed at each of
 * these points, so they hold it through a QPointer.
 */
#include "desktop/TextSheetWindow.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QThreadPool>

#include <exception>
#include <string>
#include <utility>

#include "desktop/FileDialogs.h"
#include "desktop/WindowService.h"
#include "support/FileSystem.h"
#include "support/FileWriter.h"
#include "support/Log.h"

namespace desktop {

TextSheetWindow::TextSheetWindow(Options options, IFileDialogs& dialogs, support::FileSystem& layer)
    : options_(std::move(options)), dialogs_(dialogs), layer_(layer) {}

void TextSheetWindow::SetText(const QString& text) {
  // An unchanged text emits nothing, so writing back the value just read does not set off another
  // round of change signals.
  if (text == options_.Text) return;
  options_.Text = text;
  emit TextChanged();
  emit propertyChanged(QStringLiteral("Text"));
}

void TextSheetWindow::SetWindow(QWindow* window) { window_ = window; }

void TextSheetWindow::OnSave() {
  SaveFileRequest request;
  request.Owner = window_;
  request.Title = QStringLiteral("名前を付けて保存");
  request.SuggestedName = options_.SuggestedFileName;
  request.TypeLabel = QStringLiteral("テキスト");
  request.Pattern = QStringLiteral("*.txt");
  request.DefaultSuffix = QStringLiteral("txt");
  const QPointer<TextSheetWindow> self(this);
  dialogs_.SaveFile(request, [self](std::optional<QString> path) {
    // A window gone meanwhile, a cancelled dialog or an empty path ends the save here, without a
    // SaveFinished.
    if (self == nullptr || !path.has_value() || path->isEmpty()) return;
    // The text as it stands now, UTF-8 without a byte-order mark.
    const QByteArray utf8 = self->options_.Text.toUtf8();
    // The pool task owns this copy, so later edits or closing the window do not affect the write.
    std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // Taken now because the task must not reach through self, which may be gone by then. The file
    // system object has to outlive the write.
    support::FileSystem* layer = &self->layer_;
    QThreadPool::globalInstance()->start([self, layer, target = path->toStdString(), bytes = std::move(bytes)] {
      bool written = false;
      try {
        support::FileWriter::Replace(target, support::AsBytes(bytes), {}, *layer);
        written = true;
      } catch (const std::exception& error) {
        support::Log::Error(std::string("保存に失敗: ") + error.what());
      } catch (...) {
        support::Log::Error("保存に失敗: unknown error");
      }
      // The signal is emitted on the application's thread, where self can be tested and used
      // without racing the window's destruction.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, written] {
            if (self != nullptr) emit self->SaveFinished(written);
          },
          Qt::QueuedConnection);
    });
  });
}

TextSheetWindow& OpenTextSheet(QWindow* owner, TextSheetWindow::Options options) {
  return OpenTextSheet(owner, std::move(options), PlatformFileDialogs(), support::CurrentFileSystem());
}

TextSheetWindow& OpenTextSheet(QWindow* owner, TextSheetWindow::Options options, IFileDialogs& dialogs,
                               support::FileSystem& layer) {
  auto* view = new TextSheetWindow(std::move(options), dialogs, layer);
  WindowOptions windowOptions;
  windowOptions.Owner = owner;
  // The window exists only once Open returns, so it is handed to the view last; OnSave uses it as
  // the owner of the dialog.
  view->SetWindow(&WindowService::Open(QStringLiteral("TextSheetWindow"), view, windowOptions));
  return *view;
}

}  // namespace desktop
