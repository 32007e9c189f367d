#pragma once
// GDAL's command-line programs as outside validators of written files:
// running a command, and reading the geometry lines ogrinfo prints. Tests
// that use them skip when GDAL is not installed (HaveOgr).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace formats::testing {

inline bool HaveOgr() { return std::system("ogrinfo --version >/dev/null 2>&1 && ogr2ogr --version >/dev/null 2>&1") == 0; }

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

// The numbers of every geometry line ogrinfo prints ("  POINT Z (...)",
// "  POLYGON ((...))", ...), in order.
inline std::vector<std::vector<double>> GeometryNumbers(const std::string& output) {
  std::vector<std::vector<double>> all;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("  ") || line.find('(') == std::string::npos) continue;
    const std::string head = line.substr(2, line.find('(') - 2);
    if (head.find_first_of("abcdefghijklmnopqrstuvwxyz=") != std::string::npos) continue;
    std::vector<double> numbers;
    for (std::size_t i = line.find('('); i < line.size();) {
      char* end = nullptr;
      const double v = std::strtod(line.c_str() + i, &end);
      if (end != line.c_str() + i) {
        numbers.push_back(v);
        i = static_cast<std::size_t>(end - line.c_str());
      } else {
        ++i;
      }
    }
    all.push_back(numbers);
  }
  return all;
}

// ogrinfo opens the file without a warning or an error.
inline Outcome OgrInfo(const std::string& path) {
  const Outcome o = RunCommand("ogrinfo -ro -al '" + path + "'");
  EXPECT_EQ(o.Exit, 0) << o.Output;
  EXPECT_EQ(o.Output.find("ERROR"), std::string::npos) << o.Output;
  EXPECT_EQ(o.Output.find("Warning"), std::string::npos) << o.Output;
  return o;
}

}  // namespace formats::testing
