/*
 * Shows the files of a command result as rows with a state and a detail, and lets the selected one
 * be opened or checked again. The constructor validates and describes each hand-over entry, counts
 * the states into a summary and gives the rows to a Qt list model. A recheck loads the file on a
 * pool thread and posts the outcome back to the application's thread, where the row is updated.
 * The selection and the rechecking flag decide what may run, and changes to them are signalled.
 */
#include "desktop/results/TovcFileListViewModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <stdexcept>
#include <tuple>

#include "desktop/results/HandoverFiles.h"
#include "desktop/results/HandoverMembers.h"
#include "engine/VelkorTransformer.h"
#include "formats/JsonDocument.h"
#include "geodata/GeoFileFormat.h"
#include "session/FileConversionSession.h"
#include "support/Text.h"

namespace desktop {
namespace {

using formats::JsonNode;

// These texts are both shown in the list and compared when the summary is counted, so Describe and
// RecheckFile must use the same constants.
constexpr const char* kPassed = "合格";
constexpr const char* kMissing = "足りない";
constexpr const char* kConflicting = "食い違い";
constexpr const char* kFailed = "失敗";

// A member placed into a one-line detail: a text without quotes, a number or
// boolean as written, an object or array as compact JSON (the indented form
// would break the line), nothing for a missing or null member.
std::string InlineText(const JsonNode& node) {
  if (node.IsObject() || node.IsArray()) return node.Compact();
  return HandoverMembers::Text(node);
}

std::string StringMember(const JsonNode& entry, const char* name) {
  const JsonNode member = entry.Member(name);
  // Missing and null members read as empty. Other kinds have already been refused by CheckEntry
  // for the names checked there.
  return member.IsString() ? std::string(member.Text()) : std::string();
}

// Refuses an entry that the list would otherwise show half-read.
void CheckEntry(const JsonNode& entry, std::size_t index) {
  // The position counts from 0, as in the JSON array, whereas the Number shown in the list starts
  // at 1. A message about files[0] concerns row 1.
  const std::string where = "files[" + std::to_string(index) + "]";
  if (!entry.IsObject()) throw std::invalid_argument(where + " がオブジェクトではありません");
  const auto checkText = [](const JsonNode& node, const std::string& name) {
    // Missing and null are accepted, so an optional text may be left out; a number or an object in
    // its place throws.
    if (HandoverMembers::Given(node) && !node.IsString())
      throw std::invalid_argument(name + " が文字列ではありません");
  };
  for (const char* name : {"file", "format", "status", "error"}) {
    checkText(entry.Member(name), where + "." + name);
  }
  const JsonNode missing = entry.Member("missing");
  // A "missing" member that is not an array is no error: MissingLabels reads it as an empty list.
  if (!missing.IsArray()) return;
  for (std::size_t i = 0; i < missing.Size(); ++i) {
    const JsonNode element = missing.At(i);
    const std::string name = where + ".missing[" + std::to_string(i) + "]";
    if (element.IsNull()) continue;
    if (!element.IsObject()) throw std::invalid_argument(name + " がオブジェクトではありません");
    checkText(element.Member("label"), name + ".label");
  }
}

std::vector<JsonNode> ArrayElements(const JsonNode& node) {
  std::vector<JsonNode> elements;
  if (!node.IsArray()) return elements;
  for (std::size_t i = 0; i < node.Size(); ++i) elements.push_back(node.At(i));
  return elements;
}

struct RecheckOutcome {
  std::optional<std::string> Format;
  std::string State;
  std::string Detail;
};

// Loads the file afresh, with the sidecar that lies beside it now.
RecheckOutcome RecheckFile(const std::string& path) {
  RecheckOutcome outcome;
  try {
    engine::VelkorTransformer transformer;
    session::FileConversionSession session(transformer);
    session.LoadFile(path, false);
    if (session.ErrorMessage) {
      outcome.State = kFailed;
      outcome.Detail = *session.ErrorMessage;
      return outcome;
    }
    // Set only after a successful load. On failure it stays empty, and FinishRecheck then leaves
    // the row's previous format in place.
    if (session.InputFormat) outcome.Format = std::string(geodata::GeoFileFormatInfo::RawValue(*session.InputFormat));
    std::vector<std::string> missing;
    for (const geodata::SidecarStatusRow& row : session.InputSidecarStatus()) {
      if (row.IsMissing) missing.push_back(row.Item);
    }
    // The state depends on the input reference alone. The collected items are shown as detail only
    // when it is unset; otherwise the row passes with an empty detail.
    if (session.InputCRSIsUnset()) {
      outcome.State = kMissing;
      outcome.Detail = support::JoinTexts(missing, "・");
    } else {
      // Other missing items do not stop a conversion once the reference is known.
      outcome.State = kPassed;
    }
  } catch (const std::exception& error) {
    outcome.State = kFailed;
    outcome.Detail = error.what();
  } catch (...) {
    outcome.State = kFailed;
    outcome.Detail = "unknown failure";
  }
  return outcome;
}

}  // namespace

std::string TovcFileRow::Name() const {
  const std::size_t slash = File.rfind('/');
  // Only a forward slash separates folders: "a/b.csv" gives "b.csv", and a name without a slash is
  // returned whole.
  return slash == std::string::npos ? File : File.substr(slash + 1);
}

// ---- Rows -------------------------------------------------------------------

TovcFileRows::TovcFileRows(std::vector<TovcFileRow> rows, QObject* parent)
    : QAbstractListModel(parent), rows_(std::move(rows)) {}

// The list is flat. A valid parent is a row, and rows have no children.
int TovcFileRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant TovcFileRows::data(const QModelIndex& index, int role) const {
  // Views may ask with an invalid or outdated index, so the range is checked before the unsigned
  // cast below.
  if (!index.isValid() || index.row() < 0 || index.row() >= Count()) return {};
  const TovcFileRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case NumberRole: return row.Number;
    case FileRole: return QString::fromStdString(row.File);
    case NameRole: return QString::fromStdString(row.Name());
    case FormatRole: return QString::fromStdString(row.Format);
    case StateRole: return QString::fromStdString(row.State);
    case DetailRole: return QString::fromStdString(row.Detail);
    default: return {};
  }
}

