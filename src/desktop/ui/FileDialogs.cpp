/*
 * Shows the platform's save dialog without blocking and turns its signals into a single answer.
 * Both signal handlers share one callback, and whichever runs first takes it.
 */
#include "desktop/ui/FileDialogs.h"

#include <QFileDialog>
#include <QUrl>
#include <QWindow>

#include <memory>
#include <utility>

namespace desktop {

namespace {

class QtFileDialogs final : public IFileDialogs {
 public:
  void SaveFile(const SaveFileRequest& request, std::function<void(std::optional<QString>)> done) override {
    auto* dialog = new QFileDialog(nullptr, request.Title);
    // Nobody else holds the dialog, so it deletes itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(request.TypeLabel + QStringLiteral(" (") + request.Pattern + QStringLiteral(")"));
    dialog->setDefaultSuffix(request.DefaultSuffix);
    dialog->selectFile(request.SuggestedName);
    dialog->setWindowModality(Qt::WindowModal);
    // Answered once: by the accepted file or by the dialog closing without one.
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    QObject::connect(dialog, &QFileDialog::urlSelected, dialog, [answer](const QUrl& url) {
      // The exchange leaves the shared callback empty before it is called, so the finished signal
      // that follows an accepted file finds nothing to answer.
      auto callback = std::exchange(*answer, nullptr);
      if (!callback) return;
      if (url.isLocalFile()) {
        callback(url.toLocalFile());
      } else {
        // A URL that is not a local file has no path to give and is answered like a cancel.
        callback(std::nullopt);
      }
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [answer](int) {
      auto callback = std::exchange(*answer, nullptr);
      if (callback) callback(std::nullopt);
    });
    // Forces the native window into being; before that windowHandle() may be null and the owner
    // could not be set. This has to precede open(), so that the dialog is already tied to its
    // owner when it appears.
    dialog->winId();
    if (request.Owner != nullptr && dialog->windowHandle() != nullptr) {
      dialog->windowHandle()->setTransientParent(request.Owner);
    }
    dialog->open();
  }
};

}  // namespace

IFileDialogs& PlatformFileDialogs() {
  static QtFileDialogs dialogs;
  return dialogs;
}

}  // namespace desktop
