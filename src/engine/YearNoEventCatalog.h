#pragma once
// The built-in catalogue of the PatchJGD earthquake-correction events: one
// entry per layer ("yearNo") of the two event data sets, with the names,
// periods and sources that the screens and commands show.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

enum class YearNoEventType : std::int32_t {
  // Every built-in entry.
  Standard = 0,
};

struct YearNoEventCatalogEntry {
  std::string DatasetKey;  // "JGD2011", "JGD2024B"
  std::int32_t YearNo = 0;
  std::string EventName;
  std::optional<std::string> ShortLabel;
  std::optional<std::string> FileName;  // GSI's parameter file(s) of the event
  std::optional<std::int32_t> RecordCount;
  std::optional<std::string> EventDateText;
  std::optional<std::string> EventPeriodText;
  YearNoEventType EventType = YearNoEventType::Standard;
  std::optional<std::int32_t> DisplayOrder;
  std::optional<std::string> Description;
  std::optional<std::string> SourceDocumentName;
  std::optional<std::string> SourceDocumentVersion;
  std::optional<std::string> SourceNote;
  bool IsVerified = true;
  std::optional<std::string> ValidFrom;
  std::optional<std::string> ValidTo;

  // DatasetKey + "-" + YearNo, such as "JGD2011-7".
  std::string Id() const;
  // DisplayOrder when given, else YearNo.
  std::int32_t EffectiveDisplayOrder() const;

  friend bool operator==(const YearNoEventCatalogEntry&, const YearNoEventCatalogEntry&) = default;
};

struct YearNoEventCatalog {
  std::string DatasetKey;
  std::string DisplayName;
  // Ordered by EffectiveDisplayOrder, then YearNo.
  std::vector<YearNoEventCatalogEntry> Entries;
  std::string Source;
  std::int32_t Version = 0;

  friend bool operator==(const YearNoEventCatalog&, const YearNoEventCatalog&) = default;
};

class YearNoEventCatalogStore {
 public:
  static const YearNoEventCatalog& Jgd2011();
  static const YearNoEventCatalog& Jgd2024B();
  // Jgd2011, then Jgd2024B.
  static std::span<const YearNoEventCatalog> All();
};

}  // namespace engine
