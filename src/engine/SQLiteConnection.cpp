/*
 * Refuses every use of a database with NotSupportedException: the constructor throws with the file
 * name added, so no object ever exists to call Query on.
 */
#include "engine/SQLiteConnection.h"

#include "support/FilePath.h"

namespace engine {

namespace {
constexpr char kRefusal[] = "この版は SQLite の DB を読みません";
}

SQLiteConnection::SQLiteConnection(std::string_view path) {
  const std::string_view name = support::FilePath::FileName(path);
  throw NotSupportedException(std::string(kRefusal) + "（同梱データは独自形式のパックだけ）: " + std::string(name));
}

void SQLiteConnection::Query(std::string_view) const { throw NotSupportedException(kRefusal); }

}  // namespace engine
