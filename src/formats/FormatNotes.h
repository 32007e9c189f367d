#pragma once
// The one start-up call of the formats library: registers GeoPackage with
// GeoFileIO and installs the note hooks of FormatSettings. Both programs call
// it once before any file is read. Until GeoPackage is ported it installs no
// hook and leaves GeoPackage unregistered.

namespace formats {

struct FormatNotes {
  static void Register();
};

}  // namespace formats
