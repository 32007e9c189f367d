#pragma once
// Read options that the conversion session sets on its own thread right
// before a read, and the two process-wide hooks that turn a format's notes
// about its last read or write into texts for the log. Per-thread fields keep
// conversions on several worker threads apart without locks.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geodata/CoordRef.h"
#include "geodata/GeoFileFormat.h"

namespace geodata {

class FormatSettings {
 public:
  // The X axis of a DXF input points north (false until set on the thread).
  static inline thread_local bool DxfXAxisNorth = false;
  // Feature-type names of fundamental geospatial data to read; none means
  // the reader's default ("GCP" and "ElevPt"), an empty list every type.
  static inline thread_local std::optional<std::vector<std::string>> FgdTypes;

  // (format) -> note texts, or none.
  using ReadNoteHook = std::function<std::optional<std::vector<std::string>>(GeoFileFormat format)>;
  // (output format, made by rewriting the input in place, output references,
  // target reference index, DXF X axis points north) -> note texts, or none.
  using WriteNoteHook = std::function<std::optional<std::vector<std::string>>(
      GeoFileFormat format, bool inPlace, const std::vector<CoordRef>& outputRefs, std::int32_t targetIndex,
      bool dxfXAxisNorth)>;

  // Install a hook; an empty function removes it. Safe while other threads
  // take notes.
  static void SetReadNoteHook(ReadNoteHook hook);
  static void SetWriteNoteHook(WriteNoteHook hook);

  // The hook's answer; empty without a hook or when it answers none.
  static std::vector<std::string> TakeReadNotes(GeoFileFormat format);
  static std::vector<std::string> TakeWriteNotes(GeoFileFormat format, bool inPlace,
                                                 const std::vector<CoordRef>& outputRefs, std::int32_t targetIndex,
                                                 bool dxfXAxisNorth);
};

}  // namespace geodata
