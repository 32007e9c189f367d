#pragma once
// The process-wide console sink. Every console line of the libraries (the log's
// lines and its error texts, and any later library output) goes through it, so
// the command-line program can silence or capture library output in one place.

#include <functional>
#include <string_view>

namespace support {

using ConsoleSink = std::function<void(std::string_view line)>;

// Sends one line (without its line feed) to the installed sink. The default
// sink writes the line and a line feed to standard output.
void WriteConsoleLine(std::string_view line);

// Installs a sink and returns the one it replaces (empty for the default), so a
// caller can restore it. An empty function restores the default. Safe while
// other threads write lines.
ConsoleSink SetConsoleSink(ConsoleSink sink);

}  // namespace support
