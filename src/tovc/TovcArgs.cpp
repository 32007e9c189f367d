/*
 * Sorts a command line into positionals, value options and flags, and lets a command refuse those
 * it does not take. Parse walks the arguments once and tests for numbers before it consults the
 * two name tables, so that negative numbers are not taken for options. It stores values through
 * SetOption; HasFlag and Option later search what was stored. Allow is a separate step after
 * Parse, because Parse accepts a name from either table whatever the command is.
 */
#include "tovc/TovcArgs.h"

#include <algorithm>

#include "tovc/UsageException.h"

namespace tovc {
namespace {

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Folds only A to Z, by adding 32 ('N' 78 becomes 'n' 110), so the locale plays no part.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool Contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

const std::vector<std::string_view>& TovcArgs::ValueOptionNames() {
  // The views point at string literals and stay valid for the whole run. Parse asks this table
  // before the flags, so a name listed in both would always demand a value.
  static const std::vector<std::string_view> names{
      "--to",       "--out",      "--crs",    "--from",   "--in-acrs",  "--out-acrs", "--log",
      "--jobs",     "--format",   "--merge",  "--axis",   "--height",   "--geoid",    "--encoding",
      "--crs2",     "--distance", "--azimuth", "--report", "--method",   "--key",      "--threshold",
      "--answers",  "--event",    "--file",   "--offset", "--limit",    "--pos2jgd",  "--date"};
  return names;
}

const std::vector<std::string_view>& TovcArgs::FlagNames() {
  static const std::vector<std::string_view> names{
      "--overwrite", "--dry-run", "--json", "--help",        "-h",   "--version",
      "--no-out-acrs", "--dms",   "--grid", "--suggest", "--per-feature", "--as-is"};
  return names;
}

bool TovcArgs::IsNumber(std::optional<std::string_view> maybe) {
  if (!maybe) return false;
  std::string_view text = *maybe;
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  // Only one sign is removed, so "--5" becomes "-5", yields no digits below and is not a number.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (EqualsIgnoreAsciiCase(text, "infinity") || EqualsIgnoreAsciiCase(text, "nan")) return true;

  std::size_t pos = 0;
  std::size_t digits = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Turns away an empty text, a lone sign and a lone "."; "5." and ".5" each have a digit and
  // pass.
  if (digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    // An exponent needs digits: "1e5" and "1e-5" pass, "1e" and "1e+" do not.
    if (pos == start) return false;
  }
  // Leftover text spoils the number: "1.2.3" stops at the second point, with pos 3 of 5.
  return pos == text.size();
}

bool TovcArgs::IsNumberList(std::optional<std::string_view> maybe) {
  if (!maybe || maybe->find(',') == std::string_view::npos) return false;
  std::string_view text = *maybe;
  while (true) {
    const std::size_t comma = text.find(',');
    // On the last part comma is npos, and substr then yields all the rest. "1,2," ends with an
    // empty part, which IsNumber rejects.
    if (!IsNumber(text.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

TovcArgs TovcArgs::Parse(const std::vector<std::string>& args) {
  TovcArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      parsed.Positionals.insert(parsed.Positionals.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                args.end());
      break;
    }
    if (!arg.starts_with('-') || IsNumber(arg) || IsNumberList(arg)) {
      parsed.Positionals.push_back(arg);
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> inlineValue;
    const std::size_t eq = arg.find('=', 1);
    if (eq != std::string::npos) {
      name = std::string_view(arg).substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    if (Contains(ValueOptionNames(), name)) {
      std::string value;
      if (inlineValue) {
        value = std::move(*inlineValue);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like: "--out --json" stores "--json" as the
        // value and sets no flag.
        value = args[++i];
      } else {
        throw UsageException(std::string(name) + " の値がありません");
      }
      parsed.SetOption(name, std::move(value));
    } else if (Contains(FlagNames(), name) && !inlineValue) {
      // Storing one spelling lets Allow and HasFlag look for "--help" alone.
      const std::string flag = name == "-h" ? std::string("--help") : std::string(name);
      if (!parsed.HasFlag(flag)) parsed.Flags.push_back(flag);
    } else {
      throw UsageException("知らないオプションです: " + arg + "（tovc --help）");
    }
  }
  return parsed;
}

void TovcArgs::Allow(std::string_view command, const std::vector<std::string>& accepted) const {
  const auto taken = [&](std::string_view name) {
    return name == "--help" || name == "--json" ||
           std::find(accepted.begin(), accepted.end(), name) != accepted.end();
  };
  const auto refuse = [&](std::string_view name) {
    throw UsageException(std::string(command) + " では " + std::string(name) + " は使えません（tovc " +
                         std::string(command) + " --help）");
  };
  for (const auto& [name, value] : Options) {
    if (!taken(name)) refuse(name);
  }
  for (const auto& name : Flags) {
    if (!taken(name)) refuse(name);
  }
}

bool TovcArgs::HasFlag(std::string_view name) const {
  return std::find(Flags.begin(), Flags.end(), name) != Flags.end();
}

// An option given as "--out=" yields an empty string, which differs from none.
std::optional<std::string> TovcArgs::Option(std::string_view name) const {
  for (const auto& [key, value] : Options) {
    if (key == name) return value;
  }
  return std::nullopt;
}

void TovcArgs::SetOption(std::string_view name, std::string value) {
  for (auto& [key, old] : Options) {
    if (key == name) {
      old = std::move(value);
      return;
    }
  }
  Options.emplace_back(std::string(name), std::move(value));
}

}  // namespace tovc
