/*
 * Runs numbered shares of a job at once, share 0 on the calling thread, and returns after they
 * have ended.
 */
#include "support/SideBySide.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace support {

std::size_t CoresFor(std::size_t most) {
  // hardware_concurrency may give 0 when the number is unknown; the result is still at least 1.
  return std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(), most));
}

void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& share) {
  if (count == 0) return;
  std::vector<std::exception_ptr> failures(count);
  const auto run = [&](std::size_t k) {
    try {
      share(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  {
    // Leaving this block joins the threads, so failures is complete before it is read.
    std::vector<std::jthread> threads;
    threads.reserve(count - 1);
    for (std::size_t k = 1; k < count; ++k) {
      try {
        threads.emplace_back(run, k);
      } catch (const std::system_error&) {
        run(k);  // no thread to spare
      }
    }
    run(0);
  }
  // The lowest-numbered failure is raised; others are dropped.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace support
