#pragma once
// A JSON object of the JSON file writers whose members are written in the
// root locale's collation order of their names (ICU root collator, default
// strength), names that collate equal in UTF-16 order. Sort keys are cached
// per thread, so ordering a member list costs no collator call per
// comparison; each thread uses its own clone of one collator.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/JsonOutValue.h"

namespace formats {

enum class KeyCollation { Plain, Numeric };

// Negative, zero or positive: collation of the names (with numeric ordering
// of digit runs for Numeric), then UTF-16 order.
int CompareJsonKeys(KeyCollation collation, std::string_view a, std::string_view b);

class CollatedJsonObject : public support::JsonOutValue {
 public:
  explicit CollatedJsonObject(KeyCollation collation) : collation_(collation) {}

  // Adds a member or replaces the value of an existing one; an empty
  // pointer adds nothing.
  void Set(std::string_view name, support::JsonOutPtr value);
  void Set(std::string_view name, std::string text) { Set(name, support::JsonOutValue::Str(std::move(text))); }
  const support::JsonOutPtr* Find(std::string_view name) const;
  std::size_t Size() const { return members_.size(); }

  void Write(std::string& out, int level) const override;

 private:
  KeyCollation collation_;
  std::vector<std::pair<std::string, support::JsonOutPtr>> members_;
};

}  // namespace formats
