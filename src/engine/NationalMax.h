#pragma once
// The data sets of the data pack as the programs report them: the version
// record of each pack section (DataVersion), its short description, the
// POS2JGD version it holds and the warning when the current-epoch data have
// passed their period. The nationwide maxima that the calculation commands
// compute from these data sets are the command-line program's
// (tovc/NationalMax.h).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packdata/PackDirectory.h"

namespace engine {

// Further facts of a data set in the order they were first set; setting a
// key again replaces its value in place. A value may be missing (none).
struct VersionDetails {
  std::vector<std::pair<std::string, std::optional<std::string>>> Entries;

  void Set(std::string_view key, std::optional<std::string> value);
  // The value of the key; none when the key is absent or has no value.
  std::optional<std::string> Get(std::string_view key) const;

  bool operator==(const VersionDetails&) const = default;
};

// The version record of one pack section.
struct DataVersion {
  std::string Section;  // the pack section's name
  // "jgd2024d", "jgd2024c", "geoid2011", "geoid2024", "jgd2011", "jgd2024b",
  // "tky2jgd", or the section name for any other section.
  std::string Id;
  std::string Label;
  std::string Name;
  // "yyyy-MM" (POS2JGD), the fiscal year "yyyy" (SemiDyna), else from the
  // update date; none when unknown.
  std::optional<std::string> YearMonth;
  VersionDetails Details;
  std::string Hash;  // the section's data version text

  bool operator==(const DataVersion&) const = default;
};

namespace NationalMax {

// One record per section of the pack directory, in directory order, kept
// once read (the pack does not change while a program runs). Pack failures
// (packdata::PackedDataException) reach the caller and keep nothing.
std::vector<DataVersion> Versions();

// For "jgd2024d" the record of the section of that POS2JGD version (none:
// today's default version); for any other id the first record of that id.
// Never throws: any failure gives none.
std::optional<DataVersion> VersionOf(std::string_view id, std::optional<std::string_view> pos2jgdVersion);

// "pos2jgd_202604_ITRF2020" for "202604"; none gives today's default
// version. An id outside the catalogue raises std::invalid_argument.
std::string Pos2JgdSection(std::optional<std::string_view> pos2jgdVersion);

// The six-digit POS2JGD version of a jgd2024d record; none for other records.
std::optional<std::string> Pos2JgdIdOf(const DataVersion& version);

// The record of one pack section.
DataVersion Version(const packdata::PackSection& section);

// "yyyy-MM" of a text of more than five characters that begins with six
// ASCII digits; none otherwise.
std::optional<std::string> YearMonth(std::string_view text);

// Exactly eight ASCII digits as "yyyy-MM-dd"; any other text unchanged.
std::string Date(std::string_view text);

// The name, "・" and the parameter version when known, "・適用 " and the
// period when both its dates are known.
std::string Short(const DataVersion& version);

// The warning that the data's period has ended (checked for the newest
// POS2JGD version only among the POS2JGD data); none while it lasts.
std::optional<std::string> ExpiryWarning(const DataVersion& version);

// Today's date in Japan (the engine's clock, so tests can fix it).
std::chrono::year_month_day Today();

// Forgets the kept records (engine::testing::ResetEngineForTests calls it).
void ResetVersionsForTests();

}  // namespace NationalMax

}  // namespace engine
