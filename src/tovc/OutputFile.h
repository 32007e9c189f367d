#pragma once
// The "--out" file of the commands that write their whole result to a file
// the user names. Such a file never replaces anything: the name is refused
// early when anything is there (a dangling symbolic link included), and at
// writing time the bytes go in full to a hidden temporary beside it, are
// flushed, and are moved to the name without replacing, so the file is
// complete or absent and is never written through a link. A name taken
// between the two moments is refused with the same message.

#include <string>
#include <string_view>

#include "support/Bytes.h"
#include "support/FileSystem.h"

namespace tovc::OutputFile {

inline constexpr const char* kTaken = "出力のファイルが既にあります（上書きしません）: ";

// Raises UsageException (kTaken + the path as given) when anything has the
// name. Commands call it before they read any input, so nothing is done for
// a file that could not be written.
void RefuseExisting(const std::string& path);

// Writes the bytes as a new file at the path (as given; made full here).
// Missing folders are created; the sandbox of the MCP server checks the path
// again; every failure leaves no temporary behind. A taken name raises
// UsageException as RefuseExisting does; other failures raise
// std::system_error naming the path.
void Write(const std::string& path, support::BytesView bytes,
           support::FileSystem& layer = support::CurrentFileSystem());
void Write(const std::string& path, std::string_view text,
           support::FileSystem& layer = support::CurrentFileSystem());

}  // namespace tovc::OutputFile
