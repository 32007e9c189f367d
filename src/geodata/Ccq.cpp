/*
 * Formats, adds and compares correction counts; formatting and comparison treat a denominator of
 * zero or less as no data.
 */
#include "geodata/Ccq.h"

#include <limits>

namespace geodata {
namespace {

std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
  // The sum of two 32-bit values fits in 64 bits, so the limits can be tested before narrowing.
  const std::int64_t sum = std::int64_t{a} + std::int64_t{b};
  if (sum > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

std::string Format(const Ccq& ccq, const char* abnormalPrefix) {
  // Tested first because IsNormal is false here as well, and (0, 0) would otherwise get the
  // warning prefix.
  if (ccq.Denominator <= 0) return "CCQ -/-（補正なし）";
  std::string text = ccq.IsNormal() ? "CCQ " : abnormalPrefix;
  text += std::to_string(ccq.Numerator);
  text += '/';
  text += std::to_string(ccq.Denominator);
  return text;
}

}  // namespace

std::string Ccq::Display() const { return Format(*this, "\u26A0\uFE0F CCQ "); }

std::string Ccq::DisplayPlain() const { return Format(*this, "[注意] CCQ "); }

Ccq operator+(const Ccq& a, const Ccq& b) {
  return Ccq{SaturatingAdd(a.Numerator, b.Numerator), SaturatingAdd(a.Denominator, b.Denominator),
             SaturatingAdd(a.EmptySteps, b.EmptySteps)};
}

std::optional<double> CcqExtensions::Ratio(const Ccq& ccq) {
  if (ccq.Denominator <= 0) return std::nullopt;
  return static_cast<double>(ccq.Numerator) / static_cast<double>(ccq.Denominator);
}

Ccq CcqExtensions::Worst(std::span<const Ccq> values) {
  Ccq worst{0, 0};
  std::optional<double> worstRatio;
  for (const Ccq& ccq : values) {
    const std::optional<double> ratio = Ratio(ccq);
    if (!ratio) continue;
    // Strictly less keeps the earlier of equals: 3/4 after 6/8 leaves 6/8. An empty step's 0/4 has
    // ratio 0 and beats both, while (0, 0) was skipped above.
    if (!worstRatio || *ratio < *worstRatio) {
      worst = ccq;
      worstRatio = ratio;
    }
  }
  return worst;
}

}  // namespace geodata
