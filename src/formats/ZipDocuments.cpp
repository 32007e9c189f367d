/*
 * Picks entries of an archive by a filter, then hands the picked ones to a visitor. Choose returns
 * just names, and Read finds the entries again by them, so both calls need the same archive and
 * filters that agree. Repeated names make Read switch from single lookups to unpacking everything.
 */
#include "formats/ZipDocuments.h"

#include <set>
#include <string_view>

#include "geodata/GeoFileException.h"

namespace formats {

using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using support::MiniZip;

std::vector<std::string> ZipDocuments::Choose(support::BytesView archive, std::size_t prefixLength,
                                              const Filter& keep) {
  std::vector<std::string> names;
  try {
    for (const MiniZip::Entry& entry : MiniZip::UnzipPrefixes(archive, prefixLength)) {
      if (keep(entry)) names.push_back(entry.Name);
    }
  } catch (const support::ZipException& e) {
    throw GeoFileException(GeoFileErrorKind::ZipFailed, e.what());
  }
  return names;
}

void ZipDocuments::Read(support::BytesView archive, const std::vector<std::string>& names, const Filter& keep,
                        const Visitor& visit) {
  try {
    // The set holds views into names; it is smaller than the list exactly when a name repeats.
    const std::set<std::string_view> distinct(names.begin(), names.end());
    if (distinct.size() == names.size()) {
      for (const std::string& name : names) {
        const auto entry = MiniZip::UnzipFirst(archive, name);
        // A name that the archive does not hold is passed over, and the walk goes on.
        if (entry && !visit(*entry)) return;
      }
      return;
    }
    // Entries of one name cannot be told apart by name: take them all, and
    // keep for each name its occurrences in directory order.
    std::vector<MiniZip::Entry> all = MiniZip::Unzip(archive);
    std::vector<bool> used(all.size(), false);
    for (const std::string& name : names) {
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (used[i] || all[i].Name != name) continue;
        // Marked before the filter runs, so a rejected occurrence is not tried again. With a name
        // listed twice and three entries of it, the second rejected, the first and third are
        // visited.
        used[i] = true;
        // The filter sees the whole entry here, not a prefix, so it must not depend on the data's
        // length.
        if (!keep(all[i])) continue;
        if (!visit(all[i])) return;
        break;
      }
    }
  } catch (const support::ZipException& e) {
    throw GeoFileException(GeoFileErrorKind::ZipFailed, e.what());
  }
}

}  // namespace formats
