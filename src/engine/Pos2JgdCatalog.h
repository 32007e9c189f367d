#pragma once
// The POS2JGD parameter versions that the data pack carries, and the choice of
// one of them for an observation date. Everything here is immutable after
// start and safe on any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/JapanToday.h"

namespace engine {

// "yyyy-MM-dd".
std::string DateText(std::chrono::year_month_day date);

struct Pos2JgdVersion {
  std::string Id;  // six digits, such as "202604"
  std::chrono::year_month_day ValidFrom;  // first observation date covered
  std::chrono::year_month_day ValidTo;    // last observation date covered
  std::chrono::year_month_day ReleaseDate;
  std::string ParameterVersion;

  // Name of the data set that holds this version in the pack.
  std::string DbFileName() const;
  std::string Name() const;
  std::string PeriodText() const;
  std::string Label() const;
  bool Covers(std::chrono::year_month_day date) const;

  // Diagnostic text of all members.
  std::string ToString() const;

  friend bool operator==(const Pos2JgdVersion&, const Pos2JgdVersion&) = default;
};

std::ostream& operator<<(std::ostream& os, const Pos2JgdVersion& v);

struct Pos2JgdResolution {
  Pos2JgdVersion Version;
  // 0: a version covers Date; 1: none does, the latest version started before
  // Date is used; 2: Date precedes every version, the oldest is used; 3: Date
  // follows the newest version, which is used.
  std::int32_t Status = 0;
  std::chrono::year_month_day Date;

  // The explanation shown to the user; none when a version covers the date.
  std::optional<std::string> NoteText() const;

  friend bool operator==(const Pos2JgdResolution&, const Pos2JgdResolution&) = default;
};

class Pos2JgdCatalog {
 public:
  using TodayFunction = std::chrono::year_month_day (*)();

  // Newest first; every listing of ids follows this order.
  static std::span<const Pos2JgdVersion> Versions();

  // Today's date for the default version. The engine start-up replaces it
  // while other threads may read it, hence atomic.
  static inline std::atomic<TodayFunction> Today{&JapanToday};

  static Pos2JgdVersion Default();

  // The first run of exactly six ASCII digits with no digit directly before or
  // after it; none for a blank text or when no such run exists.
  static std::optional<std::string> Normalize(std::string_view text);

  static std::optional<Pos2JgdVersion> Find(std::string_view text);

  static Pos2JgdResolution Resolve(std::chrono::year_month_day date);

  // Resolve over any list (same order rules as the built-in one). An empty
  // list raises std::invalid_argument.
  static Pos2JgdResolution Resolve(std::span<const Pos2JgdVersion> versions,
                                   std::chrono::year_month_day date);

  // none → Default(); otherwise Find, raising std::invalid_argument when the
  // catalogue lacks the version.
  static Pos2JgdVersion Require(std::optional<std::string_view> id);

  // The ids in list order joined by "・".
  static std::string IdList();
};

}  // namespace engine
