#pragma once
// A look at the first rows of a CSV input once its coordinate columns are
// chosen: warnings about the usual mistakes (swapped columns, values too
// small for metres, angle texts read as numbers, values outside Japan) and a
// column that looks like mesh codes. It only reports; it changes nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/CoordRef.h"
#include "geodata/GeoFeature.h"

namespace formats {

struct CsvColumnCheckResult {
  std::vector<std::string> Warnings;  // in the order found
  std::optional<std::string> MeshColumnCandidate;

  bool operator==(const CsvColumnCheckResult&) const = default;
};

struct CsvColumnCheck {
  // Reads the source fields of the first 200 records. Never throws for any
  // content of the records.
  static CsvColumnCheckResult Check(const std::vector<std::string>& headers,
                                    const std::vector<geodata::GeoPointRecord>& records,
                                    std::string_view northColumn, std::string_view eastColumn,
                                    const geodata::CoordRef& inputRef);

  // Position of the first header equal to the name (ordinal), or none.
  static std::optional<std::size_t> IndexOf(const std::vector<std::string>& headers, std::string_view name);
};

}  // namespace formats
