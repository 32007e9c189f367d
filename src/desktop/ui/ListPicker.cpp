/*
 * Shows sections of items in a modal window and reports the clicked one through a continuation. A
 * click only records the item and asks for the window to close; the answer is sent from the
 * OnClosed callback, so a pick and a cancel take the same path. The overload for plain items and
 * the IListPicker implementation both end in the PickAsync that takes sections.
 */
#include "desktop/ui/ListPicker.h"

#include <QPointer>
#include <QVariantMap>

#include <stdexcept>
#include <utility>

#include "desktop/ui/WindowService.h"

namespace desktop {

ListPickerWindow::ListPickerWindow(QString heading, std::vector<PickerSection> sections, QString cancelText)
    : heading_(std::move(heading)), sections_(std::move(sections)), cancelText_(std::move(cancelText)) {}

QVariantList ListPickerWindow::SectionsForView() const {
  // Only what the layout shows: the values stay here.
  QVariantList sections;
  for (const PickerSection& section : sections_) {
    QVariantList items;
    for (const PickerItem& item : section.Items) {
      // The order of sections and items must stay that of sections_, since OnItemClick receives
      // positions in these lists.
      items.append(QVariantMap{{QStringLiteral("label"), item.Label},
                               {QStringLiteral("detail"), item.Detail.value_or(QString())},
                               {QStringLiteral("hasDetail"), item.HasDetail()},
                               {QStringLiteral("isSelected"), item.IsSelected}});
    }
    sections.append(QVariantMap{{QStringLiteral("title"), section.Title.value_or(QString())},
                                {QStringLiteral("hasTitle"), section.HasTitle()},
                                {QStringLiteral("items"), items}});
  }
  return sections;
}

void ListPickerWindow::OnItemClick(int section, int item) {
  if (section < 0 || static_cast<std::size_t>(section) >= sections_.size()) return;
  const auto& items = sections_[static_cast<std::size_t>(section)].Items;
  if (item < 0 || static_cast<std::size_t>(item) >= items.size()) return;
  // Points into sections_, which is not changed after construction, so the pointer holds as long
  // as this object does. It must be set before the signal, because closing leads to the code that
  // reads it.
  picked_ = &items[static_cast<std::size_t>(item)];
  emit closeRequested();
}

void ListPickerWindow::PickAsync(QWindow* owner, const QString& heading, std::vector<PickerSection> sections,
                                 const QString& cancelText, PickContinuation done) {
  if (owner == nullptr) throw std::invalid_argument("ListPickerWindow::PickAsync: owner is none");
  auto* view = new ListPickerWindow(heading, std::move(sections), cancelText);
  // Watched rather than held: if the view is already gone when OnClosed runs, the pointer reads
  // null and the answer is "not picked".
  const QPointer<ListPickerWindow> watched(view);
  WindowOptions options;
  options.Owner = owner;
  options.Modal = true;
  options.OnClosed = [watched, done = std::move(done)] {
    PickResult result;
    if (watched != nullptr && watched->PickedItem() != nullptr) {
      // Picked is set apart from the value because an item may carry a null QVariant, which would
      // otherwise look like a cancel.
      result.Picked = true;
      result.Value = watched->PickedItem()->Value;
    }
    if (done) done(result);
  };
  WindowService::Open(QStringLiteral("ListPickerWindow"), view, options);
}

void ListPickerWindow::PickAsync(QWindow* owner, const QString& heading, std::vector<PickerItem> items,
                                 const QString& cancelText, PickContinuation done) {
  // An untitled section makes HasTitle() false; an empty item list still gives one section, with
  // nothing to click.
  std::vector<PickerSection> sections(1);
  sections.front().Items = std::move(items);
  PickAsync(owner, heading, std::move(sections), cancelText, std::move(done));
}

namespace {

class WindowPicker final : public IListPicker {
 public:
  void PickAsync(QWindow* owner, const QString& heading, std::vector<PickerSection> sections,
                 const QString& cancelText, PickContinuation done) override {
    ListPickerWindow::PickAsync(owner, heading, std::move(sections), cancelText, std::move(done));
  }
};

}  // namespace

IListPicker& WindowListPicker() {
  static WindowPicker picker;
  return picker;
}

}  // namespace desktop
