/*
 * Looks for the executable of the graphical program on disk. CurrentPlaces collects the starting
 * points from the environment and the running process, and Find tries them in a fixed order,
 * returning the first candidate that exists and is no folder. Since Find takes the places as an
 * argument, it can be run on any set of them without touching the environment.
 */
#include "tovc/GuiLocator.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tovc::GuiLocator {
namespace {

// The order is the order of preference in Find, and the closing null ends the loops over the
// array, which carries no length.
constexpr const char* kNames[] = {"PlenvarJP", "PlenvarJP.exe", "Tovrel", "Tovrel.exe", "Tovrel Pro", "Tovrel Pro.exe",
                                  nullptr};
constexpr const char* kBundles[] = {"Tovrel.app", "Tovrel Pro.app"};

// A file (anything but a folder) exists at path.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

const char* const* ExecutableNames() { return kNames; }

Places CurrentPlaces() {
  Places places;
  // An empty variable counts as unset; otherwise it would stop the search in Find.
  if (const char* gui = std::getenv("TOVC_GUI"); gui != nullptr && *gui != '\0') places.Gui = gui;
  std::error_code ec;
  // The kernel's name of our executable has every link resolved already.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) places.Self = self.string();
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') places.Home = home;
  return places;
}

std::optional<std::string> Find(const Places& places) {
  // An explicit setting is final: if nothing is there, the result is none rather than another
  // installation.
  if (places.Gui) {
    if (FileExists(*places.Gui)) return places.Gui;
    return std::nullopt;
  }
  if (places.Self) {
    std::error_code ec;
    // Links are resolved so that the search happens in the executable's real folder; if that
    // fails, the path is used as given.
    std::filesystem::path self = std::filesystem::weakly_canonical(*places.Self, ec);
    if (ec) self = *places.Self;
    const std::string selfText = self.string();
    for (const char* const* name = kNames; *name != nullptr; ++name) {
      const std::string candidate = (self.parent_path() / *name).string();
      // Never tovc itself, should it carry one of the names.
      if (candidate != selfText && FileExists(candidate)) return candidate;
    }
  }
  std::vector<std::string> folders{"/Applications"};
  if (places.Home) folders.push_back((std::filesystem::path(*places.Home) / "Applications").string());
  for (const auto& folder : folders) {
    for (const char* bundle : kBundles) {
      const std::string candidate =
          (std::filesystem::path(folder) / bundle / "Contents" / "MacOS" / "PlenvarJP").string();
      if (FileExists(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string> Find() { return Find(CurrentPlaces()); }

}  // namespace tovc::GuiLocator
