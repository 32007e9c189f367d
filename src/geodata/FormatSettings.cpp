/*
 * Keeps one replaceable hook for read notes and one for write notes, shared by all threads, and
 * turns a missing hook or answer into an empty list. Each hook sits in an atomic shared pointer,
 * so setting and calling need no lock.
 */
#include "geodata/FormatSettings.h"

#include <atomic>
#include <memory>
#include <utility>

namespace geodata {
namespace {

template <class F>
std::atomic<std::shared_ptr<const F>>& Slot() {
  // One slot per hook type, which works because the two hooks have different signatures.
  static std::atomic<std::shared_ptr<const F>> slot;
  return slot;
}

template <class F>
void Install(F hook) {
  if (hook) {
    Slot<F>().store(std::make_shared<const F>(std::move(hook)));
  } else {
    Slot<F>().store(nullptr);
  }
}

}  // namespace

void FormatSettings::SetReadNoteHook(ReadNoteHook hook) { Install(std::move(hook)); }

void FormatSettings::SetWriteNoteHook(WriteNoteHook hook) { Install(std::move(hook)); }

std::vector<std::string> FormatSettings::TakeReadNotes(GeoFileFormat format) {
  // This copy of the pointer keeps the hook alive through the call, even if another thread
  // replaces or removes it meanwhile.
  const auto hook = Slot<ReadNoteHook>().load();
  if (!hook || !*hook) return {};
  auto notes = (*hook)(format);
  return notes ? std::move(*notes) : std::vector<std::string>{};
}

std::vector<std::string> FormatSettings::TakeWriteNotes(GeoFileFormat format, bool inPlace,
                                                        const std::vector<CoordRef>& outputRefs,
                                                        std::int32_t targetIndex, bool dxfXAxisNorth) {
  const auto hook = Slot<WriteNoteHook>().load();
  if (!hook || !*hook) return {};
  auto notes = (*hook)(format, inPlace, outputRefs, targetIndex, dxfXAxisNorth);
  return notes ? std::move(*notes) : std::vector<std::string>{};
}

}  // namespace geodata
