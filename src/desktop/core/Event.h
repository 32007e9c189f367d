#pragma once
// A screen event in plain C++: handlers subscribe once and stay for the life
// of the source (the shell never unsubscribes). Raising runs the handlers in
// subscription order on the caller's thread, over a copy of the list, so a
// handler may subscribe another without disturbing the current raise.

#include <functional>
#include <utility>
#include <vector>

namespace desktop {

template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  void Subscribe(Handler handler) { handlers_.push_back(std::move(handler)); }
  bool HasSubscribers() const { return !handlers_.empty(); }
  void Raise(Args... args) const {
    const std::vector<Handler> current = handlers_;
    for (const Handler& handler : current) handler(args...);
  }

 private:
  std::vector<Handler> handlers_;
};

}  // namespace desktop
