/*
 * Expands wildcard patterns into a sorted list of regular files without repetitions. Expand splits
 * a pattern into a base folder and components, and a Walker descends from that base one component
 * at a time, testing names with one Matcher per component. The files it reaches become hits that
 * carry device and inode, from which SortUnique removes second paths to the same file. A
 * process-wide filter, held behind an atomic shared pointer, can keep walks out of folders. A
 * pattern without a wildcard skips the walk and is only checked for being a regular file.
 */
#include "tovc/Glob.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "support/FilePath.h"
#include "support/Text.h"
#include "tovc/FullPath.h"

namespace tovc {
namespace {

// Pattern units beyond any code point; a byte that is not part of a UTF-8
// sequence becomes kBadByte + the byte, so it matches only itself.
constexpr char32_t kStar = 0xFFFFFFFFu;
constexpr char32_t kAny = 0xFFFFFFFEu;
// The first value past the last code point 0x10FFFF, so a stray byte 0xE9 becomes 0x1100E9 and
// cannot equal a real character.
constexpr char32_t kBadByte = 0x110000u;

// Upper-cased units of a name or a literal run.
void Decode(std::string_view text, std::vector<char32_t>& units) {
  units.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      units.push_back((c >= 'a' && c <= 'z') ? static_cast<char32_t>(c - 32) : static_cast<char32_t>(c));
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t cp = support::NextCodePoint(text, pos);
    // 0xFFFD is both the decoder's sign of a bad sequence and a character that may really stand in
    // a name; only the source bytes tell the two apart.
    if (cp == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      units.push_back(kBadByte + c);
    } else {
      units.push_back(support::ToUpperInvariant(cp));
    }
  }
}

// The slot is a function-local static, so it is constructed on first use and does not depend on
// the initialization order of other translation units.
std::atomic<std::shared_ptr<const Glob::Filter>>& FilterSlot() {
  static std::atomic<std::shared_ptr<const Glob::Filter>> slot;
  return slot;
}

struct Entry {
  std::string Name;
  bool Link = false;  // the entry itself is a symbolic link
};

// One listing of a folder: regular files and folders, links followed.
struct Listing {
  std::vector<Entry> Files;
  std::vector<Entry> Dirs;
};

// False only when the folder cannot be opened. Entries that are neither folder nor regular file
// after following links, such as sockets and devices, are left out.
bool List(const std::string& folder, Listing& listing) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (dir == nullptr) return false;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    bool link = false;
    // Some file systems report DT_UNKNOWN, so the entry's own type is read first without following
    // it. A link then needs a second stat for its target's type, while link stays true so that
    // "**" can refuse to descend through it.
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st {};
      if (type == DT_UNKNOWN) {
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        link = S_ISLNK(st.st_mode);
      } else {
        link = true;
      }
      if (link && ::fstatat(dirFd, e->d_name, &st, 0) != 0) continue;  // dangling
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      listing.Dirs.push_back(Entry{std::string(name), link});
    } else if (type == DT_REG) {
      listing.Files.push_back(Entry{std::string(name), link});
    }
  }
  return true;
}

// A matched file and, when stat worked, its identity.
struct Hit {
  std::string Path;
  bool Known = false;
  dev_t Device = 0;
  ino_t Inode = 0;
};

class Walker {
 public:
  Walker(const std::vector<std::string>& components, std::vector<Hit>& found)
      : components_(components), found_(found), filter_(Glob::WalkFilter()) {
    matchers_.reserve(components.size());
    for (const auto& c : components) matchers_.emplace_back(c);
  }

