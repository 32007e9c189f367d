#pragma once
// The coordinate reference arguments of the command line ("--crs", "--from",
// the references of the calculation commands): a datum and a division
// ("jgd2011:jp:9"), an EPSG code ("epsg:6677"), and for jgd2024d and
// jgd2024bd a POS2JGD parameter version after "@" ("jgd2024d@202607:jp:9").
// Anything else is refused with a UsageException whose message lists what is
// accepted; nothing is guessed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/AdditionalInfoDraft.h"
#include "geodata/CoordRef.h"

namespace tovc {

class TovcArgs;

namespace CrsArg {

// A reference text without its "@" version, and the version ("auto" or a
// catalogue id), none when the text has no "@".
struct SplitResult {
  std::string Text;
  std::optional<std::string> Version;
};

// Reads one reference; the "@" version is checked but not part of the result
// (Pos2JgdSelection collects it).
geodata::CoordRef Parse(std::string_view text);

// The text split at ",", blanks around each part removed, empty parts
// dropped; order and repetitions stay.
std::vector<geodata::CoordRef> ParseList(std::string_view text);

// "jgd2011:jp:9", "wgs84:geographic", "tokyo:jp:auto".
std::string Id(const geodata::CoordRef& ref);

// Takes an "@" version off a reference text.
SplitResult SplitPos2Jgd(std::string_view text);

// "auto" in any case gives "auto"; a version text ("202607",
// "pos2jgd_202607_ITRF2020", ignoring case) that the catalogue holds gives
// its id. messageText names the argument in the refusal.
std::string CheckPos2Jgd(std::string_view version, std::string_view messageText);

// Reads a reference text that carries no "@" part.
geodata::CoordRef ParseCore(std::string_view text);

// Refuses a combination that does not exist (the Tokyo datum has no UTM
// zones); text names the argument in the refusal.
void Check(const geodata::CoordRef& ref, std::string_view text);

// The one POS2JGD version chosen by "--pos2jgd" and by "@" versions in the
// given reference texts (absent ones skipped); empty when none was given.
std::string Pos2JgdSelection(const TovcArgs& args, const std::vector<std::optional<std::string>>& texts);

// Puts an input reference into the reference fields of a draft (datum,
// JGD2024 variant, system, zone number); the other fields stay. An automatic
// zone cannot describe an input file and is refused before anything changes.
void ApplyToDraft(const geodata::CoordRef& ref, geodata::AdditionalInfoDraft& draft);

}  // namespace CrsArg

// "--offset" and "--limit" of the commands that page long results.
namespace Paging {

// 0 when "--offset" is absent; ASCII digits only, within 32 bits.
int Offset(const TovcArgs& args);

// defaultLimit when "--limit" is absent; ASCII digits only, within 32 bits,
// at least 1.
int Limit(const TovcArgs& args, int defaultLimit);

}  // namespace Paging

}  // namespace tovc
