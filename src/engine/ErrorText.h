#pragma once
// How both programs name and describe a failure: the kind's name under which
// it is reported ("GeoFileException", "IOException", "ArgumentException",
// ...), its message, and its full text (kind, message and the failures
// inside it, one per line), which tovc prints for TOVC_TRACE and the desktop
// program's crash log records.

#include <exception>
#include <string>
#include <string_view>

namespace engine::ErrorText {

// What a run that ran out of memory reports, in place of "std::bad_alloc".
inline constexpr std::string_view kOutOfMemory =
    "メモリが足りないので中止しました（大きなファイルは分けるか、--jobs を減らしてください）";

// The name under which an error kind is reported: a project error's class
// name, "JsonException", "IOException" (system errors), "ArgumentException",
// "InvalidOperationException" (other logic errors), else "Exception".
std::string KindName(const std::exception_ptr& error);
// The message of an error (a fixed text for a thrown non-exception, and
// kOutOfMemory for std::bad_alloc).
std::string MessageOf(const std::exception_ptr& error);
// Kind, message and the errors inside it (aggregates, a pack error's cause,
// nested exceptions), one per line, each inner one indented with "---> ".
std::string FullText(const std::exception_ptr& error);

}  // namespace engine::ErrorText
