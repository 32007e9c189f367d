#pragma once
// The program's one modal list dialog: sections of items under a header bar
// with a cancel link and the heading; a click on an item closes it and hands
// the item's value to the caller. The picker knows nothing of what the
// values mean. Screens take an IListPicker, so that their tests can answer a
// pick without a window.

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class QWindow;

namespace desktop {

struct PickerItem {
  QString Label;
  std::optional<QString> Detail;
  QVariant Value;  // a null QVariant stands for none
  bool IsSelected = false;

  bool HasDetail() const { return Detail.has_value() && !Detail->isEmpty(); }
};

struct PickerSection {
  std::optional<QString> Title;
  std::vector<PickerItem> Items;

  bool HasTitle() const { return Title.has_value() && !Title->isEmpty(); }
};

// Picked with the item's value (which may be null), or not picked.
struct PickResult {
  bool Picked = false;
  QVariant Value;
};
using PickContinuation = std::function<void(const PickResult&)>;

class IListPicker {
 public:
  virtual ~IListPicker() = default;
  // Shows the sections modally over the owner and answers once the window
  // has closed. A null owner raises std::invalid_argument at once.
  virtual void PickAsync(QWindow* owner, const QString& heading, std::vector<PickerSection> sections,
                         const QString& cancelText, PickContinuation done) = 0;
};

// The view of one picker window.
class ListPickerWindow final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Heading READ Heading CONSTANT)
  Q_PROPERTY(QString CancelText READ CancelText CONSTANT)
  Q_PROPERTY(QVariantList Sections READ SectionsForView CONSTANT)

 public:
  ListPickerWindow(QString heading, std::vector<PickerSection> sections, QString cancelText);

  const QString& Heading() const { return heading_; }
  const QString& CancelText() const { return cancelText_; }
  const std::vector<PickerSection>& Sections() const { return sections_; }
  // The clicked item; none until one is clicked.
  const PickerItem* PickedItem() const { return picked_; }

  // A click on the item at (section, item): remembers it and closes.
  // Positions out of range are ignored.
  Q_INVOKABLE void OnItemClick(int section, int item);

  static void PickAsync(QWindow* owner, const QString& heading, std::vector<PickerSection> sections,
                        const QString& cancelText, PickContinuation done);
  // The items as one section without a title.
  static void PickAsync(QWindow* owner, const QString& heading, std::vector<PickerItem> items,
                        const QString& cancelText, PickContinuation done);

 signals:
  void closeRequested();

 private:
  QVariantList SectionsForView() const;

  QString heading_;
  std::vector<PickerSection> sections_;
  QString cancelText_;
  const PickerItem* picked_ = nullptr;
};

// The picker that opens ListPickerWindow.
IListPicker& WindowListPicker();

}  // namespace desktop
