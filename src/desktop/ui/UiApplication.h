#pragma once
// The application object of the desktop program and of its interface tests:
// a QApplication (so that the platform's file dialogs are available) named
// "Tovrel", with the Basic controls style, restyled by the program's own
// components, and the program's default font. It also makes the program's
// QML types known. Call once, before any window exists.

#include <memory>

class QApplication;

namespace desktop {

std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv);

}  // namespace desktop
