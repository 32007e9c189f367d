#pragma once
// The program's window for a long text: a heading bar and a scrolling text
// box, read-only or editable, with an optional command that saves the text
// as a ".txt" file. Screens open it through OpenTextSheet, owned and not
// modal.
//
// A save replaces the chosen file atomically on a worker thread (a
// temporary beside it, flushed, then renamed over it, keeping its mode and
// never writing through a link), so a failure part-way leaves the old file
// whole; the failure is one ERROR line in the log and the window stays as it
// was.
//
// A read-only text is shown as a list of lines that draws only the lines in
// view: a text box lays out the whole text at once, which takes minutes and
// gigabytes for a file of some megabytes.

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QWindow;

namespace support {
class FileSystem;
}

namespace desktop {

class IFileDialogs;

// The lines of a text, as a list with the role "line".
class TextLines final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int MaxColumns READ MaxColumns CONSTANT)

 public:
  explicit TextLines(const QString& text, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The width of the longest line in columns of the monospaced face
  // (ideographs and other wide characters take two).
  int MaxColumns() const { return maxColumns_; }
  QString Line(int row) const;

 private:
  QString text_;
  std::vector<qsizetype> starts_;  // each line's first character; one more at the end
  int maxColumns_ = 0;
};

class TextSheetWindow final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Heading READ Heading CONSTANT)
  Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
  Q_PROPERTY(bool IsReadOnly READ IsReadOnly CONSTANT)
  Q_PROPERTY(bool CanSave READ CanSave CONSTANT)
  Q_PROPERTY(QString SuggestedFileName READ SuggestedFileName CONSTANT)
  // The lines of a read-only text; none for an editable one.
  Q_PROPERTY(QObject* Lines READ Lines CONSTANT)

 public:
  struct Options {
    QString Heading;
    QString Text;
    bool IsReadOnly = true;
    bool CanSave = false;
    QString SuggestedFileName = QStringLiteral("text");
  };

  TextSheetWindow(Options options, IFileDialogs& dialogs, support::FileSystem& layer);

  const QString& Heading() const { return options_.Heading; }
  const QString& Text() const { return options_.Text; }
  void SetText(const QString& text);
  bool IsReadOnly() const { return options_.IsReadOnly; }
  bool CanSave() const { return options_.CanSave; }
  const QString& SuggestedFileName() const { return options_.SuggestedFileName; }
  QObject* Lines() const { return lines_; }

  // The window the save dialog belongs to.
  void SetWindow(QWindow* window);

  // Asks for a path and writes the current text there (see above).
  Q_INVOKABLE void OnSave();

 signals:
  void TextChanged();
  void propertyChanged(const QString& name);
  // A save has ended, written or not (after its log line).
  void SaveFinished(bool written);

 private:
  Options options_;
  IFileDialogs& dialogs_;
  support::FileSystem& layer_;
  QPointer<QWindow> window_;
  TextLines* lines_ = nullptr;
};

// Opens a text sheet owned by the owner's window and returns its view, which
// lives as long as the window.
TextSheetWindow& OpenTextSheet(QWindow* owner, TextSheetWindow::Options options);
TextSheetWindow& OpenTextSheet(QWindow* owner, TextSheetWindow::Options options, IFileDialogs& dialogs,
                               support::FileSystem& layer);

}  // namespace desktop
