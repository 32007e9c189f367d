#include "tovc/AcrsFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tovc/FileCommands.h"

namespace tovc::AcrsFiles {

bool EndsWithAsciiIgnoreCase(std::string_view text, std::string_view suffix) {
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

bool CreateNew(const std::string& path, support::BytesView bytes, std::optional<mode_t> mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw std::system_error(errno, std::generic_category(), path);
  }
  int error = 0;
  if (mode && ::fchmod(fd, *mode & 07777) != 0) error = errno;
  // close(2) releases the descriptor even when it reports an error.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    throw std::system_error(error, std::generic_category(), path);
  }
  try {
    // The claimed name is replaced whole, so the content appears at once.
    ConvertCommand::ReplaceFile(path, bytes);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tovc::AcrsFiles
