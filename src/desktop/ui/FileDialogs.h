#pragma once
// The platform's file dialogs behind an interface, so that windows that ask
// for a path can be tested with a path given by the test. Dialogs answer
// asynchronously, never in a nested event loop.

#include <QString>

#include <functional>
#include <optional>

class QWindow;

namespace desktop {

struct SaveFileRequest {
  QWindow* Owner = nullptr;
  QString Title;
  QString SuggestedName;
  QString TypeLabel;      // "テキスト"
  QString Pattern;        // "*.txt"
  QString DefaultSuffix;  // "txt"
};

class IFileDialogs {
 public:
  virtual ~IFileDialogs() = default;
  // Answers with the chosen local path, or none when the user cancelled.
  virtual void SaveFile(const SaveFileRequest& request,
                        std::function<void(std::optional<QString>)> done) = 0;
};

// The real dialogs (QFileDialog).
IFileDialogs& PlatformFileDialogs();

}  // namespace desktop
