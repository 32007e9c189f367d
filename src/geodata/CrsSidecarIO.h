#pragma once
// The ".acrs" file: where it is looked for beside a data file, how it is read
// (English keys, or the Japanese names of the items at any depth) and how it
// is written (English keys, members in ordinal order).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/CrsSidecar.h"
#include "support/Bytes.h"

namespace geodata {

class CrsSidecarIO {
 public:
  struct LoadResult {
    bool Found = false;
    std::optional<CrsSidecar> Sidecar;
    std::optional<std::string> Path;  // the sidecar read
  };

  // "survey.csv" -> "survey.csv.acrs".
  static std::string SidecarFileName(std::string_view dataFile);
  // In the data file's folder: name + ".acrs", stem + ".acrs",
  // name + ".crs.json", stem + ".crs.json"; the stem forms only when the name
  // has an extension.
  static std::vector<std::string> CandidatePaths(std::string_view dataFile);

  // The first candidate that exists (something other than a folder; a link to
  // nothing counts as missing): the sidecar Load reads. None when none does.
  static std::optional<std::string> Locate(const std::string& dataFile);

  // The sidecar Locate finds, passed through FileAccessGuard and decoded.
  // Raises the guard's error, IOException "Cannot read the file: " + path for
  // a candidate that is no readable regular file within 16 MiB (a pipe or
  // device is never waited on), and the decoding error of that candidate
  // without trying later ones.
  static LoadResult Load(const std::string& dataFile);

  // Raises GeoFileException (ParseFailed) "補足ファイル .acrs を読めません（…）".
  static CrsSidecar Decode(support::BytesView bytes);
  // UTF-8 without byte-order mark and without a final line feed.
  static support::Bytes Encode(const CrsSidecar& sidecar);

  // Japanese names the last Decode on this thread ignored because the
  // English key (or an earlier Japanese name) of the same item was there.
  static const std::vector<std::string>& LastMixedKeyWarnings();

  // Deepest nesting of arrays and objects a sidecar may have.
  static constexpr int kMaxDepth = 64;
};

}  // namespace geodata
