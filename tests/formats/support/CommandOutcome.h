#pragma once
// Running an outside program of the tests (GDAL's command-line tools) and
// taking what it printed.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace formats::testing {

// Standard output and error of a command line, and its exit status.
struct Outcome {
  std::string Output;
  int Exit = -1;
};

inline Outcome RunCommand(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1; echo \"exit=$?\"").c_str(), "r"), ::pclose);
  Outcome outcome;
  if (!pipe) return outcome;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) outcome.Output += buffer;
  const std::size_t at = outcome.Output.rfind("exit=");
  if (at != std::string::npos) {
    outcome.Exit = std::atoi(outcome.Output.c_str() + at + 5);
    outcome.Output.resize(at);
  }
  return outcome;
}

}  // namespace formats::testing
