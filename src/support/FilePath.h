#pragma once
// File-name parts of a path, by the rules the stored paths and sidecar names
// of the system follow everywhere: "/" is the only separator, and the
// extension is what follows the last "." of the file name (".csv" has the
// extension "csv", "a." and "dir.x/file" have none). Detection of formats and
// the sidecar lookup both use these, so they always agree on a name.

#include <optional>
#include <string>
#include <string_view>

namespace support::FilePath {

// The part after the last "/" (the whole path when there is none).
std::string_view FileName(std::string_view path);

// The part up to and including the last "/" (empty when there is none).
std::string_view Folder(std::string_view path);

// The folder that holds the path's last name, as a path of its own: the
// part before the last "/" without trailing "/", "/" for a name at the root,
// "." for a bare name.
std::string Parent(std::string_view path);

// The folder and the name with one "/" between them; the name alone for an
// empty folder.
std::string Join(std::string_view folder, std::string_view name);

// The path made absolute against the working folder and normalised by the
// text alone ("." and ".." removed, no link resolved). std::system_error when
// a relative path meets a working folder that cannot be determined.
std::string Absolute(std::string_view path);

// The text after the last "." of the file name, without the dot; none when
// the name has no "." or nothing follows it.
std::optional<std::string_view> Extension(std::string_view path);

// The file name without "." and its extension; the whole file name when it
// has no extension.
std::string_view NameWithoutExtension(std::string_view path);

}  // namespace support::FilePath
