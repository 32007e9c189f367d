#include "support/FilePath.h"

namespace support::FilePath {

std::string_view FileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Folder(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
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
  return name.substr(0, name.size() - ext->size() - 1);
}

}  // namespace support::FilePath
