#pragma once
// What a data file does not say about itself, kept beside it: reference,
// axis order and unit, height datum, epoch, encoding, known points and a
// note. Texts stay exactly as read or set; every interpretation happens in
// the derived values, so a sidecar written back keeps the user's wording.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geodata/CoordRef.h"
#include "support/TextEncodings.h"

namespace geodata {

enum class GeoFileFormat : std::int32_t;

// The five items a user can supply for a file.
enum class AdditionalInfoItem : std::int32_t { Crs = 0, Axis = 1, Height = 2, Epoch = 3, Encoding = 4 };

class CrsSidecar {
 public:
  // The sections. (C++ cannot give a nested type and a member one name, so
  // the section types carry a "Section" suffix where the member is "Axis",
  // "Height" or "Epoch".)
  struct CRS {
    std::string Datum;  // always set: a file without it is refused
    std::optional<std::string> System;
    std::optional<std::int32_t> Zone;
    std::optional<std::int32_t> Epsg;
    bool operator==(const CRS&) const = default;
  };
  struct AxisSection {
    std::optional<std::string> Order;
    std::optional<std::string> Unit;
    std::optional<std::string> Format;
    bool operator==(const AxisSection&) const = default;
  };
  struct HeightSection {
    std::optional<std::string> Datum;
    std::optional<std::string> Geoid;
    std::optional<std::string> Column;
    std::optional<double> OffsetToTP;
    bool operator==(const HeightSection& o) const;
  };
  struct EpochSection {
    std::optional<std::string> GeodeticResults;
    std::optional<std::string> SurveyDate;
    std::optional<std::string> HeightRev;
    std::optional<std::string> Pos2jgd;
    bool operator==(const EpochSection&) const = default;
  };
  struct KnownPoint {
    std::optional<std::string> name;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> lat;
    std::optional<double> lon;
    std::optional<double> X_public;
    std::optional<double> Y_public;
    bool operator==(const KnownPoint& o) const;
  };

  std::optional<std::string> File;
  std::optional<CRS> Crs;
  std::optional<AxisSection> Axis;
  std::optional<HeightSection> Height;
  std::optional<EpochSection> Epoch;
  std::optional<std::string> Encoding;
  std::optional<std::vector<KnownPoint>> KnownPoints;
  std::optional<std::string> Note;

  bool operator==(const CrsSidecar&) const = default;

  // Copies and overlays. Members are values, so a copy is always deep.
  CrsSidecar Clone() const { return *this; }
  // This sidecar's values win; the other fills the gaps.
  CrsSidecar Merging(const CrsSidecar* other) const;
  CrsSidecar Merging(const std::optional<CrsSidecar>& other) const {
    return Merging(other ? &*other : nullptr);
  }

  // Derived values; none where the sidecar does not state the value.
  std::optional<geodata::CoordRef> CoordRef() const;
  std::optional<geodata::CoordRef> ResolvedCoordRef() const;
  bool IsLocalCRS() const;
  std::optional<bool> AxisNorthFirst() const;
  bool AxisOrderDiffers(std::optional<bool> nativeNorthFirst) const;
  std::optional<geodata::Datum> DatumOnly() const;
  std::optional<geodata::HeightDatum> HeightDatum() const;
  double HeightOffsetToTP() const;
  std::optional<geodata::GeoidModel> GeoidModel() const;
  std::optional<support::TextEncoding> StringEncoding() const;
  bool EncodingIsShiftJis() const;
  // std::invalid_argument for an item outside the enumeration.
  bool Holds(AdditionalInfoItem item) const;
  bool SameItem(const CrsSidecar* other, AdditionalInfoItem item) const;
  bool SameItem(const std::optional<CrsSidecar>& other, AdditionalInfoItem item) const {
    return SameItem(other ? &*other : nullptr, item);
  }

  // Static helpers.
  static std::optional<geodata::Datum> DatumFrom(std::string_view text);
  static std::optional<geodata::Datum> VariantFromNote(const std::optional<std::string>& note);
  static std::optional<std::int32_t> Epsg(geodata::Datum datum, std::string_view system,
                                          std::optional<std::int32_t> zone);
  static geodata::GeoidModel OutputGeoidModel(geodata::Datum datum, geodata::GeoidModel model);
  // The CRS section that states a reference, and the variant note a JGD2024
  // variant needs.
  static std::pair<CRS, std::optional<std::string>> CrsFields(const geodata::CoordRef& ref,
                                                              std::optional<std::int32_t> resolvedZone);
  // The note with its variant sentence replaced by the one for the datum.
  static std::optional<std::string> WithVariantNote(const std::optional<std::string>& note, geodata::Datum datum);

  // The sidecar written beside an output file: reference, axis, height,
  // epoch, encoding and note of the output, less what the output format
  // states itself. heightDatum none: the output has no heights.
  static CrsSidecar ForOutput(const std::string& fileName, GeoFileFormat format, const geodata::CoordRef& ref,
                              std::optional<std::int32_t> resolvedZone,
                              std::optional<geodata::HeightDatum> heightDatum, geodata::GeoidModel wgs84GeoidModel,
                              const std::optional<std::string>& encodingLabel,
                              const std::optional<std::string>& userNote, bool dxfXAxisNorth);
};

}  // namespace geodata
