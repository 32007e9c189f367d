// The layering check: every `#include "x/..."` in a file under <src>/<lib>/
// must name <lib> itself or a library below it, and only the desktop library
// may include Qt (`#include <Q...>`, `<Qt.../...>`). Inside the command line
// and the desktop program, whose folders are concerns of one library, an
// include of the same library must also name a folder at or below the
// including file's own in that library's order. Prints each forbidden include
// as "file:line: ..." and exits 1 when there is one, 2 when the tree cannot be
// read or holds a folder that is no known library or concern.
//
//   layering_check <src folder>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each library with the libraries directly below it; "below" is transitive.
const std::map<std::string, std::vector<std::string>> kDirectlyBelow = {
    {"support", {}},
    {"geodata", {"support"}},
    {"packdata", {"geodata"}},
    {"engine", {"packdata"}},
    {"formats", {"geodata"}},
    {"session", {"engine", "formats"}},
    {"tovc", {"session", "engine", "formats", "packdata", "geodata", "support"}},
    {"desktop", {"session", "engine", "formats", "packdata", "geodata", "support"}},
};

// The concern folders of a library with the folders directly below each;
// "" is the library's top level. Screens sit side by side above the map, and
// none includes another; so do the file and the calculation commands.
using FolderOrder = std::map<std::string, std::vector<std::string>>;
const std::map<std::string, FolderOrder> kFolders = {
    {"tovc",
     {
         {"", {}},
         {"files", {""}},
         {"calc", {""}},
         {"mcp", {"files", "calc"}},
         {"program", {"mcp"}},
     }},
    {"desktop",
     {
         {"core", {}},
         {"ui", {"core"}},
         {"map", {"ui"}},
         {"point", {"map"}},
         {"fileconv", {"map"}},
         {"info", {"map"}},
         {"settings", {"map"}},
         {"aisetup", {"map"}},
         {"results", {"map"}},
         {"shell", {"point", "fileconv", "info", "settings", "aisetup", "results"}},
         {"main", {"shell"}},
     }},
};

// The name itself and everything below it, by the table of what lies
// directly below each name.
std::set<std::string> Closure(const std::map<std::string, std::vector<std::string>>& directlyBelow,
                              const std::string& name) {
  std::set<std::string> allowed{name};
  std::vector<std::string> open{name};
  while (!open.empty()) {
    const std::string next = open.back();
    open.pop_back();
    for (const std::string& below : directlyBelow.at(next)) {
      if (allowed.insert(below).second) open.push_back(below);
    }
  }
  return allowed;
}

std::set<std::string> Allowed(const std::string& lib) { return Closure(kDirectlyBelow, lib); }

// The concern folder of a path inside a library ("a/b.h" is "a", "b.h" is "").
std::string FolderOf(const std::string& pathInLib) {
  const std::size_t slash = pathInLib.find('/');
  return slash == std::string::npos ? std::string() : pathInLib.substr(0, slash);
}

bool IsSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".in";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: layering_check <src folder>\n";
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::cerr << root.string() << ": not a folder\n";
    return 2;
  }
  std::vector<fs::path> libs;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) libs.push_back(entry.path());
  }
  std::sort(libs.begin(), libs.end());

  const std::regex include(R"re(^\s*#\s*include\s*"([^"/]+)/([^"]*)")re");
  const std::regex qtInclude(R"(^\s*#\s*include\s*<(Q[A-Za-z0-9]*>|Qt[A-Za-z0-9]*/[^>]*>))");
  int files = 0;
  int includes = 0;
  int forbidden = 0;
  for (const fs::path& libFolder : libs) {
    const std::string lib = libFolder.filename().string();
    if (!kDirectlyBelow.contains(lib)) {
      std::cerr << libFolder.string() << ": not a library of the layering; add it to the check\n";
      return 2;
    }
    const std::set<std::string> allowed = Allowed(lib);
    const auto folders = kFolders.find(lib);
    std::vector<fs::path> sources;
    for (const auto& entry : fs::recursive_directory_iterator(libFolder)) {
      if (entry.is_regular_file() && IsSource(entry.path())) sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    for (const fs::path& source : sources) {
      std::set<std::string> allowedFolders;
      std::string folder;
      if (folders != kFolders.end()) {
        folder = FolderOf(fs::relative(source, libFolder).generic_string());
        if (!folders->second.contains(folder)) {
          std::cerr << source.string() << ": not a folder of " << lib << "'s layering; add it to the check\n";
          return 2;
        }
        allowedFolders = Closure(folders->second, folder);
      }
      std::ifstream in(source);
      if (!in) {
        std::cerr << source.string() << ": cannot read\n";
        return 2;
      }
      ++files;
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (lib != "desktop" && std::regex_search(line, match, qtInclude)) {
          ++includes;
          ++forbidden;
          const std::string text = match[0].str();
          std::cout << fs::relative(source, root).string() << ":" << number << ": " << lib
                    << " may not include Qt: " << text.substr(text.find('#')) << "\n";
          continue;
        }
        if (!std::regex_search(line, match, include)) continue;
        ++includes;
        const std::string text = match[0].str();
        const std::string where = fs::relative(source, root).string() + ":" + std::to_string(number) + ": ";
        if (!allowed.contains(match[1].str())) {
          ++forbidden;
          std::cout << where << lib << " may not include " << match[1].str()
                    << "/: " << text.substr(text.find('#')) << "\n";
          continue;
        }
        if (match[1].str() != lib || folders == kFolders.end()) continue;
        const std::string target = FolderOf(match[2].str());
        if (allowedFolders.contains(target)) continue;
        ++forbidden;
        const auto name = [&lib](const std::string& f) { return f.empty() ? lib + "/" : lib + "/" + f + "/"; };
        std::cout << where << name(folder) << " may not include " << name(target) << ": "
                  << text.substr(text.find('#')) << "\n";
      }
    }
  }
  std::cout << "layering: " << files << " files, " << includes << " includes, " << forbidden << " forbidden\n";
  return forbidden == 0 ? 0 : 1;
}
