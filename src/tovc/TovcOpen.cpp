#include "tovc/TovcOpen.h"

#include <algorithm>
#include <stdexcept>

#include "tovc/UsageException.h"

namespace tovc::TovcOpen {

ExtractResult Extract(const std::vector<std::string>& args) {
  ExtractResult result{args, false};
  const auto end = std::find(args.begin(), args.end(), "--");
  std::vector<std::size_t> found;
  for (auto it = args.begin(); it != end; ++it) {
    if (*it == "-open" || *it == "--open") found.push_back(static_cast<std::size_t>(it - args.begin()));
  }
  if (found.empty()) return result;
  if (found.size() > 1) throw UsageException("-open は 1 回だけ書いてください");
  const std::size_t at = found.front();
  if (at != 0 && at + 1 != args.size()) {
    throw UsageException(
        "-open は先頭か末尾に書いてください（例 tovc -open check a.dxf ／ tovc check a.dxf -open）");
  }
  result.Args.erase(result.Args.begin() + static_cast<std::ptrdiff_t>(at));
  result.Given = true;
  return result;
}

RunResult Run(const std::vector<std::string>&, bool) {
  throw std::logic_error("-open はまだ使えません");
}

}  // namespace tovc::TovcOpen
