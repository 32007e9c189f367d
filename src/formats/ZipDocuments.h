#pragma once
// The documents of a ZIP that a multi-document reader takes in turn (map
// sheets, mesh files): chosen by name and first bytes, then inflated one at a
// time, so a large delivery never holds more than one document besides the
// archive. ZIP failures come out as GeoFileException (ZipFailed).

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/MiniZip.h"

namespace formats {

struct ZipDocuments {
  // Sees an entry's name and its first bytes (the prefix length of Choose);
  // true to read it.
  using Filter = std::function<bool(const support::MiniZip::Entry& prefix)>;
  // Gets one whole entry; false stops the walk.
  using Visitor = std::function<bool(const support::MiniZip::Entry& entry)>;

  // The names of the entries that pass the filter, in directory order.
  static std::vector<std::string> Choose(support::BytesView archive, std::size_t prefixLength, const Filter& keep);

  // Inflates the named entries in the order given and hands each to visit.
  // An archive holding one name twice is read in full once, and each
  // occurrence that passes keep is visited in the order of names.
  static void Read(support::BytesView archive, const std::vector<std::string>& names, const Filter& keep,
                   const Visitor& visit);
};

}  // namespace formats
