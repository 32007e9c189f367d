#pragma once
// Where the desktop program keeps its per-day results and its conversion
// configuration (in the application data folder), and how it hands a
// folder, a file or a web address to the desktop: through xdg-open or the
// freedesktop file manager's D-Bus call, always without a shell and never
// waited for. Failures are logged, never raised.

#include <chrono>
#include <string>

namespace desktop::AppPaths {

// "data/yyyyMMdd" of that local day in the application data folder, created
// with its parents.
std::string DataDirectory(std::chrono::local_seconds localTime);

// "config/conversion.json" in the application data folder; "config" is
// created, the file is not touched.
std::string ConversionSettingsFile();

// A folder opens in the file manager; anything else is shown selected in its
// folder (the file manager's ShowItems call when a session bus answers, else
// the parent folder opens).
void RevealInFileManager(const std::string& path);

// Opens an http or https address in the default browser; any other address
// is refused with a log line.
void OpenUrl(const std::string& url);

}  // namespace desktop::AppPaths
