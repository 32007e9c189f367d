#pragma once
// Large buffers that a conversion fills once (the file's bytes and text, the
// tables of rows and results, the output): on Linux they are offered to the
// kernel for transparent huge pages, where the system gives them on request
// ("madvise" mode, Debian's default). A fresh buffer then costs one page
// fault per 2 MiB instead of one per 4 KiB; on a virtual machine the faults
// of filling fresh memory are otherwise a large part of a conversion's time.
// The advice changes no content and its failure is ignored.

#include <cstddef>

namespace support {

// Advises the 4 KiB pages that [data, data + bytes) touches; nothing for a
// buffer below 2 MiB.
void AdviseHugePages(const void* data, std::size_t bytes);

// Faults in the pages of a fresh buffer of [data, data + bytes) from a few
// threads at once, before it is filled: the kernel clears every fresh page,
// which for a buffer of a whole large file otherwise takes longer than
// reading it. The content stays as it is; nothing for a buffer below 64 MiB
// or where the kernel cannot do it.
void PrefaultLarge(const void* data, std::size_t bytes);

// Gives the pages of freed blocks back to the system. Once a process has
// freed large blocks, malloc serves blocks of up to 32 MiB from its heap and
// keeps their pages when they are freed; a step that frees a large temporary
// structure (a plan's index) calls this before the next step (the output)
// grows, so that the two do not add up. Nothing where the C library lacks it.
void ReturnFreedMemory();

// Reserves room for n elements and advises it, before anything is written.
template <class Container>
void ReserveLarge(Container& c, std::size_t n) {
  c.reserve(n);
  AdviseHugePages(c.data(), c.capacity() * sizeof(typename Container::value_type));
}

}  // namespace support
