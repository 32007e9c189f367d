#pragma once
// The database access of the older per-file data path. This system reads its
// data only from the pack, so every attempt is refused.

#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

// An operation this version does not support.
class NotSupportedException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class SQLiteConnection {
 public:
  // Always raises NotSupportedException naming the path's file name.
  explicit SQLiteConnection(std::string_view path);

  // Always raises NotSupportedException.
  [[noreturn]] void Query(std::string_view sql) const;
};

}  // namespace engine
