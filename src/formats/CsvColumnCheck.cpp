/*
 * Samples the chosen coordinate columns of a CSV and warns when their values do not fit the chosen
 * reference. Check takes trimmed fields from the first records, looks for a mesh code column if a
 * chosen column is missing, and then follows either the projected or the degree branch. The tests
 * compare means and ranges of the sample, so they yield hints in the result and do not change the
 * records.
 */
#include "formats/CsvColumnCheck.h"

#include <algorithm>
#include <cmath>

#include "formats/CsvParser.h"
#include "geodata/MeshCode.h"
#include "support/FixedDecimal.h"
#include "support/StrictDouble.h"

namespace formats {
namespace {

constexpr std::size_t kSampleRecords = 200;

// Trimmed, non-empty fields of the column in the first records that reach it.
std::vector<std::string_view> Sample(const std::vector<geodata::GeoPointRecord>& records,
                                     const std::optional<std::size_t>& column) {
  // The views point into the records' own fields, so the records must outlive the sample.
  std::vector<std::string_view> sample;
  if (!column) return sample;
  const std::size_t n = std::min(records.size(), kSampleRecords);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::string>& row = *records[i].SourceFields;
    // Rows may be shorter than the header; such a row is skipped but still counts towards the 200.
    if (*column >= row.size()) continue;
    const std::string_view field = CsvParser::TrimWhitespaces(row[*column]);
    if (!field.empty()) sample.push_back(field);
  }
  return sample;
}

// Fields that do not parse are left out, so the result may be shorter than the sample, and two
// columns' numbers need not pair up row by row.
std::vector<double> Numbers(const std::vector<std::string_view>& sample) {
  std::vector<double> numbers;
  for (std::string_view field : sample) {
    if (const auto v = support::StrictDouble::Parse(field)) numbers.push_back(*v);
  }
  return numbers;
}

// An empty list would divide by zero, so callers test the size first. Absolute values suit plane
// coordinates, which lie on both sides of an origin: -50,000 and 50,000 average 50,000 instead of
// cancelling to 0.
double Mean(const std::vector<double>& values, bool absolute) {
  double sum = 0;
  for (double v : values) sum += absolute ? std::fabs(v) : v;
  return sum / static_cast<double>(values.size());
}

bool LooksLikeAngleText(std::string_view field) {
  if (field.find_first_of("'\"") != std::string_view::npos) return true;
  if (field.find("°") != std::string_view::npos || field.find("\u2032") != std::string_view::npos) return true;
  std::size_t separators = 0;
  for (char c : field) {
    if (c == ' ' || c == ':') ++separators;
  }
  // The field is already trimmed, so only inner blanks and colons count: 35 41 22 has two and
  // passes, 35 41 has one and does not.
  return separators > 1;
}

bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

// When a header name occurs twice, the first column wins.
std::optional<std::size_t> CsvColumnCheck::IndexOf(const std::vector<std::string>& headers, std::string_view name) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (headers[i] == name) return i;
  }
  return std::nullopt;
}

