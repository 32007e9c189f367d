#pragma once
// Pattern expansion of the file commands, the same everywhere (also inside the
// MCP server, where no shell expands anything): "*" and "?" inside one path
// component, "**" as a whole component for any depth of folders. "**" never
// follows a folder link and skips folders whose names begin with ".", so link
// loops stay finite; explicit components follow links and enter dot folders.
// Unreadable or vanished folders and dangling links contribute nothing; no
// error leaves Glob.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovc {

class Glob {
 public:
  // A test on a folder's full path; false keeps the walk out of the folder.
  using Filter = std::function<bool(const std::string& folder)>;

  // One component as a matcher: letter case ignored (simple upper-case mapping
  // of each code point), "*" any run of characters, "?" one character, all
  // else literal. Bytes that are not UTF-8 match only themselves.
  class Matcher {
   public:
    explicit Matcher(std::string_view component);
    bool Matches(std::string_view name) const;

   private:
    std::vector<char32_t> units_;
  };

  struct SplitResult {
    std::string Base;
    std::vector<std::string> Components;
  };

  // True when text contains "*" or "?".
  static bool HasWildcard(std::string_view text);

  // The folder a wildcard pattern starts from and its components from the
  // first wildcard one on ("\" counts as "/"; empty components kept). Without
  // a wildcard the base is the whole pattern and there are no components.
  static SplitResult Split(std::string_view pattern);

  // Full paths of the existing regular files the pattern names (links to
  // regular files count), sorted ignoring letter case (exact order breaks
  // ties). One file reached through several paths appears once, under the
  // first of its paths in that order; files that differ only in letter case
  // are different files and all appear.
  static std::vector<std::string> Expand(std::string_view pattern);

  // Appends to found the files under folder that match components[index..],
  // as described above, before sorting and removing repetitions.
  static void Walk(const std::string& folder, const std::vector<std::string>& components,
                   std::size_t index, std::vector<std::string>& found);

  // True when the path is a symbolic link; false when that cannot be read.
  static bool IsLink(const std::string& folder);
  // Full paths of the folder's regular files / sub-folders (links followed) in
  // the order the file system gives them; empty when it cannot be listed.
  static std::vector<std::string> SafeFiles(const std::string& folder);
  static std::vector<std::string> SafeDirs(const std::string& folder);

  // The process-wide folder filter, null when none is set. Safe while other
  // threads expand patterns.
  static std::shared_ptr<const Filter> WalkFilter();
  // An empty function removes the filter.
  static void SetWalkFilter(Filter filter);
};

}  // namespace tovc
