/*
 * Finds the per-user data folder from environment variables and remembers it in a process-wide
 * value that doubles as the override. All access to that value goes through one mutex.
 */
#include "geodata/VelkorDesktop.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace geodata::VelkorDesktop {
namespace {

std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::string>& OverrideValue() {
  static std::optional<std::string> value;
  return value;
}

std::optional<std::string> AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value counts as absent, so the caller falls back or fails.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// Adds a slash only where missing: "/home/u/" and ".config" give "/home/u/.config".
std::string Join(std::string base, std::string_view name) {
  if (base.empty() || base.back() != '/') base.push_back('/');
  base.append(name);
  return base;
}

}  // namespace

std::string AppDataRoot(AppDataFolder folder) {
  const bool roaming = folder == AppDataFolder::Roaming;
  if (auto platform = AbsoluteVariable(roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME")) {
    return *platform;
  }
  const auto home = AbsoluteVariable("HOME");
  if (!home) throw std::logic_error(kNoHomeMessage);
  return roaming ? Join(*home, ".config") : Join(Join(*home, ".local"), "share");
}

std::optional<std::string> AppDataProblem() {
  try {
    // Both roots are computed only for the exception they may raise.
    AppDataRoot(AppDataFolder::Roaming);
    AppDataRoot(AppDataFolder::Local);
    return std::nullopt;
  } catch (const std::logic_error& e) {
    return std::string(e.what());
  }
}

std::string AppDataDirectory() {
  std::string folder;
  {
    std::lock_guard guard(OverrideLock());
    auto& value = OverrideValue();
    // If AppDataRoot throws, nothing is remembered and the next call tries again.
    if (!value) value = Join(AppDataRoot(AppDataFolder::Local), "PlenvarJP");
    folder = *value;
  }
  // An embedded NUL would cut the path short at the system call and create a different folder.
  if (folder.find('\0') != std::string::npos) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "application data folder");
  }
  // Created on every call: the folder may have been removed while we run.
  std::filesystem::create_directories(folder);
  return folder;
}

void SetAppDataDirectoryOverride(std::optional<std::string> folder) {
  std::lock_guard guard(OverrideLock());
  // Stored as given; the folder is created only by the next AppDataDirectory call.
  OverrideValue() = std::move(folder);
}

std::optional<std::string> AppDataDirectoryOverride() {
  std::lock_guard guard(OverrideLock());
  return OverrideValue();
}

}  // namespace geodata::VelkorDesktop