CsvColumnCheckResult CsvColumnCheck::Check(const std::vector<std::string>& headers,
                                           const std::vector<geodata::GeoPointRecord>& records,
                                           std::string_view northColumn, std::string_view eastColumn,
                                           const geodata::CoordRef& inputRef) {
  CsvColumnCheckResult result;
  const auto northAt = IndexOf(headers, northColumn);
  const auto eastAt = IndexOf(headers, eastColumn);
  const std::vector<std::string_view> north = Sample(records, northAt);
  const std::vector<std::string_view> east = Sample(records, eastAt);

  // This runs before the early return below, so a mesh column can be reported even though no
  // coordinates were found.
  if (!northAt || !eastAt) {
    for (std::size_t c = 0; c < headers.size(); ++c) {
      const std::vector<std::string_view> sample = Sample(records, c);
      // Needed because all_of is true for an empty range, which would make a blank column a mesh
      // code column.
      if (sample.empty()) continue;
      if (std::all_of(sample.begin(), sample.end(), [](std::string_view f) { return geodata::MeshCode::IsValid(f); })) {
        result.MeshColumnCandidate = headers[c];
        break;
      }
    }
  }
  if (north.empty() || east.empty()) return result;

  if (inputRef.IsProjected()) {
    const std::vector<double> x = Numbers(north);
    const std::vector<double> y = Numbers(east);
    // A UTM easting always lies within 100 km to 900 km (false easting
    // 500 km), a northing in Japan within 2,000 km to 5,300 km: the two
    // ranges never meet, so even one row tells a swapped pair.
    if (inputRef.Zone.IsUtm() && !x.empty() && !y.empty() && InRange(Mean(x, true), 100000, 900000) &&
        InRange(Mean(y, true), 2000000, 5300000)) {
      result.Warnings.emplace_back("X と Y が逆の可能性があります（UTM の東距は 100 km〜900 km）");
    }
    // From here on three numbers per column are required, so that one or two odd rows do not raise
    // a warning.
    if (x.size() > 2 && y.size() > 2) {
      const double mx = Mean(x, true);
      const double my = Mean(y, true);
      // A north mean of 20,000 beside an east mean of 180,000 warns. Unswapped UTM values do not,
      // because their northings lie far above the limit.
      if (my > 170000 && mx < 170000) {
        result.Warnings.emplace_back(
            "X（北）と Y（東）が逆の可能性があります。平面直角座標の Y（東西）は原点から約 ±160 km "
            "の範囲ですが、Y 列の値が大きく X 列が小さい並びです");
      }
      // Degrees such as 35.6 and 139.7 end up here, as do distances given in kilometres.
      if (mx < 200 && my < 200) {
        result.Warnings.emplace_back(
            "座標の値が小さすぎます（m 単位の平面直角座標ではなく、km か任意座標、または緯度経度の可能性）");
      }
    }
    return result;
  }

  const std::vector<double> la = Numbers(north);
  const std::vector<double> lo = Numbers(east);
  // Only the latitude column is examined for angle notation.
  const bool angleText = std::any_of(north.begin(), north.end(), LooksLikeAngleText);
  // No latitude in degrees reaches 1000, but 35 degrees 41.37 minutes written as 3541.37 does.
  const bool allLarge = la.size() > 2 && std::all_of(la.begin(), la.end(), [](double v) { return v >= 1000; });
  if (angleText || allLarge) {
    // Degrees and minutes stay below 100,000, while 354122, with seconds, does not and gets the
    // DMS wording. Text with degree signs does not parse as numbers, so it gets that wording too.
    const bool nmea = la.size() > 2 && std::all_of(la.begin(), la.end(), [](double v) {
                        const double a = std::fabs(v);
                        return a >= 1000 && a < 100000;
                      });
    result.Warnings.emplace_back(
        nmea ? "緯度・経度が度・分（NMEA の DDMM.mmmm）の表記に見えます。「座標表示形式」を DMS "
               "にすると度・分として換算して読みます"
             : "緯度・経度が度分秒（DMS）の表記に見えます。「座標表示形式」を DMS にすると換算して読みます");
    // Returning here keeps the range test below from adding a second, misleading warning about the
    // same notation.
    return result;
  }
  if (la.size() > 2 && lo.size() > 2) {
    const double ma = Mean(la, false);
    const double mo = Mean(lo, false);
    // The swap is tested first, since swapped means such as 139.7 and 35.7 would also fail the
    // general range test and get the vaguer warning.
    if (InRange(ma, 122, 154) && InRange(mo, 20, 46)) {
      result.Warnings.push_back("緯度と経度が入れ替わっていませんか？（緯度列の平均 " + support::FormatFixed(ma, 3) +
                                "・経度列の平均 " + support::FormatFixed(mo, 3) + "。日本は緯度 20〜46・経度 122〜154）");
    } else if (!(InRange(ma, 20, 46) && InRange(mo, 122, 154))) {
      result.Warnings.emplace_back(
          "緯度・経度が日本の範囲（緯度 20〜46・経度 122〜154）を外れています。列の選択・単位・投影座標でないかを確かめてください");
    }
  }
  return result;
}

}  // namespace formats
