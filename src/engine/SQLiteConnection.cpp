#include "engine/SQLiteConnection.h"

namespace engine {

namespace {
constexpr char kRefusal[] = "この版は SQLite の DB を読みません";
}

SQLiteConnection::SQLiteConnection(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  throw NotSupportedException(std::string(kRefusal) + "（同梱データは独自形式のパックだけ）: " + std::string(name));
}

void SQLiteConnection::Query(std::string_view) const { throw NotSupportedException(kRefusal); }

}  // namespace engine
