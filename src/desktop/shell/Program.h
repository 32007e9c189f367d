#pragma once
// The desktop program's entry: checks that the application data folder can
// be placed, that there is a display to show windows on, installs the crash
// log and runs the application. Start-up failures end with one line on
// standard error and exit code 1, nothing else written.

namespace desktop {

class Program {
 public:
  static int Main(int argc, char** argv);

  // True when Qt's platform will find a display: another platform than xcb
  // or wayland is named, or DISPLAY or WAYLAND_DISPLAY is set.
  static bool DisplayConfigured();
};

}  // namespace desktop
