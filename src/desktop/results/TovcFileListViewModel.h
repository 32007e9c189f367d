#pragma once
// The files that a handed-over check or sidecar audit names, as a list: one
// row per file with its format, its verdict ("合格", "足りない", "食い違い",
// "失敗") and the reason, a summary that counts the verdicts, opening the
// selected row's file in the file conversion screen, and re-checking the
// selected row after its ".acrs" sidecar was corrected.
//
// The view model keeps no JSON node: the hand-over document is gone once the
// dispatch returns. A relative path of a row is resolved against the
// hand-over's working folder, never against the program's own.
//
// UI thread only. A re-check reads the file on a worker thread (a large file
// must not freeze the window); its row is then updated on the UI thread,
// State before Detail, and both commands stay disabled until it has.

#include <QAbstractListModel>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace formats {
class JsonNode;
}

namespace desktop {

// One checked file. Number, File (and so Name) never change; Format, State
// and Detail change only through a re-check.
struct TovcFileRow {
  int Number = 0;     // position in the list, from 1
  std::string File;   // as the hand-over gives it; empty when it gives none
  std::string Format; // storage text ("csv", "dxf", ...)
  std::string State;
  std::string Detail;

  // The text after the last "/".
  std::string Name() const;
  bool operator==(const TovcFileRow&) const = default;
};

// The rows as a list model, one role per member: "number", "file", "name",
// "format", "state", "detail". Changing a member announces that row and role.
class TovcFileRows final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int Count READ Count CONSTANT)

 public:
  enum Role { NumberRole = Qt::UserRole + 1, FileRole, NameRole, FormatRole, StateRole, DetailRole };

  TovcFileRows(std::vector<TovcFileRow> rows, QObject* parent);

  int Count() const { return static_cast<int>(rows_.size()); }
  const TovcFileRow& At(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  const std::vector<TovcFileRow>& All() const { return rows_; }

  void SetFormat(int row, const std::string& value);
  void SetState(int row, const std::string& value);
  void SetDetail(int row, const std::string& value);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  void Set(int row, std::string TovcFileRow::*member, const std::string& value, Role role);

  std::vector<TovcFileRow> rows_;
};

class TovcFileListViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Title READ TitleText CONSTANT)
  Q_PROPERTY(QObject* Rows READ RowsObject CONSTANT)
  Q_PROPERTY(QString Summary READ SummaryText CONSTANT)
  // The selected row's position from 0; -1 for none.
  Q_PROPERTY(int Selected READ SelectedIndex WRITE SetSelectedIndex NOTIFY SelectedChanged)
  Q_PROPERTY(bool CanOpenSelected READ CanOpenSelected NOTIFY CanExecuteChanged)
  Q_PROPERTY(bool CanRecheck READ CanRecheck NOTIFY CanExecuteChanged)
  Q_PROPERTY(bool IsRechecking READ IsRechecking NOTIFY CanExecuteChanged)

 public:
  // Builds the rows and the summary from the "files" entries, in order.
  // Throws std::invalid_argument naming the member ("files[2].file
  // が文字列ではありません") for an entry member of the wrong kind; a null
  // member counts as absent.
  TovcFileListViewModel(QString title, const std::vector<formats::JsonNode>& files,
                        std::function<void(const std::string& path)> openFile, std::string workingFolder,
                        QObject* parent = nullptr);
  ~TovcFileListViewModel() override;

  // The verdict and its reason for one entry, by its "status".
  static std::pair<std::string, std::string> Describe(const formats::JsonNode& entry);

  const QString& Title() const { return title_; }
  TovcFileRows& Rows() { return *rows_; }
  const TovcFileRows& Rows() const { return *rows_; }
  const std::string& Summary() const { return summary_; }
  const std::string& WorkingFolder() const { return workingFolder_; }

  // The selected row; none when nothing is selected.
  const TovcFileRow* Selected() const;
  int SelectedIndex() const { return selected_; }
  // Positions outside the rows select nothing.
  void SetSelectedIndex(int index);

  bool CanOpenSelected() const { return selected_ >= 0 && !rechecking_; }
  bool CanRecheck() const { return CanOpenSelected(); }
  bool IsRechecking() const { return rechecking_; }

  // The selected row's file through OpenFile, a relative path resolved
  // against the working folder (an empty one stays empty); nothing without
  // a selection or while a re-check runs.
  Q_INVOKABLE void OpenSelected();
  // Reads the selected row's file again with its current sidecar and
  // updates that row (the summary keeps its first counts); nothing without
  // a selection or while a re-check runs. RecheckFinished follows.
  Q_INVOKABLE void Recheck();

  // The path a row's file is opened and read at.
  std::string ResolvedPath(const TovcFileRow& row) const;

  std::function<void(const std::string& path)> OpenFile;

 signals:
  void propertyChanged(const QString& name);
  void SelectedChanged();
  void CanExecuteChanged();
  // A re-check has updated its row.
  void RecheckFinished(int row);

 private:
  QString TitleText() const { return title_; }
  QObject* RowsObject() const { return rows_; }
  QString SummaryText() const { return QString::fromStdString(summary_); }
  void SetRechecking(bool value);
  void FinishRecheck(int row, const std::optional<std::string>& format, const std::string& state,
                     const std::string& detail);

  QString title_;
  std::string workingFolder_;
  TovcFileRows* rows_ = nullptr;  // a child of this object
  std::string summary_;
  int selected_ = -1;
  bool rechecking_ = false;
};

}  // namespace desktop