  // known: the listing of folder when the caller has it already.
  void Walk(const std::string& folder, std::size_t index, const Listing* known = nullptr) {
    // Only a last component that matches file names yields hits. A pattern that ends in "/" has an
    // empty last component, runs out here and finds nothing.
    if (index >= components_.size()) return;
    // Runs for the base and for each folder entered later, the parent reached through ".."
    // included, before anything in it is listed.
    if (filter_ && !(*filter_)(folder)) return;
    const std::string& component = components_[index];
    if (component == "**") {
      if (!visited_.insert(VisitKey(folder, index)).second) return;
      Listing listing;
      if (known == nullptr) {
        List(folder, listing);
        known = &listing;
      }
      Walk(folder, index + 1, known);
      for (const auto& dir : known->Dirs) {
        if (dir.Name.starts_with('.') || dir.Link) continue;
        // The index stays on "**", which lets it take in one more level of folders. No listing is
        // passed, since the one at hand belongs to the parent.
        Walk(support::FilePath::Join(folder, dir.Name), index);
      }
      return;
    }
    if (component.empty() || component == ".") {
      Walk(folder, index + 1, known);
      return;
    }
    if (component == "..") {
      if (folder == "/") return;
      Walk(support::FilePath::Parent(folder), index + 1);
      return;
    }
    Listing listing;
    if (known == nullptr) {
      if (!List(folder, listing)) return;
      known = &listing;
    }
    const Glob::Matcher& matcher = matchers_[index];
    if (index + 1 == components_.size()) {
      // The identities are read relative to the folder, which spares the
      // kernel a walk of the whole path per file.
      int folderFd = -1;
      for (const auto& file : known->Files) {
        if (!matcher.Matches(file.Name)) continue;
        Hit hit{support::FilePath::Join(folder, file.Name)};
        // Opened at the first matching name only, so folders without a match cost no descriptor.
        // If the open or the stat fails, the hit is kept with Known false and can be recognised as
        // a repetition by its path alone.
        if (folderFd < 0) folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        // Flag 0 follows links, so a link gets the identity of its target and both count as one
        // file in SortUnique.
        if (folderFd >= 0 && ::fstatat(folderFd, file.Name.c_str(), &st, 0) == 0) {
          hit.Known = true;
          hit.Device = st.st_dev;
          hit.Inode = st.st_ino;
        }
        found_.push_back(std::move(hit));
      }
      if (folderFd >= 0) ::close(folderFd);
      return;
    }
    // Unlike "**", an explicit component takes linked folders and dot folders as well; the
    // recursion is bounded by the number of components.
    for (const auto& dir : known->Dirs) {
      if (matcher.Matches(dir.Name)) Walk(support::FilePath::Join(folder, dir.Name), index + 1);
    }
  }

 private:
  static std::string VisitKey(const std::string& folder, std::size_t index) {
    std::string key = folder;
    // A path cannot contain a zero byte, so folder and index never run together into the key of
    // another pair.
    key.push_back('\0');
    key += std::to_string(index);
    return key;
  }

  const std::vector<std::string>& components_;
  std::vector<Hit>& found_;
  std::shared_ptr<const Glob::Filter> filter_;
  std::vector<Glob::Matcher> matchers_;
  std::unordered_set<std::string> visited_;
};

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct FileIdHash {
  // The multiplication spreads the device number over the word before the inode is mixed in. A
  // collision costs only time, because the set still compares the full pair.
  std::size_t operator()(const std::pair<dev_t, ino_t>& id) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.first) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(id.second));
  }
};

// Sorted ignoring case, exact order between names equal but for case; then
// every file once (same device and inode; the exact text when stat failed),
// under its first path in that order.
std::vector<std::string> SortUnique(std::vector<Hit> found) {
  std::vector<std::u16string> keys;
  keys.reserve(found.size());
  // The upper-case keys are computed once per hit rather than in each comparison, and sorting
  // indices leaves the hits in place.
  for (const auto& hit : found) keys.push_back(support::Utf8ToUtf16(support::ToUpperInvariant(hit.Path)));
  std::vector<std::size_t> order(found.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = keys[a].compare(keys[b]);
    if (c != 0) return c < 0;
    return support::OrdinalCompare(found[a].Path, found[b].Path) < 0;
  });
  std::vector<std::string> result;
  result.reserve(found.size());
  std::unordered_set<std::pair<dev_t, ino_t>, FileIdHash> files;
  const std::string* previous = nullptr;
  for (const std::size_t i : order) {
    Hit& hit = found[i];
    // Equal texts sort next to each other.
    if (previous != nullptr && *previous == hit.Path) continue;
    previous = &hit.Path;
    // With "/d/A.csv" and a hard link "/d/x.csv" to it, the first sorts earlier and stays, and the
    // second finds its identity taken. The path below is copied, not moved, because previous still
    // points at it.
    if (hit.Known && !files.insert({hit.Device, hit.Inode}).second) continue;
    result.push_back(hit.Path);
  }
  return result;
}

}  // namespace

Glob::Matcher::Matcher(std::string_view component) {
  std::vector<char32_t> literal;
  std::size_t start = 0;
  // The loop runs one step past the end so that the literal text after the last wildcard is
  // flushed too: "a*b" becomes A, kStar, B. Cutting at these bytes cannot split a character, since
  // "*" and "?" never occur inside a multi-byte UTF-8 sequence.
  for (std::size_t i = 0; i <= component.size(); ++i) {
    if (i < component.size() && component[i] != '*' && component[i] != '?') continue;
    Decode(component.substr(start, i - start), literal);
    units_.insert(units_.end(), literal.begin(), literal.end());
    if (i < component.size()) units_.push_back(component[i] == '*' ? kStar : kAny);
    start = i + 1;
  }
}

