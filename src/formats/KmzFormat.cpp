#include "formats/KmzFormat.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/KmlFormat.h"
#include "geodata/GeoFileException.h"
#include "support/MiniZip.h"
#include "support/Text.h"

namespace formats {
namespace {

using geodata::GeoFileErrorKind;
using geodata::GeoFileException;

// A KML entry that is no resource fork of a macOS archiver.
bool IsCandidate(std::string_view lowered) {
  if (!lowered.ends_with(".kml")) return false;
  if (lowered.starts_with("__macosx/") || lowered.find("/__macosx/") != std::string_view::npos) return false;
  const std::size_t slash = lowered.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? lowered : lowered.substr(slash + 1);
  return !last.starts_with("._");
}

// The name of the entry to read: the first candidate named "...doc.kml",
// else the first candidate.
std::optional<std::string> ChooseEntry(const std::vector<support::MiniZip::Entry>& entries) {
  std::optional<std::string> first;
  for (const auto& entry : entries) {
    const std::string lowered = support::ToLowerInvariant(entry.Name);
    if (!IsCandidate(lowered)) continue;
    if (lowered.ends_with("doc.kml")) return entry.Name;
    if (!first) first = entry.Name;
  }
  return first;
}

}  // namespace

geodata::GeoFeatureSet KmzFormat::Read(support::BytesView bytes) {
  std::optional<support::MiniZip::Entry> entry;
  try {
    // The names first, through a small window; then only the chosen entry is
    // inflated, so the other members (images, models) are never held.
    const auto names = support::MiniZip::UnzipPrefixes(bytes, 0);
    const auto chosen = ChooseEntry(names);
    if (!chosen) throw GeoFileException(GeoFileErrorKind::ParseFailed, "KMZ 内に KML が見つかりません");
    entry = support::MiniZip::UnzipFirst(bytes, *chosen);
  } catch (const support::ZipException& e) {
    throw GeoFileException(GeoFileErrorKind::ZipFailed, e.what());
  }
  if (!entry) throw GeoFileException(GeoFileErrorKind::ZipFailed, "展開できるファイルがありません");
  geodata::GeoFeatureSet set = KmlFormat::Read(entry->Data);
  set.Summary = entry->Name + " / " + set.GeometrySummary();
  return set;
}

support::Bytes KmzFormat::Write(const geodata::ConversionResultSet& results,
                                const geodata::FileWriteOptions& options) {
  std::vector<support::MiniZip::Entry> entries;
  entries.push_back({"doc.kml", KmlFormat::Write(results, options)});
  try {
    return support::MiniZip::Zip(entries);
  } catch (const support::ZipException& e) {
    throw GeoFileException(GeoFileErrorKind::ZipFailed, e.what());
  }
}

}  // namespace formats
