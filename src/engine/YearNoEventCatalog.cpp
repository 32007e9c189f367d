/*
 * Turns two compile-time tables of earthquake-correction layers into catalogue objects once and
 * hands out references to them. Build copies each table row into an owning entry, changes empty
 * text into an absent value and sorts the result. Catalogues keeps both results in a
 * function-local static, which the store's accessors index or view. The first call of an accessor
 * therefore pays for building both, and later calls share the same constant objects.
 */
#include "engine/YearNoEventCatalog.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace engine {
namespace {

// The text fields are views of string literals, which live as long as the program, so the tables
// can be constexpr.
struct Row {
  // Written out because it is not the row's index: in the second table number 3 stands at index 2.
  std::int32_t YearNo;
  std::string_view EventName;
  std::string_view ShortLabel;
  std::string_view FileName;
  std::int32_t RecordCount;
  std::string_view EventDate;  // empty: none
  std::string_view Period;
  std::string_view DocumentVersion;  // empty: none
  std::string_view SourceNote;       // empty: none
};

constexpr Row kJgd2011Rows[] = {
    {0, "十勝沖地震", "十勝沖地震", "tokachi2003.par", 33220, "", "2003年補正", "", ""},
    {1, "十勝沖地震（補完）", "十勝沖補完", "tokachi2003b.par", 8602, "", "2003年補完補正", "",
     "補完データ"},
    {2, "福岡県西方沖地震", "福岡西方沖地震", "fukuoka2005.par", 1165, "", "2005年補正", "", ""},
    {3, "能登半島地震", "能登半島地震", "noto2007_BL.par", 604, "", "2007年補正", "", ""},
    {4, "中越沖地震", "中越沖地震", "chuetsuoki2007.par", 694, "", "2007年補正", "", ""},
    {5, "岩手・宮城内陸地震", "岩手・宮城内陸地震", "iwatemiyagi2008.par", 7851, "", "2008年補正",
     "", ""},
    {6, "宮古島三角点改測（平成19・20年度）", "宮古島三角点改測", "miyakojima2008.par", 348, "",
     "2008年度改測", "", "地震ではなく宮古島市全域の三角点改測に伴う補正（2009-04-01 公開）"},
    {7, "東北地方太平洋沖地震", "東北地方太平洋沖地震", "touhokutaiheiyouoki2011.par", 161053, "",
     "2011年補正", "", ""},
};

// There is no event number 2 in this data set.
constexpr Row kJgd2024BRows[] = {
    {0, "平成28年熊本地震", "平成28年熊本地震", "kumamoto2016_BL.par", 10651, "", "2016年補正", "",
     ""},
    {1, "令和6年能登半島地震", "能登半島地震", "noto2024_BL.par + noto2024_02BL.par", 17220, "",
     "2024年補正", "", "本・補完を1つに統合（mesh_corrections_new）"},
    {3, "日向灘地震", "日向灘地震", "hyuganada2024_BL.par", 3747, "", "2024年補正", "", ""},
    {4, "令和7年（2025年）青森県東方沖地震", "青森県東方沖地震", "aomori2025_BL.par", 8523,
     "2025-12-08", "2026年補正", "Ver.1.0.0", "パラメータ公表日 2026-02-05"},
    {5, "令和8年熊本地震", "令和8年熊本地震", "kumamoto2026_BL.par", 7325, "2026-07-28",
     "2026年補正", "Ver.1.0.0", "パラメータ公表日 2026-09-25"},
};

// An empty view becomes nullopt, so users of an entry test for presence and not for an empty
// string.
std::optional<std::string> Optional(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// N is deduced from the table, so rows can be added without a count to keep in step.
template <std::size_t N>
YearNoEventCatalog Build(std::string_view key, std::string_view displayName,
                         std::string_view document, const Row (&rows)[N]) {
  YearNoEventCatalog catalog;
  catalog.DatasetKey = std::string(key);
  catalog.DisplayName = std::string(displayName);
  catalog.Source = "国土地理院";
  catalog.Version = 1;
  for (const Row& row : rows) {
    YearNoEventCatalogEntry entry;
    entry.DatasetKey = std::string(key);
    entry.YearNo = row.YearNo;
    entry.EventName = std::string(row.EventName);
    entry.ShortLabel = Optional(row.ShortLabel);
    entry.FileName = Optional(row.FileName);
    entry.RecordCount = row.RecordCount;
    entry.EventDateText = Optional(row.EventDate);
    entry.EventPeriodText = Optional(row.Period);
    entry.SourceDocumentName = std::string(document);
    entry.SourceDocumentVersion = Optional(row.DocumentVersion);
    entry.SourceNote = Optional(row.SourceNote);
    catalog.Entries.push_back(std::move(entry));
  }
  // No row sets DisplayOrder, so these entries sort by YearNo alone. An entry with number 5 and
  // DisplayOrder 1 would tie with number 1 and come after it.
  std::stable_sort(catalog.Entries.begin(), catalog.Entries.end(),
                   [](const auto& a, const auto& b) {
                     if (a.EffectiveDisplayOrder() != b.EffectiveDisplayOrder()) {
                       return a.EffectiveDisplayOrder() < b.EffectiveDisplayOrder();
                     }
                     return a.YearNo < b.YearNo;
                   });
  return catalog;
}

// The language initialises a local static once even when several threads make the first call
// together. Jgd2011() and Jgd2024B() rely on the positions 0 and 1 in this array.
const std::array<YearNoEventCatalog, 2>& Catalogues() {
  static const std::array<YearNoEventCatalog, 2> catalogues = {
      Build("JGD2011", "JGD2011 補正", "jgdMerge2011.db", kJgd2011Rows),
      Build("JGD2024B", "jgd2024b 補正", "jgdMerge2024.db", kJgd2024BRows),
  };
  return catalogues;
}

}  // namespace

std::string YearNoEventCatalogEntry::Id() const {
  return DatasetKey + "-" + std::to_string(YearNo);
}

std::int32_t YearNoEventCatalogEntry::EffectiveDisplayOrder() const {
  return DisplayOrder.value_or(YearNo);
}

const YearNoEventCatalog& YearNoEventCatalogStore::Jgd2011() { return Catalogues()[0]; }

const YearNoEventCatalog& YearNoEventCatalogStore::Jgd2024B() { return Catalogues()[1]; }

std::span<const YearNoEventCatalog> YearNoEventCatalogStore::All() { return Catalogues(); }

}  // namespace engine
