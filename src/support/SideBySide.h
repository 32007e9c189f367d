#pragma once
// Work split in shares that run side by side: a large file read, scanned or
// shaped on several cores at once.

#include <cstddef>
#include <functional>

namespace support {

// How many threads a large task takes: one per core, at most `most`.
std::size_t CoresFor(std::size_t most);

// Runs share(k) for every k in [0, count), share 0 on the calling thread and
// each other share on a thread of its own, and returns when all have ended.
// A share whose thread cannot be started runs on the calling thread. When
// shares raise, the exception of the lowest share is raised again, after
// every share has ended.
void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& share);

}  // namespace support
