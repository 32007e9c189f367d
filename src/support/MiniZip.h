#pragma once
// The system's own minimal ZIP codec: reads stored and deflated entries from
// the central directory, writes stored entries. Used for KMZ, zipped
// Shapefiles and zipped XML inputs, and to look inside archives when
// detecting a file's format. No ZIP64, encryption or spanning.

#include <cstdint>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Bytes.h"

namespace support {

// An archive that cannot be read or written; what() is the detail ("展開後の
// サイズが大きすぎます（2 GiB 超）", ...). A reader that reports it to the user
// raises GeoFileException (ZipFailed) with that detail.
class ZipException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MiniZip {
  struct Entry {
    std::string Name;  // UTF-8; stays a name in memory, never a file path
    Bytes Data;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The largest inflated size of one entry (the most the original could hold).
  static constexpr std::uint64_t kMaxInflatedSize = 2'147'483'647;
  // Entry count and 32-bit size fields of the format.
  static constexpr std::uint64_t kMaxEntries = 65'535;
  static constexpr std::uint64_t kMaxFieldValue = 0xFFFF'FFFF;

  // Entries in central-directory order. Damaged entries and unsupported
  // methods are skipped. Raises ZipException when the archive
  // cannot be read, holds no readable entry, or an entry inflates beyond
  // maxInflatedSize (the default outside tests).
  static std::vector<Entry> Unzip(BytesView archive, std::uint64_t maxInflatedSize = kMaxInflatedSize);

  // The entries Unzip gives, by the same rules (only entries that extract
  // count, the same errors), each holding only the first prefixLength bytes
  // of its data. Deflated data is inflated through a small window that is
  // then discarded, so looking into a large archive needs little memory.
  static std::vector<Entry> UnzipPrefixes(BytesView archive, std::size_t prefixLength,
                                          std::uint64_t maxInflatedSize = kMaxInflatedSize);

  // The first entry of that name that extracts, in full, or none. Only that
  // entry is inflated, so a caller that has chosen one entry from the names
  // of UnzipPrefixes holds no other entry's data.
  static std::optional<Entry> UnzipFirst(BytesView archive, std::string_view name,
                                         std::uint64_t maxInflatedSize = kMaxInflatedSize);

  // An archive of stored entries in the given order. Raises ZipException when
  // the format's limits would be exceeded: more than 65535
  // entries, a name longer than 65535 bytes, or an entry size, offset or
  // directory size above maxFieldValue (the default outside tests).
  static Bytes Zip(const std::vector<Entry>& entries, std::uint64_t maxFieldValue = kMaxFieldValue);

  // The reflected CRC-32 of ZIP (polynomial 0xEDB88320); 0 for no bytes.
  static std::uint32_t Crc32(BytesView data);

  // Little-endian fields; 0 when the field does not lie inside the data.
  static std::uint16_t ReadUInt16(BytesView data, std::int64_t offset);
  static std::uint32_t ReadUInt32(BytesView data, std::int64_t offset);
};

}  // namespace support
