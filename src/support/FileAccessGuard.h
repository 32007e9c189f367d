#pragma once
// The hook through which the libraries announce every data file they are about
// to open. A host (the MCP server) installs a hook that refuses paths outside
// its allowed folders by raising an error; callers call Read or Write right
// before opening, so a refusal stops the operation before any file is touched.

#include <functional>
#include <memory>
#include <string>

namespace support {

class FileAccessGuard {
 public:
  // (path, whether the access is a write); returns to allow, raises to refuse.
  using HookFunction = std::function<void(const std::string& path, bool isWrite)>;

  // The installed hook, or null when none is installed.
  static std::shared_ptr<const HookFunction> Hook();
  // Installs a hook; an empty function removes it. Safe while other threads
  // pass through the guard.
  static void SetHook(HookFunction hook);

  // Calls the hook with (path, false); does nothing without a hook. An error of
  // the hook reaches the caller unchanged.
  static void Read(const std::string& path);
  // The same with (path, true).
  static void Write(const std::string& path);
};

}  // namespace support
