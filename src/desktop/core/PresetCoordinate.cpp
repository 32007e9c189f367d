/*
 * Holds the two fixed tables of built-in positions and answers lookups, zone queries, equality and
 * hashing on them. Each table is built on the first call of its accessor and then shared by
 * reference, while TestPoints and Find hand out copies that a caller may alter. Equality and the
 * hash both settle NaN and signed zero, SameNumber for the one and NumberBits for the other, so a
 * change to either needs the matching change in the other. The zone is not stored but derived from
 * latitude and longitude through geodata.
 */
#include "desktop/core/PresetCoordinate.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "geodata/GaussKrugerProjection.h"

namespace desktop {
namespace {

// Plain == is false for NaN against NaN, so a preset with a NaN height would not equal its own
// copy; the second test covers that case. 0.0 and -0.0 already match under ==.
bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Equal numbers give equal bits: every NaN is one NaN and -0.0 is 0.0.
std::uint64_t NumberBits(double value) {
  // NaNs may differ in sign and payload bits, yet SameNumber treats them alike, so they are folded
  // onto one pattern before hashing.
  if (std::isnan(value)) return 0x7FF8000000000000ULL;
  // -0.0 passes this test too; its bits would otherwise be 0x8000000000000000 against 0 for 0.0,
  // and two equal presets would hash apart.
  if (value == 0) return 0;
  return std::bit_cast<std::uint64_t>(value);
}

// The shifts feed the old seed back in, so the order of the calls counts: swapping latitude and
// longitude normally gives another hash.
void Mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

// The hash may leave out a member compared here, but must not take in one that is ignored here, or
// equal presets would hash apart.
bool PresetCoordinate::operator==(const PresetCoordinate& other) const {
  return Id == other.Id && Name == other.Name && SameNumber(Latitude, other.Latitude) &&
         SameNumber(Longitude, other.Longitude) && SameNumber(Height, other.Height);
}

int PresetCoordinate::DetectedZone() const {
  return geodata::GaussKrugerProjection::AutoDetectZone(Latitude, Longitude);
}

// Asks DetectedZone anew, so the label follows a change of Latitude or Longitude; for zone 9 the
// text （第9系） is appended to the name.
std::string PresetCoordinate::DisplayNameWithZone() const {
  return Name + "（第" + std::to_string(DetectedZone()) + "系）";
}

const std::vector<PresetCoordinate>& PresetCoordinate::PrefectureCapitals() {
  // A function-local static is initialised once, even when several threads make the first call, so
  // callers may keep the returned reference.
  static const std::vector<PresetCoordinate> capitals = {
      {"p1", "北海道（札幌市）", 43.06431, 141.347012, 100},
      {"p2", "青森県（青森市）", 40.824308, 140.739963, 100},
      {"p3", "岩手県（盛岡市）", 39.703531, 141.152667, 100},
      {"p4", "宮城県（仙台市）", 38.268839, 140.872103, 100},
      {"p5", "秋田県（秋田市）", 39.718611, 140.102439, 100},
      {"p6", "山形県（山形市）", 38.240436, 140.363633, 100},
      {"p7", "福島県（福島市）", 37.750019, 140.467589, 100},
      {"p8", "茨城県（水戸市）", 36.341811, 140.446793, 100},
      {"p9", "栃木県（宇都宮市）", 36.565822, 139.883565, 100},
      {"p10", "群馬県（前橋市）", 36.390639, 139.060833, 100},
      {"p11", "埼玉県（さいたま市）", 35.857428, 139.648933, 100},
      {"p12", "千葉県（千葉市）", 35.605058, 140.123308, 100},
      {"p13", "東京都（新宿区）", 35.689472, 139.691722, 100},
      {"p14", "神奈川県（横浜市）", 35.447806, 139.642583, 100},
      {"p15", "新潟県（新潟市）", 37.902194, 139.023611, 100},
      {"p16", "富山県（富山市）", 36.695319, 137.213669, 100},
      {"p17", "石川県（金沢市）", 36.594442, 136.625578, 100},
      {"p18", "福井県（福井市）", 36.065219, 136.221758, 100},
      {"p19", "山梨県（甲府市）", 35.663836, 138.568444, 100},
      {"p20", "長野県（長野市）", 36.651289, 138.180994, 100},
      {"p21", "岐阜県（岐阜市）", 35.391275, 136.722228, 100},
      {"p22", "静岡県（静岡市）", 34.976944, 138.383056, 100},
      {"p23", "愛知県（名古屋市）", 35.180294, 136.90657, 100},
      {"p24", "三重県（津市）", 34.730281, 136.508569, 100},
      {"p25", "滋賀県（大津市）", 35.004533, 135.86855, 100},
      {"p26", "京都府（京都市）", 35.021067, 135.755628, 100},
      {"p27", "大阪府（大阪市）", 34.693725, 135.502167, 100},
      {"p28", "兵庫県（神戸市）", 34.691283, 135.183025, 100},
      {"p29", "奈良県（奈良市）", 34.685097, 135.832844, 100},
      {"p30", "和歌山県（和歌山市）", 34.226044, 135.167508, 100},
      {"p31", "鳥取県（鳥取市）", 35.503561, 134.237778, 100},
      {"p32", "島根県（松江市）", 35.472217, 133.050556, 100},
      {"p33", "岡山県（岡山市）", 34.661719, 133.934725, 100},
      {"p34", "広島県（広島市）", 34.396331, 132.4596, 100},
      {"p35", "山口県（山口市）", 34.185806, 131.470583, 100},
      {"p36", "徳島県（徳島市）", 34.065828, 134.559336, 100},
      {"p37", "香川県（高松市）", 34.340153, 134.043306, 100},
      {"p38", "愛媛県（松山市）", 33.841658, 132.765811, 100},
      {"p39", "高知県（高知市）", 33.559722, 133.531111, 100},
      {"p40", "福岡県（福岡市）", 33.606392, 130.417993, 100},
      {"p41", "佐賀県（佐賀市）", 33.249442, 130.299694, 100},
      {"p42", "長崎県（長崎市）", 32.750303, 129.877611, 100},
      {"p43", "熊本県（熊本市）", 32.789828, 130.741667, 100},
      {"p44", "大分県（大分市）", 33.238233, 131.612678, 100},
      {"p45", "宮崎県（宮崎市）", 31.911083, 131.423917, 100},
      {"p46", "鹿児島県（鹿児島市）", 31.560206, 130.558067, 100},
      {"p47", "沖縄県（那覇市）", 26.212436, 127.680922, 100},
  };
  return capitals;
}

// The numbering goes on from the capitals at 48 with another letter, so no Id occurs in both
// tables and Find has at most one match.
const std::vector<PresetCoordinate>& PresetCoordinate::SpecialPoints() {
  static const std::vector<PresetCoordinate> special = {
      {"s48", "石巻市鮎川（牡鹿半島・東北沖2011）", 38.298, 141.504, 100},
      {"s49", "気仙沼市（東北沖2011）", 38.908, 141.57, 100},
      {"s50", "大船渡市（東北沖2011）", 39.082, 141.708, 100},
      {"s51", "釜石市（東北沖2011）", 39.275, 141.886, 100},
      {"s52", "いわき市（東北沖2011）", 37.05, 140.892, 100},
      {"s53", "相馬市（東北沖2011）", 37.797, 140.92, 100},
      {"s54", "帯広市（十勝沖2003・QRNV基準点）", 42.9238, 143.1961, 100},
      {"s55", "釧路市（十勝沖2003）", 42.985, 144.382, 100},
      {"s56", "浦幌町（十勝沖2003）", 42.8, 143.657, 100},
      {"s57", "福岡市西区玄界島（福岡西方沖2005）", 33.657, 130.23, 100},
      {"s58", "輪島市（能登半島2007）", 37.391, 136.899, 100},
      {"s59", "七尾市（能登半島2007）", 37.043, 136.967, 100},
      {"s60", "柏崎市（中越沖2007）", 37.366, 138.559, 100},
      {"s61", "栗原市（岩手宮城内陸2008）", 38.73, 140.931, 100},
      {"s62", "奥州市（岩手宮城内陸2008）", 39.144, 141.139, 100},
      {"s63", "宮古島市（宮古島改測2008）", 24.805, 125.281, 100},
      {"s64", "宇土市（熊本2016・QRNV基準点）", 32.654159, 130.680237, 100},
      {"s65", "牡鹿半島東方沖A（東北沖2011・2隅予測）", 38.37083, 141.63125, 100},
      {"s66", "牡鹿半島沖B（東北沖2011・1隅予測）", 38.32917, 141.60625, 100},
      {"s67", "宮古島東岸（宮古島改測2008・3隅予測）", 24.74583, 125.45625, 100},
      {"s68", "宮古島東端沖（宮古島改測2008・1隅予測）", 24.74583, 125.46875, 100},
      {"s69", "十勝海岸沖（十勝沖2003・3隅予測）", 42.2625, 143.33125, 100},
      {"s70", "玄界灘（福岡西方沖2005・3隅予測）", 33.6625, 130.18125, 100},
      {"s71", "益城東方（熊本2016・3隅予測）", 32.79583, 130.95625, 100},
      {"s72", "富山湾沖（能登半島2024・2隅予測）", 36.9625, 137.48125, 100},
      {"s73", "日向灘沿岸（日向灘2024・3隅予測）", 31.79583, 131.49375, 100},
  };
  return special;
}

std::vector<PresetCoordinate> PresetCoordinate::TestPoints() {
  // A copy, since appending must not touch the shared table of capitals.
  std::vector<PresetCoordinate> all = PrefectureCapitals();
  all.insert(all.end(), SpecialPoints().begin(), SpecialPoints().end());
  return all;
}

std::optional<PresetCoordinate> PresetCoordinate::Find(std::optional<std::string_view> id) {
  // No id and an unknown id both end in nullopt, so a caller cannot tell them apart by the result.
  if (!id) return std::nullopt;
  // The list holds pointers because an initializer list of the vectors themselves would copy both
  // tables on each call.
  for (const auto* list : {&PrefectureCapitals(), &SpecialPoints()}) {
    for (const PresetCoordinate& preset : *list) {
      if (preset.Id == *id) return preset;
    }
  }
  return std::nullopt;
}

}  // namespace desktop

// Mix and NumberBits live in desktop's unnamed namespace and can be named here only because this
// definition shares their translation unit.
std::size_t std::hash<desktop::PresetCoordinate>::operator()(const desktop::PresetCoordinate& preset) const noexcept {
  std::size_t seed = std::hash<std::string>{}(preset.Id);
  desktop::Mix(seed, std::hash<std::string>{}(preset.Name));
  // The numbers go through NumberBits rather than straight into std::hash<double>, which need not
  // give every NaN the same value.
  for (const double value : {preset.Latitude, preset.Longitude, preset.Height}) {
    desktop::Mix(seed, static_cast<std::size_t>(desktop::NumberBits(value)));
  }
  return seed;
}
