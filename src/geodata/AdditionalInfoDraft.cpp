/*
 * Converts between a sidecar, whose sections and values may be absent, and a flat draft in which
 * an empty text stands for absent. MakeSidecar builds the datum, axis and height sections only
 * when their leading field is filled, so a System without a Datum is dropped. Variant is not
 * written to the sidecar; VariantDatum turns it into a datum separately.
 */
#include "geodata/AdditionalInfoDraft.h"

#include "support/FixedDecimal.h"
#include "support/StrictDouble.h"

namespace geodata {
namespace {

// Plain Jgd2024 is left out, so for it FromSidecar leaves Variant at its default.
bool IsJgd2024Variant(geodata::Datum d) {
  return d == Datum::Jgd2024B || d == Datum::Jgd2024C || d == Datum::Jgd2024D || d == Datum::Jgd2024BC ||
         d == Datum::Jgd2024BD;
}

// "0.###": three decimals rounded half away from zero, then no trailing
// zeros and no trailing point.
std::string UpToThreeDecimals(double value) {
  // The decimal point stops the stripping of zeros: 100 goes from "100.000" to "100." to "100",
  // and 2.5 from "2.500" to "2.5".
  std::string text = support::FormatFixed(value, 3);
  if (text.find('.') == std::string::npos) return text;  // "NaN", "Infinity"
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::optional<std::string> NoneIfEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

AdditionalInfoDraft AdditionalInfoDraft::FromSidecar(const CrsSidecar& sidecar) {
  AdditionalInfoDraft d;
  if (sidecar.Crs) {
    d.Datum = sidecar.Crs->Datum;
    d.System = sidecar.Crs->System.value_or("");
    // Without a zone in the sidecar the draft keeps its default one.
    if (sidecar.Crs->Zone) d.Zone = *sidecar.Crs->Zone;
    const auto resolved = sidecar.ResolvedCoordRef();
    if (resolved && IsJgd2024Variant(resolved->Datum)) d.Variant = std::string(DatumExtensions::RawValue(resolved->Datum));
  }
  if (sidecar.Axis) d.AxisOrder = sidecar.Axis->Order.value_or("");
  if (sidecar.Height) {
    d.HeightDatum = sidecar.Height->Datum.value_or("");
    d.Geoid = sidecar.Height->Geoid.value_or("");
    // The draft holds the offset as text with at most three decimals, so 1.13449 comes back from
    // MakeSidecar as 1.134.
    if (sidecar.Height->OffsetToTP) d.OffsetToTP = UpToThreeDecimals(*sidecar.Height->OffsetToTP);
  }
  if (sidecar.Epoch) {
    d.Epoch = sidecar.Epoch->GeodeticResults.value_or("");
    d.SurveyDate = sidecar.Epoch->SurveyDate.value_or("");
    d.HeightRev = sidecar.Epoch->HeightRev.value_or("");
  }
  d.Encoding = sidecar.Encoding.value_or("");
  return d;
}

CrsSidecar AdditionalInfoDraft::MakeSidecar() const {
  CrsSidecar s;
  if (!Datum.empty()) {
    CrsSidecar::CRS crs;
    crs.Datum = Datum;
    if (!System.empty()) crs.System = System;
    // The draft always holds some zone, so it is written only for the two systems that use one.
    if (System == "plane_rectangular" || System == "utm") crs.Zone = Zone;
    s.Crs = crs;
  }
  if (!AxisOrder.empty()) {
    CrsSidecar::AxisSection axis;
    axis.Order = AxisOrder;
    // The first letter alone decides between degrees and metres; the check above ensures there is
    // one.
    if (AxisOrder.front() == 'l') {
      axis.Unit = "deg";
      axis.Format = "dd";
    } else {
      axis.Unit = "m";
    }
    s.Axis = axis;
  }
  if (!HeightDatum.empty()) {
    CrsSidecar::HeightSection height;
    height.Datum = HeightDatum;
    // An ellipsoidal height does not rest on a geoid, so a Geoid still filled in the draft is not
    // carried over.
    if (!Geoid.empty() && HeightDatum != "ellipsoidal" && HeightDatum != "none") height.Geoid = Geoid;
    if (HeightDatum == "AP" || HeightDatum == "OP" || HeightDatum == "YP") {
      // A text that is no number gives no offset rather than an error, and for other height datums
      // the text is ignored.
      height.OffsetToTP = support::StrictDouble::Parse(OffsetToTP);
    }
    s.Height = height;
  }
  if (!Epoch.empty() || !SurveyDate.empty() || !HeightRev.empty()) {
    CrsSidecar::EpochSection epoch;
    epoch.GeodeticResults = NoneIfEmpty(Epoch);
    epoch.SurveyDate = NoneIfEmpty(SurveyDate);
    epoch.HeightRev = NoneIfEmpty(HeightRev);
    s.Epoch = epoch;
  }
  if (!Encoding.empty()) s.Encoding = Encoding;
  return s;
}

// Matches Variant against the raw values, the same texts that FromSidecar stores; any other text
// gives no datum.
std::optional<geodata::Datum> AdditionalInfoDraft::VariantDatum() const {
  for (geodata::Datum d : {Datum::Jgd2024, Datum::Jgd2024B, Datum::Jgd2024C, Datum::Jgd2024D, Datum::Jgd2024BC,
                           Datum::Jgd2024BD}) {
    if (DatumExtensions::RawValue(d) == Variant) return d;
  }
  return std::nullopt;
}

}  // namespace geodata
