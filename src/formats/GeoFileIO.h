#pragma once
// Reading and writing by format: one reader and one writer per format, the
// built-in ones filled in from the format classes, GeoPackage (and stand-in
// formats of tests) registered at run time.

#include <functional>

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "geodata/GeoFileException.h"
#include "geodata/GeoFileFormat.h"
#include "support/Bytes.h"

namespace formats {

class GeoFileIO {
 public:
  // The whole file's bytes -> the features it holds.
  using Reader = std::function<geodata::GeoFeatureSet(support::BytesView bytes)>;
  // Results and options -> the whole output file's bytes.
  using Writer = std::function<support::Bytes(const geodata::ConversionResultSet& results,
                                              const geodata::FileWriteOptions& options)>;

  // One format's slot; an empty function is not registered.
  struct Entry {
    Reader Read;
    Writer Write;
  };

  // Replaces the entry of the format (built-in ones included) with the reader
  // and, when given, the writer; returns the entry it replaced so that a
  // caller (a test with a stand-in format) can put it back. Safe while other
  // threads read and write files.
  static Entry RegisterExternal(geodata::GeoFileFormat format, Reader reader, Writer writer = {});
  // Puts a whole entry back, as returned by RegisterExternal.
  static Entry Restore(geodata::GeoFileFormat format, Entry entry);

  // The format's reader as it is.
  static geodata::GeoFeatureSet ReadRaw(support::BytesView bytes, geodata::GeoFileFormat format);
  // ReadRaw with every vertex's non-finite numbers made absent.
  static geodata::GeoFeatureSet Read(support::BytesView bytes, geodata::GeoFileFormat format);
  // The format's writer.
  static support::Bytes Write(const geodata::ConversionResultSet& results, geodata::GeoFileFormat format,
                              const geodata::FileWriteOptions& options);

  // ParseFailed: the display name and " は ZOVA にまだ移植していません（S-3 以降）".
  static geodata::GeoFileException NotPorted(geodata::GeoFileFormat format);
};

}  // namespace formats
