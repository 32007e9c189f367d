#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Decimal.h"

namespace packtool {

// Whole text of a source file (at most 1 GiB).
std::string ReadSourceFile(const std::filesystem::path& path);

// One data line of a GSI ".par" file.
struct ParRecord {
  std::int32_t Code = 0;
  std::vector<std::int32_t> Values;  // stored integers, in the order of `positions`
  int Line = 0;
};

// Lines before the first data line are header; a data line is an 8-digit
// mesh code followed by numbers separated by blanks or tabs. `positions`
// picks numbers (1 = the first after the code); each is multiplied by the
// scale and rounded half away from zero.
std::vector<ParRecord> ReadParFile(const std::filesystem::path& path, const std::vector<int>& positions,
                                   std::int32_t scale);

// The model lattice of a grid: row 0 and column 0 at the origin, and the
// number of rows and columns per degree.
struct GridLattice {
  double OriginLat = 0;
  double OriginLon = 0;
  double RowsPerDegree = 0;
  double ColumnsPerDegree = 0;
};

struct GridData {
  std::int32_t FirstRow = 0;
  std::int32_t LastRow = 0;
  std::int32_t FirstColumn = 0;
  std::int32_t LastColumn = 0;
  std::vector<std::int32_t> Values;  // row-major from the first (southern) row
  std::optional<std::string> CreationDate;
};

// GSI's ".asc" grid: one header line, then rows x columns values from the south.
GridData ReadAscGrid(const std::filesystem::path& path, const GridLattice& lattice, std::int32_t scale,
                     const Decimal& noData);
// ISG 2.0: a header between "begin_of_head" and "end_of_head", then rows from the north.
GridData ReadIsgGrid(const std::filesystem::path& path, const GridLattice& lattice, std::int32_t scale);

// Degrees from decimal text or D°M'S" text.
std::optional<double> ParseAngle(std::string_view text);

}  // namespace packtool
