#pragma once
// GeoPackage is registered with GeoFileIO at start rather than built in.
// Not ported yet: Register leaves GeoPackage unregistered, so reading or
// writing it gives GeoFileIO::NotPorted.

#include <string>

namespace formats {

struct GeoPackageFormat {
  // Registers the GeoPackage reader and writer with GeoFileIO (nothing yet).
  static void Register();

  // The warning of the last read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;
};

}  // namespace formats
