/*
 * Compares name endings byte by byte and looks up names without following a final link.
 */
#include "tovc/AcrsFiles.h"

#include <sys/stat.h>

namespace tovc::AcrsFiles {

bool EndsWithAsciiIgnoreCase(std::string_view text, std::string_view suffix) {
  // Without this, the unsigned subtraction below would wrap and substr would throw.
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char a = tail[i];
    char b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // Any lstat failure, such as a folder that denies search, also reads as absent.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tovc::AcrsFiles
