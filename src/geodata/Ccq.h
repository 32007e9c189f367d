#pragma once
// Correction quality: grid corners that had correction data over the corners
// used, four for every grid step of the conversion. (0, 0) means that no
// correction grid was needed. A step whose cell had no corner with data adds
// 0/4 and counts in EmptySteps: that step left the point uncorrected.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace geodata {

struct Ccq {
  std::int32_t Numerator = 0;
  std::int32_t Denominator = 0;
  std::int32_t EmptySteps = 0;

  bool operator==(const Ccq&) const = default;

  constexpr bool HasData() const { return Denominator > 0; }
  constexpr bool IsNormal() const { return HasData() && Numerator == Denominator; }
  // "CCQ 8/8", "⚠️ CCQ 6/8", "CCQ -/-（補正なし）".
  std::string Display() const;
  // For files and plain logs: "[注意] CCQ 6/8" in place of the warning sign.
  std::string DisplayPlain() const;

  // Adds numerators, denominators and empty steps; a sum beyond 32 bits
  // stays at the largest value instead of wrapping.
  friend Ccq operator+(const Ccq& a, const Ccq& b);
  Ccq& operator+=(const Ccq& other) { return *this = *this + other; }
};

struct CcqExtensions {
  // Numerator / Denominator; none when Denominator <= 0.
  static std::optional<double> Ratio(const Ccq& ccq);
  // The element with the lowest ratio, the first of equal ones; elements
  // without a ratio are skipped; (0, 0) when none has a ratio.
  static Ccq Worst(std::span<const Ccq> values);
  static Ccq Worst(std::initializer_list<Ccq> values) {
    return Worst(std::span<const Ccq>(values.begin(), values.size()));
  }
};

}  // namespace geodata
