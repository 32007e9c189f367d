/*
 * Tests file name endings and commits a sidecar, with an optional backup, as one unit.
 * CommitSidecar turns the commit's "name taken" exception into a return value and lets other
 * failures through.
 */
#include "tovc/files/AcrsFiles.h"

#include <sys/stat.h>

#include "session/CommitFiles.h"
#include "support/IOException.h"
#include "tovc/files/FileCommands.h"

namespace tovc::AcrsFiles {

bool EndsWithAsciiIgnoreCase(std::string_view text, std::string_view suffix) {
  // Without this test the subtraction below would wrap around for a text shorter than the suffix.
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char a = tail[i];
    char b = suffix[i];
    // Only A to Z are folded, so the bytes of UTF-8 names are compared as they are, whatever the
    // locale.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::optional<std::string> CommitSidecar(const std::string& path, const support::Bytes& bytes, bool replace,
                                         const std::optional<Backup>& backup, std::optional<mode_t> mode,
                                         std::vector<std::string>& log) {
  session::CommitExtras extras;
  // The backup gets the same mode as the sidecar.
  if (backup) extras.Kept.push_back({backup->Path, backup->Bytes, mode});
  try {
    session::CommitFiles({{path, bytes, mode}}, replace, ConvertCommand::WarningsInto(log),
                         support::CurrentFileSystem(), extras);
  } catch (const support::IOException& e) {
    // The taken name is recognised by its message text, so this must keep matching how the commit
    // composes it.
    for (const std::string* name : {&path, backup ? &backup->Path : nullptr}) {
      if (name != nullptr && e.what() == session::kTargetAppeared + *name) return *name;
    }
    throw;
  }
  return std::nullopt;
}

}  // namespace tovc::AcrsFiles