QHash<int, QByteArray> TovcFileRows::roleNames() const {
  // Views bind to these names, so renaming one breaks the bindings that use it.
  return {{NumberRole, "number"}, {FileRole, "file"},   {NameRole, "name"},
          {FormatRole, "format"}, {StateRole, "state"}, {DetailRole, "detail"}};
}

void TovcFileRows::SetFormat(int row, const std::string& value) { Set(row, &TovcFileRow::Format, value, FormatRole); }
void TovcFileRows::SetState(int row, const std::string& value) { Set(row, &TovcFileRow::State, value, StateRole); }
void TovcFileRows::SetDetail(int row, const std::string& value) { Set(row, &TovcFileRow::Detail, value, DetailRole); }

// Shared by the three setters: the member pointer selects the field, and the role tells views
// which value to read again. The two must belong together, or a view refreshes the wrong value. A
// row out of range throws from at(), and a negative one becomes a huge index and throws too.
void TovcFileRows::Set(int row, std::string TovcFileRow::*member, const std::string& value, Role role) {
  std::string& field = rows_.at(static_cast<std::size_t>(row)).*member;
  // Setting an equal value emits nothing, which spares views a refresh.
  if (field == value) return;
  field = value;
  const QModelIndex at = index(row);
  emit dataChanged(at, at, {role});
}

// ---- View model --------------------------------------------------------------

TovcFileListViewModel::TovcFileListViewModel(QString title, const std::vector<JsonNode>& files,
                                             std::function<void(const std::string& path)> openFile,
                                             std::string workingFolder, QObject* parent)
    : QObject(parent), OpenFile(std::move(openFile)), title_(std::move(title)),
      workingFolder_(std::move(workingFolder)) {
  std::vector<TovcFileRow> rows;
  rows.reserve(files.size());
  int passed = 0, missing = 0, conflicting = 0, failed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const JsonNode& entry = files[i];
    // Checked before anything is read from the entry. A bad entry throws out of the constructor,
    // so no list is made from the remaining files.
    CheckEntry(entry, i);
    TovcFileRow row;
    row.Number = static_cast<int>(i) + 1;
    row.File = StringMember(entry, "file");
    row.Format = StringMember(entry, "format");
    std::tie(row.State, row.Detail) = Describe(entry);
    // The comparison adds 1 or 0. Describe returns one of these four states, so the counts add up
    // to the number of rows.
    passed += row.State == kPassed;
    missing += row.State == kMissing;
    conflicting += row.State == kConflicting;
    failed += row.State == kFailed;
    rows.push_back(std::move(row));
  }
  // Computed once here; FinishRecheck does not recount, so the summary keeps describing the result
  // as handed over. It has to precede the move of rows below, as it reads their size.
  summary_ = std::to_string(rows.size()) + " 件: 合格 " + std::to_string(passed) + "・足りない " +
             std::to_string(missing) + "・食い違い " + std::to_string(conflicting) + "・失敗 " +
             std::to_string(failed);
  // The view model is the Qt parent and deletes the rows with itself.
  rows_ = new TovcFileRows(std::move(rows), this);
}

