#pragma once
// The one change protocol of the view models' observable properties: only a
// real change announces itself, as propertyChanging with the property's name,
// then the stored value, the property's own signal and propertyChanged.

#include <QString>

namespace desktop {

template <typename Owner, typename T>
bool ChangeProperty(Owner& owner, T& field, const T& value, const char* name, void (Owner::*changed)()) {
  if (field == value) return false;
  const QString text = QString::fromLatin1(name);
  emit owner.propertyChanging(text);
  field = value;
  emit(owner.*changed)();
  emit owner.propertyChanged(text);
  return true;
}

}  // namespace desktop
