/*
 * Turns the text of measured-data files into integer records and grids for the pack tool. The
 * readers load a whole file with ReadSourceFile and cut it into numbered lines and tokens, which
 * are views into that text, so the string has to outlive the parsing. Both grid readers parse
 * their header, let Place convert it to row and column indices on the model lattice, and only then
 * collect the values through ReadGridValues. Numbers go through Decimal and become scaled 32-bit
 * integers. Bad input ends in a ToolError that names the file and, where one is known, the line.
 */
#include "Sources.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string_view>

#include "TextLines.h"
#include "ToolError.h"

namespace packtool {

namespace {

constexpr std::uintmax_t kMaxSourceBytes = std::uintmax_t{1} << 30;
// 536,870,911 cells of four bytes take 2,147,483,644 bytes, just below the signed 32-bit limit.
constexpr std::int64_t kMaxCells = 0x1FFFFFFF;

std::string Where(const std::filesystem::path& path, int line) {
  return path.string() + " の " + std::to_string(line) + " 行目: ";
}

[[noreturn]] void FailAt(const std::filesystem::path& path, int line, const std::string& what) {
  throw ToolError(Where(path, line) + what);
}

[[noreturn]] void FailFile(const std::filesystem::path& path, const std::string& what) {
  throw ToolError(path.string() + ": " + what);
}

// Carriage returns count as blanks here, while Tokens splits at spaces and tabs only.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Accepts plain decimal notation only, so an exponent such as "1e3" is refused. The whole text has
// to be consumed.
std::optional<double> ParseDouble(std::string_view s) {
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  // from_chars can also read "inf" and "nan", which the isfinite test turns away.
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A fraction is refused even when it is zero: "721.0" stops at the point, so ptr falls short of
// the end.
std::optional<std::int64_t> ParseInteger(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

bool IsMeshCodeToken(std::string_view t) {
  if (t.size() != 8) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The stored integer of one value, or a reason it cannot be stored.
std::optional<std::int32_t> ScaleValue(std::string_view token, std::int32_t scale, std::string& why,
                                       std::int32_t lowest = INT32_MIN) {
  // On failure `why` receives the reason without a position. The caller adds the file and line
  // through FailAt.
  const auto d = Decimal::Parse(token);
  if (!d) {
    why = "数値を読めません: " + std::string(token);
    return std::nullopt;
  }
  const auto v = d->ScaleRound(scale);
  // The range test on the wider result has to come before the narrowing cast. `lowest` lets a
  // caller keep the bottom of the range for a marker.
  if (!v || *v < lowest || *v > INT32_MAX) {
    why = "値 " + std::string(token) + " は倍率 " + std::to_string(scale) + " で 32 ビットに収まりません";
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*v);
}

// Converts an edge in degrees to a row or column number. With origin 20 and 60 rows per degree, an
// edge of 20.05 gives 3.
std::int32_t LatticeIndex(const std::filesystem::path& path, const char* what, double edge, double origin,
                          double perDegree) {
  const double pos = (edge - origin) * perDegree;
  const double nearest = std::round(pos);
  // Up to a hundredth of a cell is allowed for rounded header values. The negated comparison also
  // rejects NaN.
  if (!(std::fabs(pos - nearest) <= 0.01)) {
    FailFile(path, std::string(what) + "がモデルの格子に乗っていません");
  }
  // Casting a double outside the int32 range is undefined, so the range is tested first.
  if (nearest < -2147483648.0 || nearest > 2147483647.0) FailFile(path, std::string(what) + "が範囲外です");
  return static_cast<std::int32_t>(nearest);
}

void CheckSpacing(const std::filesystem::path& path, const char* what, double spacing, double perDegree) {
  if (!(std::fabs(spacing * perDegree - 1.0) <= 0.001)) {
    FailFile(path, std::string(what) + "の間隔がモデルの格子と合いません");
  }
}

// Checks the header against the lattice and fills in the index bounds. Values stays empty for the
// caller, who can multiply rows by columns without overflow once this has returned.
GridData Place(const std::filesystem::path& path, const GridLattice& lattice, double south, double west,
               double dLat, double dLon, std::int64_t rows, std::int64_t cols) {
  CheckSpacing(path, "緯度", dLat, lattice.RowsPerDegree);
  CheckSpacing(path, "経度", dLon, lattice.ColumnsPerDegree);
  // Each factor is bounded before the product is formed, so the product stays below 2^58 and
  // cannot overflow int64.
  if (rows < 1 || cols < 1 || rows > kMaxCells || cols > kMaxCells || rows * cols > kMaxCells) {
    FailFile(path, "行数・列数が不正です");
  }
  GridData g;
  g.FirstRow = LatticeIndex(path, "南端", south, lattice.OriginLat, lattice.RowsPerDegree);
  g.FirstColumn = LatticeIndex(path, "西端", west, lattice.OriginLon, lattice.ColumnsPerDegree);
  // Bounds are inclusive: first row 240 with 3 rows gives last row 242. The sum is taken in 64
  // bits so that the limit can be tested before narrowing.
  const std::int64_t lastRow = static_cast<std::int64_t>(g.FirstRow) + rows - 1;
  const std::int64_t lastCol = static_cast<std::int64_t>(g.FirstColumn) + cols - 1;
  if (lastRow > INT32_MAX || lastCol > INT32_MAX) FailFile(path, "格子が範囲外です");
  g.LastRow = static_cast<std::int32_t>(lastRow);
  g.LastColumn = static_cast<std::int32_t>(lastCol);
  return g;
}

// Reads every value token from `first` on, in file order.
std::vector<std::int32_t> ReadGridValues(const std::filesystem::path& path, const std::vector<NumberedLine>& lines,
                                         std::size_t first, std::int64_t expected, std::int32_t scale,
                                         const Decimal& noData) {
  std::vector<std::int32_t> values;
  // A shortage shows only after the last line, so that line's number is kept for the message.
  int lastLine = lines.empty() ? 0 : lines.back().Number;
  for (std::size_t i = first; i < lines.size(); ++i) {
    for (std::string_view token : Tokens(lines[i].Text)) {
      // Tested before the token is parsed, so surplus text stops the reading at once and the
      // vector never grows past `expected`.
      if (static_cast<std::int64_t>(values.size()) >= expected) {
        FailAt(path, lines[i].Number, "値が多すぎます（" + std::to_string(expected) + " 個のはず）");
      }
      const auto d = Decimal::Parse(token);
      // The no-data value is compared before scaling and stored as INT32_MIN. An unreadable token
      // falls through to ScaleValue, which supplies the error text.
      if (d && d->SameValue(noData)) {
        values.push_back(INT32_MIN);
        continue;
      }
      std::string why;
      // Real values start at INT32_MIN + 1, so none can be mistaken for the no-data marker.
      const auto v = ScaleValue(token, scale, why, INT32_MIN + 1);
      if (!v) FailAt(path, lines[i].Number, why);
      values.push_back(*v);
    }
  }
  if (static_cast<std::int64_t>(values.size()) != expected) {
    FailAt(path, lastLine, "値が足りません（" + std::to_string(values.size()) + " 個、" +
                               std::to_string(expected) + " 個のはず）");
  }
  return values;
}

// Makes header keys comparable: ASCII letters become lower case and runs of blanks become one
// space, so "Lat   Min" becomes "lat min".
std::string NormalizeKey(std::string_view key) {
  std::string out;
  bool space = false;
  for (char c : Trim(key)) {
    if (c == ' ' || c == '\t') {
      space = true;
      continue;
    }
    // A space is written only once another character follows, which collapses a run into one.
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

}  // namespace

std::string ReadSourceFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) FailFile(path, "ファイルがありません");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) FailFile(path, "ファイルを読めません: " + ec.message());
  if (size > kMaxSourceBytes) FailFile(path, "ファイルが大きすぎます");
  std::ifstream in(path, std::ios::binary);
  if (!in) FailFile(path, "ファイルを開けません");
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The count is compared with the size taken earlier, so a file that shrank in between is
  // reported instead of leaving zero bytes at the end of the text.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) FailFile(path, "ファイルを読めません");
  return text;
}

// Works in two phases: lines are skipped until one qualifies as data, and from then on any
// non-blank line that does not qualify is an error. A file without data lines gives an empty
// result.
std::vector<ParRecord> ReadParFile(const std::filesystem::path& path, const std::vector<int>& positions,
                                   std::int32_t scale) {
  const std::string text = ReadSourceFile(path);
  int need = 0;
  // The highest position sets the minimum line length: positions 1 and 3 need four tokens, the
  // code included.
  for (int p : positions) need = std::max(need, p);
  std::vector<ParRecord> records;
  bool started = false;
  for (const NumberedLine& line : SplitLines(text)) {
    const auto tokens = Tokens(line.Text);
    if (!started) {
      // A header line is anything that is not a well-formed data line.
      if (tokens.size() < static_cast<std::size_t>(need) + 1 || !IsMeshCodeToken(tokens[0])) continue;
      bool numbers = true;
      for (std::size_t i = 1; i < tokens.size() && numbers; ++i) numbers = Decimal::Parse(tokens[i]).has_value();
      if (!numbers) continue;
      started = true;
    }
    if (tokens.empty()) continue;
    if (!IsMeshCodeToken(tokens[0])) {
      FailAt(path, line.Number, "メッシュコードが 8 桁の数字ではありません: " + std::string(tokens[0]));
    }
    if (tokens.size() < static_cast<std::size_t>(need) + 1) FailAt(path, line.Number, "数値が足りません");
    ParRecord r;
    r.Line = line.Number;
    // Eight digits are at most 99,999,999, so the code fits in int32 and the result needs no
    // check.
    std::from_chars(tokens[0].data(), tokens[0].data() + 8, r.Code);
    for (int p : positions) {
      std::string why;
      const auto v = ScaleValue(tokens[static_cast<std::size_t>(p)], scale, why);
      if (!v) FailAt(path, line.Number, why);
      r.Values.push_back(*v);
    }
    // Columns that were not picked must be numbers too, so damage in them does not pass unnoticed.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      if (!Decimal::Parse(tokens[i])) FailAt(path, line.Number, "数値を読めません: " + std::string(tokens[i]));
    }
    records.push_back(std::move(r));
  }
  return records;
}

// The header gives south, west, latitude step, longitude step, rows and columns, in that order;
// further tokens on the line are ignored. Rows already run from the south, so the values are kept
// in file order.
GridData ReadAscGrid(const std::filesystem::path& path, const GridLattice& lattice, std::int32_t scale,
                     const Decimal& noData) {
  const std::string text = ReadSourceFile(path);
  const auto lines = SplitLines(text);
  if (lines.empty()) FailFile(path, "ヘッダーがありません");
  const auto header = Tokens(lines[0].Text);
  if (header.size() < 6) FailAt(path, 1, "ヘッダーの項目が足りません（南端・西端・緯度間隔・経度間隔・行数・列数）");
  const auto south = ParseDouble(header[0]);
  const auto west = ParseDouble(header[1]);
  const auto dLat = ParseDouble(header[2]);
  const auto dLon = ParseDouble(header[3]);
  const auto rows = ParseInteger(header[4]);
  const auto cols = ParseInteger(header[5]);
  if (!south || !west || !dLat || !dLon || !rows || !cols) FailAt(path, 1, "ヘッダーを読めません");
  GridData g = Place(path, lattice, *south, *west, *dLat, *dLon, *rows, *cols);
  // Place has bounded rows and columns by now, so this product is within kMaxCells.
  g.Values = ReadGridValues(path, lines, 1, *rows * *cols, scale, noData);
  return g;
}

std::optional<double> ParseAngle(std::string_view text) {
  text = Trim(text);
  static constexpr std::string_view kDegree = "\xC2\xB0";
  const std::size_t deg = text.find(kDegree);
  // Without a degree sign the text is read as plain decimal degrees.
  if (deg == std::string_view::npos) return ParseDouble(text);
  bool negative = false;
  std::string_view d = Trim(text.substr(0, deg));
  // The sign is taken off and applied to the finished sum, so that it covers minutes and seconds:
  // -12°30'36" is -(12 + 0.5 + 0.01) = -12.51. It also keeps -0°30' negative.
  if (!d.empty() && d.front() == '-') {
    negative = true;
    d.remove_prefix(1);
  }
  std::string_view rest = text.substr(deg + kDegree.size());
  double minutes = 0, seconds = 0;
  const std::size_t m = rest.find('\'');
  if (m != std::string_view::npos) {
    const auto mv = ParseDouble(Trim(rest.substr(0, m)));
    if (!mv) return std::nullopt;
    minutes = *mv;
    rest = rest.substr(m + 1);
  }
  const std::size_t s = rest.find('"');
  if (s != std::string_view::npos) {
    const auto sv = ParseDouble(Trim(rest.substr(0, s)));
    if (!sv) return std::nullopt;
    seconds = *sv;
    rest = rest.substr(s + 1);
  }
  // Minutes and seconds are each optional, but nothing may be left over after them.
  if (!Trim(rest).empty()) return std::nullopt;
  const auto dv = ParseDouble(d);
  if (!dv || minutes < 0 || minutes >= 60 || seconds < 0 || seconds >= 60) return std::nullopt;
  const double v = *dv + minutes / 60.0 + seconds / 3600.0;
  return negative ? -v : v;
}

// Text before begin_of_head is skipped. The header is collected as key and value pairs first and
// looked up afterwards, so its lines may come in any order.
GridData ReadIsgGrid(const std::filesystem::path& path, const GridLattice& lattice, std::int32_t scale) {
  const std::string text = ReadSourceFile(path);
  const auto lines = SplitLines(text);
  std::size_t i = 0;
  while (i < lines.size() && Trim(lines[i].Text) != "begin_of_head") ++i;
  if (i == lines.size()) FailFile(path, "begin_of_head がありません");
  ++i;
  std::vector<std::pair<std::string, std::string>> head;
  int headEnd = 0;
  for (; i < lines.size(); ++i) {
    const std::string_view t = Trim(lines[i].Text);
    if (t == "end_of_head") {
      headEnd = lines[i].Number;
      break;
    }
    if (t.empty()) continue;
    // The first separator splits the line, so a value may itself contain ":" or "=".
    const std::size_t sep = t.find_first_of(":=");
    if (sep == std::string_view::npos) FailAt(path, lines[i].Number, "ヘッダーの行に「:」も「=」もありません");
    head.emplace_back(NormalizeKey(t.substr(0, sep)), std::string(Trim(t.substr(sep + 1))));
  }
  // Line numbers start at 1, so 0 means that the end marker was not met.
  if (headEnd == 0) FailFile(path, "end_of_head がありません");
  ++i;
  // The first entry wins when a key is repeated. The pointer leads into `head`, which no longer
  // changes from here on.
  auto find = [&](std::string_view key) -> const std::string* {
    for (const auto& [k, v] : head) {
      if (k == key) return &v;
    }
    return nullptr;
  };
  auto required = [&](const char* key) -> const std::string& {
    const std::string* v = find(key);
    if (v == nullptr) FailFile(path, std::string("ヘッダーに \"") + key + "\" がありません");
    return *v;
  };
  auto angle = [&](const char* key) {
    const auto v = ParseAngle(required(key));
    if (!v) FailFile(path, std::string("ヘッダーの \"") + key + "\" を読めません");
    return *v;
  };
  auto integer = [&](const char* key) {
    const auto v = ParseInteger(required(key));
    if (!v) FailFile(path, std::string("ヘッダーの \"") + key + "\" を読めません");
    return *v;
  };
  const double latMin = angle("lat min");
  const double latMax = angle("lat max");
  const double lonMin = angle("lon min");
  const double lonMax = angle("lon max");
  const double dLat = angle("delta lat");
  const double dLon = angle("delta lon");
  const std::int64_t rows = integer("nrows");
  const std::int64_t cols = integer("ncols");
  const auto noData = Decimal::Parse(required("nodata"));
  if (!noData) FailFile(path, "ヘッダーの \"nodata\" を読めません");
  // The ordering line may be absent. If present, it must name the order that the row reversal
  // below relies on.
  if (const std::string* ordering = find("data ordering")) {
    if (NormalizeKey(*ordering) != "n-to-s, w-to-e") {
      FailFile(path, "data ordering は \"N-to-S, W-to-E\" だけを読みます: " + *ordering);
    }
  }
  GridData g = Place(path, lattice, latMin, lonMin, dLat, dLon, rows, cols);
  // The limits must be the positions of the outermost rows and columns: from 20 with 3 rows of
  // 0.5, lat max has to be 21. Limits at cell edges would span one step more and fail.
  if (!(std::fabs(latMin + static_cast<double>(rows - 1) * dLat - latMax) <= 0.01 * dLat) ||
      !(std::fabs(lonMin + static_cast<double>(cols - 1) * dLon - lonMax) <= 0.01 * dLon)) {
    FailFile(path, "nrows・ncols が lat max・lon max と合いません");
  }
  const std::vector<std::int32_t> fileOrder = ReadGridValues(path, lines, i, rows * cols, scale, *noData);
  // The file runs from the north; the body from the south.
  g.Values.resize(fileOrder.size());
  const auto c = static_cast<std::size_t>(cols);
  const auto r = static_cast<std::size_t>(rows);
  for (std::size_t row = 0; row < r; ++row) {
    // With three rows, file row 0 goes to row 2, row 1 stays and row 2 goes to row 0. The order
    // within a row is unchanged.
    std::copy(fileOrder.begin() + static_cast<std::ptrdiff_t>(row * c),
              fileOrder.begin() + static_cast<std::ptrdiff_t>((row + 1) * c),
              g.Values.begin() + static_cast<std::ptrdiff_t>((r - 1 - row) * c));
  }
  if (const std::string* date = find("creation date")) g.CreationDate = *date;
  return g;
}

}  // namespace packtool
