#pragma once
// Where the desktop program is: "$TOVC_GUI" alone when set; else beside the
// real executable of tovc under one of the desktop program's names; else in
// an application bundle under "/Applications" or "$HOME/Applications".

#include <optional>
#include <string>

namespace tovc::GuiLocator {

// The six names searched beside tovc, in order.
const char* const* ExecutableNames();

struct Places {
  std::optional<std::string> Gui;   // TOVC_GUI (empty counts as unset)
  std::optional<std::string> Self;  // the running executable, links followed
  std::optional<std::string> Home;  // HOME
};

// The places of this process.
Places CurrentPlaces();

// The desktop program's executable path, or none. The first hit wins.
std::optional<std::string> Find(const Places& places);
std::optional<std::string> Find();

}  // namespace tovc::GuiLocator
