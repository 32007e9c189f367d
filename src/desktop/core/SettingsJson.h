#pragma once
// The settings file's JSON mapping: which members it holds, in which order,
// with which types, and how null reads.
//
// Reading is strict JSON (no comments, no trailing commas); names are
// case-sensitive, other names are ignored, a repeated member's last value
// wins; integers must be integer tokens within 32 bits and truth values true
// or false: any other type fails the whole read.
//
// Writing: two spaces per level, ": ", line feeds, no final line feed; every
// character outside printable ASCII and the HTML-sensitive characters
// " & ' + < > ` are written as \uXXXX (upper-case digits, surrogate pairs
// above U+FFFF), so the file is pure ASCII.

#include <string>
#include <string_view>

namespace desktop {

class AppSettings;

namespace SettingsJson {

// Reads the text's members into the settings; false when the text is the
// JSON literal null (nothing is read). Raises on a syntax error
// (nlohmann::json::exception) or a wrong type (std::runtime_error).
bool Read(std::string_view text, AppSettings& settings);

// The file's text for the settings.
std::string Write(const AppSettings& settings);

// The text as a quoted JSON string with the escaping above; bytes that are
// not UTF-8 become U+FFFD.
std::string Quote(std::string_view utf8);

}  // namespace SettingsJson
}  // namespace desktop
