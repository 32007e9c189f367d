#pragma once
// Name tests and the sidecar commit of the acrs subcommands. acrs apply
// writes a sidecar with the backup it keeps of it through the journaled
// commit of the conversion's outputs, so a killed run leaves nothing
// half-done that the next one does not finish; other files (acrs set's one
// sidecar, the audit report) go through the file-writing layer
// (support::FileWriter) in one rename each.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Bytes.h"

namespace tovc::AcrsFiles {

// Whether text ends with suffix, ASCII letters compared without case.
bool EndsWithAsciiIgnoreCase(std::string_view text, std::string_view suffix);

// Writes the sidecar at path, replacing what is there only when replace is
// set; with a backup name, a copy of the old bytes is made under it first in
// the same commit (a name that must be free). An interrupted commit in the
// folder is finished first; the texts of its warnings are added to log.
// Returns the name that was found taken (the sidecar's or the backup's),
// with nothing written; none when written. Other failures raise as the
// commit raises them.
struct Backup {
  std::string Path;
  support::Bytes Bytes;
};
std::optional<std::string> CommitSidecar(const std::string& path, const support::Bytes& bytes, bool replace,
                                         const std::optional<Backup>& backup, std::optional<mode_t> mode,
                                         std::vector<std::string>& log);

}  // namespace tovc::AcrsFiles
