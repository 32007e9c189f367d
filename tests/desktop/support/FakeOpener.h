#pragma once
// A stand-in xdg-open first on PATH for one test: it writes its arguments,
// one a line, to its record file, which appears whole once it has run.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/env_guard.h"
#include "support/scratch_folder.h"

namespace desktop::testing {

class FakeOpener {
 public:
  FakeOpener() : record_(scratch_ / "opened") {
    const std::string opener = scratch_ / "xdg-open";
    support::testing::WriteBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record_ + ".part' && mv '" +
                                             record_ + ".part' '" + record_ + "'\n");
    ::chmod(opener.c_str(), 0755);
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", scratch_.Path() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }

  bool Ran() const { return std::filesystem::exists(record_); }
  // The arguments it was given, each followed by a line feed.
  std::string Arguments() const { return support::testing::ReadBytes(record_); }

 private:
  support::testing::ScratchFolder scratch_;
  std::string record_;
  std::optional<support::testing::EnvGuard> path_;
};

}  // namespace desktop::testing
