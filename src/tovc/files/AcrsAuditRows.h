#pragma once
// The parts of an audit row that follow the check of the data file, shared by
// the audit itself and its tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/CoordRef.h"
#include "tovc/JsonOut.h"
#include "tovc/files/AcrsAudit.h"

namespace tovc::AcrsAudit {

// Completes a check row: fingerprints, the sidecar found beside the file,
// the data file's declared reference (when it states one), conflicts,
// invalid values and, with suggest, the candidate references for the pairs
// (read from the file's text when there are none).
Json Examine(Json checkRow, const std::string& path, const std::optional<geodata::CoordRef>& declared,
             const std::vector<CoordinatePair>& pairs, bool suggest);

// Lowercase hexadecimal SHA-256 of bytes in memory.
std::string Sha256OfBytes(std::string_view bytes);

}  // namespace tovc::AcrsAudit
