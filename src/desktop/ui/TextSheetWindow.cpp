/*
 * Backs a text window: it splits a read-only text into lines for a list view and saves the current
 * text to a chosen file. A save runs in three stages: the dialog's callback copies the text into
 * bytes, a pool thread writes them, and a queued call brings the outcome back to the application's
 * thread. The window may close between stages, so both callbacks test a QPointer before they touch
 * the view.
 */
#include "desktop/ui/TextSheetWindow.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "desktop/ui/FileDialogs.h"
#include "desktop/ui/WindowService.h"
#include "support/FileSystem.h"
#include "support/FileWriter.h"
#include "support/Log.h"

namespace desktop {

namespace {

// Two columns for the wide characters of East Asian scripts, one otherwise.
int ColumnsOf(char32_t c) {
  // Bounds are inclusive. U+3042 falls in 0x2E80 to 0xA4CF and takes two columns; U+FF71, a
  // half-width letter, lies between 0xFF60 and 0xFFE0 and takes one.
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

TextLines::TextLines(const QString& text, QObject* parent) : QAbstractListModel(parent), text_(text) {
  // For "a\nbc" the starts become 0, 2 and 5. The last is a sentinel one past the end, as if a
  // final line break stood there, so Line can compute each length the same way: 2-1-0 = 1 and
  // 5-1-2 = 2. An empty text gives 0 and 1, which is one empty line.
  starts_.push_back(0);
  int columns = 0;
  for (qsizetype i = 0; i < text_.size(); ++i) {
    const QChar c = text_.at(i);
    if (c == QLatin1Char('\n')) {
      starts_.push_back(i + 1);
      maxColumns_ = std::max(maxColumns_, columns);
      columns = 0;
    } else if (c.isHighSurrogate() && i + 1 < text_.size() && text_.at(i + 1).isLowSurrogate()) {
      columns += ColumnsOf(QChar::surrogateToUcs4(c, text_.at(i + 1)));
      // Skips the low half, so a surrogate pair is measured once as a single character. An
      // unpaired half falls through to the last branch.
      ++i;
    } else if (c == QLatin1Char('\t')) {
      // Advances to the next multiple of eight: from column 3 a tab adds 5, from column 8 it adds
      // 8.
      columns += 8 - columns % 8;
    } else {
      columns += ColumnsOf(c.unicode());
    }
  }
  // The last line has no line break to trigger the comparison in the loop, so it is compared here.
  maxColumns_ = std::max(maxColumns_, columns);
  starts_.push_back(text_.size() + 1);
}

int TextLines::rowCount(const QModelIndex& parent) const {
  // A list has rows only under the invalid root index. The sentinel is not a line, hence the minus
  // one.
  return parent.isValid() ? 0 : static_cast<int>(starts_.size() - 1);
}

QString TextLines::Line(int row) const {
  // Tests row + 1 because the length needs the next start as well; the sentinel provides it for
  // the last line.
  if (row < 0 || static_cast<std::size_t>(row) + 1 >= starts_.size()) return {};
  const qsizetype start = starts_[static_cast<std::size_t>(row)];
  qsizetype length = starts_[static_cast<std::size_t>(row) + 1] - 1 - start;
  // A line break of two characters shows as one.
  if (length > 0 && text_.at(start + length - 1) == QLatin1Char('\r')) --length;
  return text_.mid(start, length);
}

QVariant TextLines::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return Line(index.row());
}

QHash<int, QByteArray> TextLines::roleNames() const { return {{Qt::DisplayRole, QByteArrayLiteral("line")}}; }

TextSheetWindow::TextSheetWindow(Options options, IFileDialogs& dialogs, support::FileSystem& layer)
    : options_(std::move(options)), dialogs_(dialogs), layer_(layer) {
  if (options_.IsReadOnly) lines_ = new TextLines(options_.Text, this);
}

void TextSheetWindow::SetText(const QString& text) {
  // Stops here when a binding writes back the value it has just read, so no signal goes round
  // again.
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
    if (self == nullptr || !path.has_value() || path->isEmpty()) return;
    // The text as it stands now, UTF-8 without a byte-order mark.
    const QByteArray utf8 = self->options_.Text.toUtf8();
    std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The worker gets the file system by pointer and never reads through `self`, since the view
    // may be deleted on its own thread meanwhile. The file system must therefore outlive the
    // write. The bytes are a copy too, so later edits do not reach this save.
    support::FileSystem* layer = &self->layer_;
    QThreadPool::globalInstance()->start([self, layer, target = path->toStdString(), bytes = std::move(bytes)] {
      bool written = false;
      // Everything is caught because an exception must not leave a thread pool task; a failure
      // travels on as `written` being false.
      try {
        support::FileWriter::Replace(target, support::AsBytes(bytes), {}, *layer);
        written = true;
      } catch (const std::exception& error) {
        support::Log::Error(std::string("保存に失敗: ") + error.what());
      } catch (...) {
        support::Log::Error("保存に失敗: unknown error");
      }
      // The application object is the context because the view may be gone. The call runs on the
      // application's thread, so the test of `self` and the signal cannot overlap with a deletion
      // there.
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
  // Open makes the window the view's parent, so the raw pointer needs no delete here. The window
  // exists only after Open, which is why the save dialog's owner is set last.
  view->SetWindow(&WindowService::Open(QStringLiteral("TextSheetWindow"), view, windowOptions));
  return *view;
}

}  // namespace desktop
