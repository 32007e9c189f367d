#pragma once
// Small records that carry sidecar information between the conversion
// session, the screens and the command line: what a user enters for a file
// before it becomes a sidecar, one row of a file's information sheet, and
// the values remembered per output format for output sidecars.

#include <cstdint>
#include <optional>
#include <string>

#include "geodata/CrsSidecar.h"
#include "geodata/Datum.h"

namespace geodata {

struct AdditionalInfoDraft {
  std::string Datum;
  std::string System;
  std::int32_t Zone = 9;
  std::string Variant;  // storage text of a JGD2024 variant, or empty
  std::string AxisOrder;
  std::string HeightDatum;
  std::string OffsetToTP;  // number text
  std::string Geoid;
  std::string Epoch;
  std::string SurveyDate;
  std::string HeightRev;
  std::string Encoding;

  bool operator==(const AdditionalInfoDraft&) const = default;

  static AdditionalInfoDraft FromSidecar(const CrsSidecar& sidecar);
  CrsSidecar MakeSidecar() const;
  // The datum Variant names exactly ("jgd2024", "jgd2024b", ...), or none.
  std::optional<geodata::Datum> VariantDatum() const;
};

struct SidecarStatusRow {
  std::string Item;
  std::string Value;
  std::string Source;
  bool IsMissing = false;
  bool operator==(const SidecarStatusRow&) const = default;
};

struct OutputSidecarDefaults {
  std::string SurveyDate;
  std::string HeightRev;
  std::string Note;
  std::optional<bool> WritesSidecar;  // none: not decided
  bool operator==(const OutputSidecarDefaults&) const = default;
};

}  // namespace geodata
