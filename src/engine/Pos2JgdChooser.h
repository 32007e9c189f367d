#pragma once
// Which POS2JGD version one conversion uses: an explicit setting, the version
// recorded in the input's sidecar, the observation date, or today in Japan.

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Pos2JgdCatalog.h"

namespace engine {

struct Pos2JgdChoice {
  std::string Id;
  std::string Label;
  std::string PeriodText;
  std::string Source;  // how the version was chosen
  std::optional<std::string> Note;

  friend bool operator==(const Pos2JgdChoice&, const Pos2JgdChoice&) = default;
};

std::ostream& operator<<(std::ostream& os, const Pos2JgdChoice& c);

class Pos2JgdChooser {
 public:
  // Blank, or "auto" in any letter case after trimming.
  static bool IsAuto(std::string_view text);

  // The trimmed text as "yyyy-MM-dd", "yyyy/MM/dd", "yyyyMMdd", "yyyy-M-d" or
  // "yyyy/M/d" (ASCII digits, an existing date); none otherwise.
  static std::optional<std::chrono::year_month_day> ParseDate(std::string_view text);

  static Pos2JgdChoice Make(const Pos2JgdVersion& version, std::string source,
                            std::optional<std::string> note);

  // explicitVersion wins unless auto; then the sidecar's id unless auto; then
  // the observation date when it parses; else today. Unknown ids raise
  // std::invalid_argument.
  static Pos2JgdChoice Resolve(std::string_view explicitVersion, std::string_view sidecarId,
                               std::string_view observationDate);
};

}  // namespace engine
