/*
 * Splits and joins paths as text on "/"; only Absolute asks the system, for the working folder.
 * Returned views point into the caller's text, which must outlive them.
 */
#include "support/FilePath.h"

#include <filesystem>
#include <system_error>

namespace support::FilePath {

std::string_view FileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Folder(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string Parent(std::string_view path) {
  // Stripping stops at one character so that "/" survives; "a//b" goes from "a//" to "a".
  std::string_view folder = Folder(path);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder.empty() ? std::string(".") : std::string(folder);
}

std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A "/" after an empty folder would turn a relative name into one at the root.
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::string Absolute(std::string_view path) {
  namespace fs = std::filesystem;
  // Returns before the working folder is read, so a failure there cannot affect an absolute path.
  if (path.starts_with('/')) return fs::path(path).lexically_normal().string();
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) throw std::system_error(error, "current folder");
  return (cwd / fs::path(path)).lexically_normal().string();
}

std::optional<std::string_view> Extension(std::string_view path) {
  const std::string_view name = FileName(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view NameWithoutExtension(std::string_view path) {
  const std::string_view name = FileName(path);
  const auto ext = Extension(path);
  if (!ext) return name;
  // The 1 is the dot: "a.csv" keeps 5 - 3 - 1 = 1 character, ".csv" none.
  return name.substr(0, name.size() - ext->size() - 1);
}

}  // namespace support::FilePath
