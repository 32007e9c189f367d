#pragma once
// The one way the system writes a file. A new content replaces a file
// atomically: it is written in full to a hidden temporary beside the target,
// flushed to the disk, renamed over the target, and the folder is flushed. A
// file that must not exist yet is made the same way and then moved to its
// name without ever replacing anything, so no reader ever sees it half
// written. A log file is appended to. Every step goes through a FileSystem
// layer, the process's current one unless the caller passes another.
//
// Only regular files are replaced. What is at the path decides:
// - nothing, or a regular file: the new file takes its place; a replaced
//   file keeps its permission bits (and its owner, where the process may);
// - a symbolic link: with Links::Replace, for every file a user names, the
//   link itself is replaced and nothing is ever written through it; with
//   Links::Follow, for the program's own files in its data folders, the
//   link's final target is replaced and the link stays a link;
// - a character device (/dev/null, a terminal, and the descriptor links
//   /dev/stdout, /dev/stderr, /dev/fd/N when they lead to one): written
//   directly, without a temporary;
// - a FIFO, a socket, a block device or a folder, or a descriptor link that
//   leads to anything but a character device: refused with
//   "ファイルではありません: " + path (IOException); nothing is written.
// On every way out the temporary is removed again, so a failure leaves the
// target with its old content and nothing beside it. System failures raise
// std::system_error ("<path>: <system text>").

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/Bytes.h"
#include "support/FileSystem.h"

namespace support::FileWriter {

inline constexpr const char* kNotAFile = "ファイルではありません: ";

// How a symbolic link at the path of a replacement is treated.
enum class Links {
  Replace,  // the link itself gives way to the new file
  Follow,   // the link's final target is replaced
};

struct ReplaceOptions {
  Links LinkPolicy = Links::Replace;
  // When the folder refuses the temporary but the file itself is writable,
  // its content is overwritten in place (not atomically) instead of failing.
  bool InPlaceWhenFolderRefuses = false;
};

// Replaces the content at the path with the bytes, as described above.
void Replace(const std::string& path, BytesView bytes, const ReplaceOptions& options = {},
             FileSystem& layer = CurrentFileSystem());

// Makes a new file with the bytes under a name nothing has: written whole
// under a temporary name, then moved to the name without replacing. False,
// with nothing left behind, when the name is taken (by anything, a dangling
// link included). The mode, when given, is given exactly, whatever the
// creation mask; otherwise the file gets 0666 less the mask.
bool CreateNew(const std::string& path, BytesView bytes, std::optional<mode_t> mode = std::nullopt,
               FileSystem& layer = CurrentFileSystem());

// Appends the bytes to the program's own file (a link is followed), creating
// it when missing; a file that was empty gets prefixWhenEmpty first, in the
// same write. Anything but a regular file is refused as above. Not flushed:
// a log line costs one open, write and close.
void Append(const std::string& path, BytesView bytes, BytesView prefixWhenEmpty = {},
            FileSystem& layer = CurrentFileSystem());

// The first half of every replacement, for a caller that moves several files
// into place itself (the commit of a conversion's outputs, the pack tool):
// the bytes are written whole to a new hidden temporary beside the target
// (TemporaryPathFor), with the mode when given exactly (else 0666 less the
// creation mask), flushed to the disk and closed. Returns the temporary's
// path. On failure nothing is left behind and the error names the target.
std::string Stage(const std::string& target, BytesView bytes,
                  std::optional<mode_t> mode = std::nullopt,
                  FileSystem& layer = CurrentFileSystem());
// The same under a temporary name the caller chose beforehand (from
// TemporaryPathFor), for a commit that records all its names before it
// writes the first file.
void StageAt(const std::string& temporary, const std::string& target, BytesView bytes,
             std::optional<mode_t> mode = std::nullopt, FileSystem& layer = CurrentFileSystem());

// The second half: moves a staged temporary over the target and flushes the
// folder. Only nothing, a regular file or a link (replaced itself) may be at
// the target; anything else is refused as above, a character device
// included (the caller that may name one writes with Replace). On every way
// out but success the temporary is removed.
void Place(const std::string& temporary, const std::string& target,
           FileSystem& layer = CurrentFileSystem());

// "." + the target's file name + "." + 32 lower-case hexadecimal digits of a
// new random 128-bit value + ".tmp" (a temporary) or ".bak" (a backup), in
// the target's folder. Every call draws a new value. A file name too long
// for a hidden name beside it is shortened at a character boundary first.
std::string TemporaryPathFor(const std::string& target);
std::string BackupPathFor(const std::string& target);

// For a symbolic link the full path of its final target, every link in the
// chain followed; otherwise the path unchanged. Raises std::system_error
// when the chain cannot be followed.
std::string FinalTarget(const std::string& path);

}  // namespace support::FileWriter
