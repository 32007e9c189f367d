/*
 * Holds one process-wide hook behind an atomic shared pointer; SetHook swaps it, and Read and
 * Write pass their path to whichever hook is installed at that moment.
 */
#include "support/FileAccessGuard.h"

#include <atomic>

namespace support {
namespace {

std::atomic<std::shared_ptr<const FileAccessGuard::HookFunction>>& InstalledHook() {
  static std::atomic<std::shared_ptr<const FileAccessGuard::HookFunction>> hook;
  return hook;
}

void Call(const std::string& path, bool isWrite) {
  // The local copy keeps the hook alive through the call, even if SetHook replaces it meanwhile.
  const auto hook = InstalledHook().load();
  if (hook && *hook) (*hook)(path, isWrite);
}

}  // namespace

std::shared_ptr<const FileAccessGuard::HookFunction> FileAccessGuard::Hook() {
  return InstalledHook().load();
}

void FileAccessGuard::SetHook(HookFunction hook) {
  if (hook) {
    InstalledHook().store(std::make_shared<const HookFunction>(std::move(hook)));
  } else {
    InstalledHook().store(nullptr);
  }
}

void FileAccessGuard::Read(const std::string& path) { Call(path, false); }

void FileAccessGuard::Write(const std::string& path) { Call(path, true); }

}  // namespace support
