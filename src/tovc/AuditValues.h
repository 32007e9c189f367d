#pragma once
// The raw coordinate values of a text data file and whether they are
// plausible in a reference: the acrs audit's suggestions weigh candidates by
// them, and check's hint guesses an example reference from them.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "geodata/CoordRef.h"

namespace tovc::AcrsAudit {

// Two numbers in the order they stand in the file.
using CoordinatePair = std::pair<double, double>;

// At most this many pairs are held, from at most this many lines.
inline constexpr std::size_t kMaxPairs = 2000;
inline constexpr std::size_t kMaxLines = 20000;
// A longer line is skipped whole; reading stops after kMaxBytes.
inline constexpr std::size_t kMaxLineLength = 65536;
inline constexpr std::size_t kMaxBytes = 16777216;

// Coordinate pairs from the text of a SIMA file (".sim", ".sima": the A01
// records) or a delimited text file (".csv", ".tsv", ".txt": the first two
// numeric fields of a line); empty for any other extension. Each byte is one
// character unless a UTF-16 byte-order mark says otherwise. A read failure
// gives the pairs read so far.
std::vector<CoordinatePair> RawValues(const std::string& path);

// True when every pair is plausible in the reference's zone kind (and when
// there are no pairs).
bool Plausible(const geodata::CoordRef& ref, const std::vector<CoordinatePair>& pairs);

}  // namespace tovc::AcrsAudit