bool Glob::Matcher::Matches(std::string_view name) const {
  // Reused between calls on the same thread to save an allocation per name; Decode clears it
  // first.
  thread_local std::vector<char32_t> text;
  Decode(name, text);
  const std::size_t p = units_.size();
  const std::size_t n = text.size();
  std::size_t pi = 0;
  std::size_t ni = 0;
  std::size_t starP = std::string::npos;
  std::size_t starN = 0;
  while (ni < n) {
    if (pi < p && (units_[pi] == kAny || units_[pi] == text[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p && units_[pi] == kStar) {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string::npos) {
      // On a mismatch the latest "*" takes one more character and matching resumes behind it. For
      // "a*bc" and "abbc", "*" first takes nothing, "c" fails on the second "b", then "*" takes
      // the first "b" and the rest fits. Going back to earlier stars is unnecessary.
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p && units_[pi] == kStar) ++pi;
  return pi == p;
}

bool Glob::HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

Glob::SplitResult Glob::Split(std::string_view pattern) {
  std::string text(pattern);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (true) {
    const std::size_t slash = text.find('/', pos);
    parts.push_back(text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  const auto first = std::find_if(parts.begin(), parts.end(), [](const std::string& p) { return HasWildcard(p); });
  // Returned as given, with backslashes unchanged, because the replacement was made on a copy.
  if (first == parts.end()) return SplitResult{std::string(pattern), {}};
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  SplitResult result;
  if (first != parts.begin()) {
    for (auto it = parts.begin(); it != first; ++it) {
      if (it != parts.begin()) result.Base.push_back('/');
      result.Base += *it;
    }
    if (result.Base.empty()) {
      result.Base = "/";
    } else if (result.Base.size() == 2 && isLetter(result.Base[0]) && result.Base[1] == ':') {
      result.Base.push_back('/');
    }
    result.Components.assign(first, parts.end());
    return result;
  }
  result.Components = parts;
  std::string& head = result.Components.front();
  // The wildcard is in the very first part: "*.csv" starts from ".", while "C:*.csv" is divided
  // into the base "C:" and the component "*.csv".
  if (head.size() > 2 && isLetter(head[0]) && head[1] == ':') {
    result.Base = head.substr(0, 2);
    head.erase(0, 2);
  } else {
    result.Base = ".";
  }
  return result;
}

std::vector<std::string> Glob::Expand(std::string_view pattern) {
  try {
    if (!HasWildcard(pattern)) {
      std::string path = FullPath(pattern);
      if (IsRegularFile(path)) return {std::move(path)};
      return {};
    }
    SplitResult split = Split(pattern);
    if (split.Components.back() == "**") split.Components.push_back("*");
    const std::string base = FullPath(split.Base);
    if (!IsFolder(base)) return {};
    std::vector<Hit> found;
    Walker(split.Components, found).Walk(base, 0);
    return SortUnique(std::move(found));
  } catch (...) {
    // No working folder, no memory: nothing can be listed.
    return {};
  }
}

void Glob::Walk(const std::string& folder, const std::vector<std::string>& components, std::size_t index,
                std::vector<std::string>& found) {
  std::vector<Hit> hits;
  Walker(components, hits).Walk(folder, index);
  for (auto& hit : hits) found.push_back(std::move(hit.Path));
}

bool Glob::IsLink(const std::string& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<std::string> Glob::SafeFiles(const std::string& folder) {
  Listing listing;
  std::vector<std::string> paths;
  if (!List(folder, listing)) return paths;
  for (const auto& e : listing.Files) paths.push_back(support::FilePath::Join(folder, e.Name));
  return paths;
}

std::vector<std::string> Glob::SafeDirs(const std::string& folder) {
  Listing listing;
  std::vector<std::string> paths;
  if (!List(folder, listing)) return paths;
  for (const auto& e : listing.Dirs) paths.push_back(support::FilePath::Join(folder, e.Name));
  return paths;
}

std::shared_ptr<const Glob::Filter> Glob::WalkFilter() { return FilterSlot().load(); }

void Glob::SetWalkFilter(Filter filter) {
  // An empty function is stored as null, which the walker reads as no filter; calling an empty
  // std::function would throw.
  FilterSlot().store(filter ? std::make_shared<const Filter>(std::move(filter)) : nullptr);
}

}  // namespace tovc
