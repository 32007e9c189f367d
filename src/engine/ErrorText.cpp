/*
 * Turns a captured exception into a kind name, a message or an indented report. The functions
 * rethrow the pointer and let the catch clauses sort it by type, so the order of those clauses
 * decides the result. FullText starts a recursion that writes one entry through KindName and
 * MessageOf and then descends into the errors that entry holds.
 */
#include "engine/ErrorText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "packdata/PackedDataException.h"
#include "support/AggregateError.h"

namespace engine::ErrorText {
namespace {

constexpr std::string_view kUnknownError = "不明なエラーが発生しました";

// The class name of a project error without its namespaces, none for other
// types.
std::optional<std::string> ProjectClassName(const std::exception& e) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. The name is
  // copied into a new string before that buffer goes.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
  if (status != 0 || demangled == nullptr) return std::nullopt;
  const std::string_view name = demangled.get();
  for (const std::string_view ns : {"support::", "geodata::", "packdata::", "engine::", "formats::", "session::",
                                    "tovc::", "desktop::"}) {
    if (name.starts_with(ns)) {
      // The cut is at the last "::", so "packdata::PackedDataException" gives
      // "PackedDataException" and deeper namespaces vanish as well.
      const std::size_t last = name.rfind("::");
      return std::string(name.substr(last + 2));
    }
  }
  return std::nullopt;
}

void AppendFullText(std::string& out, const std::exception_ptr& error, int depth) {
  // Depths 0 to 16 are written and anything below is dropped, which bounds the recursion for very
  // deep chains.
  if (depth > 16) return;
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  if (depth > 0) out += "---> ";
  out += KindName(error) + ": " + MessageOf(error) + "\n";
  // Only the first matching clause follows its inner errors, so an aggregate that is also a nested
  // exception lists its Inner() entries alone. An error of none of these types ends the branch in
  // the last clause.
  try {
    std::rethrow_exception(error);
  } catch (const support::AggregateError& aggregate) {
    for (const auto& inner : aggregate.Inner()) {
      if (inner) AppendFullText(out, inner, depth + 1);
    }
  } catch (const packdata::PackedDataException& packed) {
    if (packed.Inner()) AppendFullText(out, packed.Inner(), depth + 1);
  } catch (const std::nested_exception& nested) {
    if (nested.nested_ptr()) AppendFullText(out, nested.nested_ptr(), depth + 1);
  } catch (...) {
  }
}

}  // namespace

std::string KindName(const std::exception_ptr& error) {
  if (!error) return "Exception";
  try {
    std::rethrow_exception(error);
  } catch (const nlohmann::json::exception&) {
    return "JsonException";
  } catch (const std::exception& e) {
    // The project name comes first because project classes may derive from the standard ones
    // tested below. Likewise std::invalid_argument must precede std::logic_error, its base, or it
    // would never be told apart.
    if (auto name = ProjectClassName(e)) return *name;
    if (dynamic_cast<const std::system_error*>(&e) != nullptr) return "IOException";
    if (dynamic_cast<const std::invalid_argument*>(&e) != nullptr) return "ArgumentException";
    if (dynamic_cast<const std::logic_error*>(&e) != nullptr) return "InvalidOperationException";
    return "Exception";
  } catch (...) {
    return "Exception";
  }
}

std::string MessageOf(const std::exception_ptr& error) {
  if (!error) return std::string(kUnknownError);
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemory);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(kUnknownError);
  }
}

std::string FullText(const std::exception_ptr& error) {
  std::string text;
  AppendFullText(text, error, 0);
  return text;
}

}  // namespace engine::ErrorText
