#pragma once
// A value that is made once, on first demand, under its own lock, and read
// without a lock afterwards: the engine's data sets, geoid grids and the
// earthquake lookup's tables all load this way.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

namespace engine {

// What an error of the maker leaves behind.
enum class OnLoadError {
  Retry,  // nothing: the next demand makes again
  Keep,   // the error, raised again to every later caller
};

template <class T>
class LoadOnce {
 public:
  explicit LoadOnce(OnLoadError onError = OnLoadError::Retry) : onError_(onError) {}
  LoadOnce(const LoadOnce&) = delete;
  LoadOnce& operator=(const LoadOnce&) = delete;

  // The value once made, else null; takes no lock.
  const T* Get() const noexcept { return value_.load(std::memory_order_acquire); }

  // The value, made first when there is none: `make` runs under the lock,
  // so other first callers wait for it, and returns std::shared_ptr<const T>.
  // A null result makes nothing (null is returned, the next demand makes
  // again); an error propagates and is kept or not as OnLoadError says.
  template <class Make>
  const T* Load(Make&& make) {
    if (const T* value = Get()) return value;
    std::lock_guard guard(lock_);
    if (const T* value = value_.load(std::memory_order_relaxed)) return value;
    if (error_) std::rethrow_exception(error_);
    std::shared_ptr<const T> made;
    try {
      made = make();
    } catch (...) {
      if (onError_ == OnLoadError::Keep) error_ = std::current_exception();
      throw;
    }
    if (!made) return nullptr;
    owner_ = std::move(made);
    // Published last: a reader that sees the pointer sees the whole value.
    value_.store(owner_.get(), std::memory_order_release);
    return owner_.get();
  }

  // Back to nothing made and no error kept. Tests only: no other thread may
  // read the value meanwhile.
  void Reset() {
    std::lock_guard guard(lock_);
    value_.store(nullptr, std::memory_order_release);
    owner_.reset();
    error_ = nullptr;
  }

 private:
  const OnLoadError onError_;
  std::mutex lock_;
  std::atomic<const T*> value_{nullptr};
  std::shared_ptr<const T> owner_;
  std::exception_ptr error_;
};

}  // namespace engine
