/*
 * Builds the same small pack in memory on each call, so that reader tests can compare against
 * fixed contents. TestPack encrypts nothing itself: it hands the key, the id and the sections to
 * the pack writer, along with any faults the test asks for. InnerMessage then lets a test look at
 * the cause behind a reader's failure.
 */
#pragma once

// Small packs for the reader's tests, made with the pack writer.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "packdata/PackedDataException.h"

namespace packdata_test {

inline const std::string kPackId = "0123456789abcdef";

// Bytes 0xA0 to 0xBF, 32 in all, the shortest master key that key derivation accepts.
inline std::vector<std::uint8_t> TestKey() {
  std::vector<std::uint8_t> key(32);
  for (int i = 0; i < 32; ++i) key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
  return key;
}

// Section 0: mesh "TKY2JGD" (one layer, key 0, two codes, two columns).
// Section 1: mesh "jgdMerge2011" (layers 0 and 7). Section 2: grid "JPGEO2024" (3 x 4).
inline std::vector<packtool::SectionInput> TestSections() {
  std::vector<packtool::SectionInput> out;
  {
    packtool::SectionInput s;
    s.Name = "TKY2JGD";
    s.Kind = packdata::PackSectionKind::Mesh;
    s.Scale = 100000;
    s.Columns = {"dB", "dL"};
    s.DataVersion = "v1";
    // One key appears twice and another differs from it only in letter case.
    s.Tags = {{"source", "first"}, {"Source", "upper"}, {"source", "second"}};
    s.ColumnCount = 2;
    s.Layers = 1;
    s.Records = 2;
    // Values are stored by column, not by code: code 53394525 has dB 1165143 and dL -1161831.
    s.Body = packtool::EncodeMeshBody(2, 100000, {{0, {53394525, 53394526}, {{1165143, 1165000}, {-1161831, -1161700}}}});
    out.push_back(s);
  }
  {
    packtool::SectionInput s;
    s.Name = "jgdMerge2011";
    s.Kind = packdata::PackSectionKind::Mesh;
    s.Scale = 100000;
    s.Columns = {"dB", "dL"};
    s.ColumnCount = 2;
    s.Layers = 2;
    // Records add up over the layers: one code in layer 0 and two in layer 7.
    s.Records = 3;
    s.Body = packtool::EncodeMeshBody(
        2, 100000, {{0, {53394525}, {{1000}, {2000}}}, {7, {53394525, 53394526}, {{10000, -30000}, {20000, 40000}}}});
    out.push_back(s);
  }
  {
    packtool::SectionInput s;
    s.Name = "JPGEO2024";
    s.Kind = packdata::PackSectionKind::Grid;
    s.Scale = 10000;
    s.Columns = {"geoidHeight"};
    s.ColumnCount = 1;
    s.Layers = 1;
    s.Records = 11;
    // Both ends of each index range count, so 1200 to 1202 by 760 to 763 makes 12 nodes. The
    // INT32_MIN node is not counted as a record, hence 11 above.
    const std::vector<std::int32_t> values = {1, 2, 3, 4, 5, INT32_MIN, 7, 8, 9, 10, 11, 12};
    s.Body = packtool::EncodeGridBody(1200, 1202, 760, 763, 10000, values);
    out.push_back(s);
  }
  return out;
}

inline std::vector<std::uint8_t> TestPack(const packtool::PackFaults& faults = {}) {
  return packtool::WritePack(TestKey(), kPackId, "test", "2026-01-01", TestSections(), faults);
}

// Message of the failure's cause, or "" when it has none.
inline std::string InnerMessage(const packdata::PackedDataException& e) {
  // Rethrowing a null exception_ptr is undefined, so an absent cause must return first.
  if (!e.Inner()) return "";
  try {
    std::rethrow_exception(e.Inner());
  } catch (const std::exception& inner) {
    return inner.what();
  }
  return "";
}

}  // namespace packdata_test