TovcFileListViewModel::~TovcFileListViewModel() = default;

// Maps the command's status to a state and a one-line detail. Conflicts come before invalid
// values, all joined with "・". An invalid entry with id "zone", value 99 and reason "range" reads
// zone=99（range）.
std::pair<std::string, std::string> TovcFileListViewModel::Describe(const JsonNode& entry) {
  const std::string status = StringMember(entry, "status");
  if (status == "ok") return {kPassed, {}};
  if (status == "missing_parameters") {
    return {kMissing, support::JoinTexts(HandoverMembers::MissingLabels(entry), "・")};
  }
  if (status == "invalid_input") {
    std::vector<std::string> parts;
    for (const JsonNode& conflict : ArrayElements(entry.Member("conflicts"))) {
      parts.push_back(InlineText(conflict.Member("id")) + ": ファイル " + InlineText(conflict.Member("file")) +
                      "／.acrs " + InlineText(conflict.Member("acrs")));
    }
    for (const JsonNode& invalid : ArrayElements(entry.Member("invalid"))) {
      parts.push_back(InlineText(invalid.Member("id")) + "=" + InlineText(invalid.Member("value")) + "（" +
                      InlineText(invalid.Member("reason")) + "）");
    }
    return {kConflicting, support::JoinTexts(parts, "・")};
  }
  // Any other status, including a missing one, counts as failed, and the detail is then the
  // entry's error text or empty.
  return {kFailed, StringMember(entry, "error")};
}

const TovcFileRow* TovcFileListViewModel::Selected() const {
  return selected_ >= 0 ? &rows_->At(selected_) : nullptr;
}

void TovcFileListViewModel::SetSelectedIndex(int index) {
  // An index outside the rows clears the selection instead of being clamped: with three rows, 3
  // and -5 both become -1.
  const int value = index >= 0 && index < rows_->Count() ? index : -1;
  if (value == selected_) return;
  // Stored before the signals, so that listeners reading the selection already see the new row.
  selected_ = value;
  emit SelectedChanged();
  emit propertyChanged(QStringLiteral("Selected"));
  emit CanExecuteChanged();
}

std::string TovcFileListViewModel::ResolvedPath(const TovcFileRow& row) const {
  // An empty name stays empty; resolving it against the working folder would not name a file.
  return row.File.empty() ? std::string() : HandoverFiles::Resolve(row.File, workingFolder_);
}

void TovcFileListViewModel::OpenSelected() {
  if (!CanOpenSelected() || !OpenFile) return;
  OpenFile(ResolvedPath(*Selected()));
}

void TovcFileListViewModel::Recheck() {
  if (!CanRecheck()) return;
  // The row and path are fixed here, because the selection may move while the file is loading. The
  // outcome then still reaches the row it was made for.
  const int row = selected_;
  const std::string path = ResolvedPath(rows_->At(row));
  // Raised before the work is queued and lowered again in FinishRecheck.
  SetRechecking(true);
  const QPointer<TovcFileListViewModel> self(this);
  QThreadPool::globalInstance()->start([self, row, path] {
    RecheckOutcome outcome = RecheckFile(path);
    // The view model lives on the UI thread and is only looked at there,
    // where its window cannot close during the call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, row, outcome = std::move(outcome)] {
          if (self != nullptr) self->FinishRecheck(row, outcome.Format, outcome.State, outcome.Detail);
        },
        Qt::QueuedConnection);
  });
}

// The row is complete before the flag drops and RecheckFinished is emitted, so a listener reads
// the new state and detail. The detail is written even when empty, which removes the text of an
// earlier failure once the file passes.
void TovcFileListViewModel::FinishRecheck(int row, const std::optional<std::string>& format, const std::string& state,
                                          const std::string& detail) {
  if (format) rows_->SetFormat(row, *format);
  rows_->SetState(row, state);
  rows_->SetDetail(row, detail);
  SetRechecking(false);
  emit RecheckFinished(row);
}

void TovcFileListViewModel::SetRechecking(bool value) {
  if (value == rechecking_) return;
  rechecking_ = value;
  emit propertyChanged(QStringLiteral("IsRechecking"));
  emit CanExecuteChanged();
}

}  // namespace desktop
