#pragma once
// The program's real standard output, kept apart from what library code
// writes to the console. After Capture, descriptor 1 points at /dev/null and
// the log's console lines are discarded, so no stray write can mix with a
// command's output; commands write through Out. Standard error is untouched.
//
// Out has no lock: one command writes through it at a time.

#include <ostream>
#include <string_view>

namespace tovc {

class TovcConsole {
 public:
  // The writer of every command's normal output (JSON, lines, help texts).
  // Before Capture it is std::cout.
  static std::ostream& Out();

  // Once at program start: Out becomes a writer on a close-on-exec duplicate
  // of descriptor 1, descriptor 1 is pointed at /dev/null, and the console
  // sink of the libraries discards its lines. Raises std::system_error when
  // the descriptors cannot be set up (nothing is changed then). A second call
  // does nothing.
  static void Capture();

  // Puts an earlier Out back when it goes out of scope; redirections nest.
  class [[nodiscard]] Restore {
   public:
    explicit Restore(std::ostream* previous) : previous_(previous) {}
    Restore(Restore&& other) noexcept : previous_(other.previous_) { other.previous_ = nullptr; }
    Restore& operator=(Restore&&) = delete;
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
    ~Restore();

   private:
    std::ostream* previous_;
  };

  // Makes writer the Out until the returned object is destroyed. The writer
  // must outlive the returned object.
  static Restore Redirect(std::ostream& writer);

  // True once a write to the real standard output kept by Capture has failed
  // (a reader that went away); the text is lost, nothing is raised.
  static bool RealOutFailed();

  // Writes text to standard error at once (never captured).
  static void Error(std::string_view text);
};

}  // namespace tovc
