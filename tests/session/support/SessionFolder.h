#pragma once
// A fresh folder for one session test, with helpers that write data files and
// their sidecars and make the things a folder may hold instead of a file.

#include <sys/stat.h>

#include <string>

#include "support/scratch_folder.h"

namespace session::testing {

class SessionFolder {
 public:
  const std::string& Path() const { return scratch_.Path(); }
  std::string operator/(const std::string& name) const { return scratch_ / name; }

  // Writes the bytes under the name; returns the full path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = scratch_ / name;
    support::testing::WriteBytes(path, bytes);
    return path;
  }
  // Writes dataName + ".acrs" with the JSON text; returns its path.
  std::string Sidecar(const std::string& dataName, const std::string& json) const {
    return Write(dataName + ".acrs", json);
  }
  // A named pipe under the name; returns its path.
  std::string Fifo(const std::string& name) const {
    const std::string path = scratch_ / name;
    ::mkfifo(path.c_str(), 0600);
    return path;
  }
  std::string Read(const std::string& name) const {
    return support::testing::ReadBytes(scratch_ / name);
  }

 private:
  support::testing::ScratchFolder scratch_;
};

// The log line without its "[HH:mm:ss] " prefix.
std::string WithoutTime(const std::string& line);

}  // namespace session::testing
