/*
 * Turns the files of one input folder into a single SampleInputs and stops with a SampleError at
 * the first bad value. The line-based files are read whole, stripped of comments and blank lines,
 * cut into fields and converted by a Reader that holds the path and line for its messages. Fields
 * are views into the text read, so that text stays in a local until its lines are done. Ranges,
 * shapes and counts are checked here; whether a test entry's section and layer exist is checked
 * when the entry is applied.
 */
#include "SampleInputs.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>

#include "Decimal.h"
#include "SampleError.h"
#include "TextLines.h"
#include "packdata/PackFormat.h"
#include "support/StrictDouble.h"

namespace samplegen {

namespace {

constexpr std::int32_t kMeshScale = 100000;

std::string ReadWhole(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw SampleError("入力のファイルがありません: " + path.string());
  // On an error file_size returns the largest value of its type, so a size that can't be read is
  // refused here too. The limit is 1 MiB.
  if (std::filesystem::file_size(path, ec) > (1u << 20)) throw SampleError("入力のファイルが大きすぎます: " + path.string());
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SampleError("入力のファイルを開けません: " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using packtool::NumberedLine;

// Lines without comments ("#" to the end) and blank lines.
std::vector<NumberedLine> DataLines(std::string_view text) {
  std::vector<NumberedLine> out;
  for (NumberedLine line : packtool::SplitLines(text)) {
    // The cut comes before the trimming, so blanks in front of the "#" go too and a line with just
    // a comment ends up empty.
    if (const std::size_t hash = line.Text.find('#'); hash != std::string_view::npos) {
      line.Text = line.Text.substr(0, hash);
    }
    while (!line.Text.empty() && (line.Text.back() == '\r' || line.Text.back() == ' ' || line.Text.back() == '\t')) {
      line.Text.remove_suffix(1);
    }
    while (!line.Text.empty() && (line.Text.front() == ' ' || line.Text.front() == '\t')) line.Text.remove_prefix(1);
    if (!line.Text.empty()) out.push_back(line);
  }
  return out;
}

// With commas, empty fields are kept: "a,,b" gives three fields and "a," gives two, so callers can
// rely on count and position. Nothing is trimmed around a comma.
std::vector<std::string_view> Split(std::string_view line, bool commas) {
  if (!commas) return packtool::Tokens(line);
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(',', start);
    out.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Converts the fields of one line. A failed check ends in Fail, which throws, so callers use the
// results without a test.
class Reader {
 public:
  Reader(std::filesystem::path path, int line) : path_(std::move(path)), line_(line) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw SampleError(path_.string() + " の " + std::to_string(line_) + " 行目: " + what);
  }

  double Number(std::string_view t, double lo, double hi) const {
    const auto v = support::StrictDouble::Parse(t);
    // A NaN compares false both ways, so the negated range refuses it; "v < lo || v > hi" would
    // let it through.
    if (!v || !(*v >= lo && *v <= hi)) Fail("数値が不正か範囲外です: " + std::string(t));
    return *v;
  }

  std::int32_t Integer(std::string_view t, std::int32_t lo, std::int32_t hi) const {
    std::int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it can't use, so "12a" is caught by the end pointer
    // and an overflow by ec.
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || v < lo || v > hi) {
      Fail("整数が不正か範囲外です: " + std::string(t));
    }
    return v;
  }

  // A value at the meshes' scale, rounded half away from zero on its text.
  std::int64_t Scaled(std::string_view t) const {
    const auto d = packtool::Decimal::Parse(t);
    const auto v = d ? d->ScaleRound(kMeshScale) : std::nullopt;
    // The bound also keeps Linear sums small: a + b·10 + c·10 stays within 42,000,000,000, far
    // inside 64 bits.
    if (!v || *v < -2000000000 || *v > 2000000000) Fail("数値が不正か範囲外です: " + std::string(t));
    return *v;
  }

  std::int32_t MeshCode(std::string_view t, std::size_t digits) const {
    // The length is checked first because Integer accepts shorter numbers, and because t[4] and
    // t[5] are read below.
    if (t.size() != digits) Fail("メッシュコードは " + std::to_string(digits) + " 桁です: " + std::string(t));
    const std::int32_t v = Integer(t, 0, 99999999);
    // Every level's q and v digits run 0-7, its r and w digits 0-9.
    if (digits >= 6 && (t[4] > '7' || t[5] > '7')) Fail("メッシュコードの 5・6 桁目は 0 から 7 です: " + std::string(t));
    return v;
  }

 private:
  std::filesystem::path path_;
  int line_;
};

std::vector<Office> ReadOffices(const std::filesystem::path& path) {
  std::vector<Office> out;
  const std::string text = ReadWhole(path);
  for (const NumberedLine& l : DataLines(text)) {
    const Reader r(path, l.Number);
    const auto f = Split(l.Text, true);
    if (f.size() != 3 || f[0].empty()) r.Fail("「名前,緯度,経度」の 3 項目ではありません");
    out.push_back({std::string(f[0]), r.Number(f[1], 20, 46), r.Number(f[2], 122, 154)});
  }
  if (out.size() != 47) throw SampleError(path.string() + ": 都道府県庁は 47 か所のはずです（" + std::to_string(out.size()) + " か所）");
  return out;
}

std::vector<SampleEvent> ReadEvents(const std::filesystem::path& path) {
  std::vector<SampleEvent> out;
  const std::string text = ReadWhole(path);
  for (const NumberedLine& l : DataLines(text)) {
    const Reader r(path, l.Number);
    const auto f = Split(l.Text, true);
    if (f.size() != 8) r.Fail("8 項目ではありません");
    SampleEvent e;
    e.Section = std::string(f[0]);
    if (e.Section != "jgdMerge2011" && e.Section != "jgdMerge2024") r.Fail("区画は jgdMerge2011 か jgdMerge2024 です");
    e.Key = r.Integer(f[1], 0, 99);
    e.Latitude = r.Number(f[2], 20, 46);
    e.Longitude = r.Number(f[3], 122, 154);
    e.RadiusKm = r.Number(f[4], 1, 300);
    e.AmplitudeM = r.Number(f[5], 0.001, 20);
    e.AzimuthDeg = r.Number(f[6], 0, 360);
    e.File = std::string(f[7]);
    // The writer joins this name to the output folder, so it must be a bare file name.
    if (e.File.empty() || e.File.find_first_of("/\\") != std::string::npos) r.Fail("ファイル名が不正です");
    // Section and key together pick the layer an event fills, so a second event with the same pair
    // would write into the first one's layer.
    for (const SampleEvent& other : out) {
      if (other.Section == e.Section && other.Key == e.Key) r.Fail("同じ事象が二度あります");
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The first word picks the form: "hole", "grid", or else a section name that starts a mesh entry.
// Results are appended in file order, which matters because later mesh entries overwrite earlier
// ones.
void ReadTestBlock(const std::filesystem::path& path, SampleInputs& in) {
  const std::string text = ReadWhole(path);
  for (const NumberedLine& l : DataLines(text)) {
    const Reader r(path, l.Number);
    const auto f = Split(l.Text, false);
    if (f.size() < 3) r.Fail("項目が足りません");
    if (f[0] == "hole") {
      if (f.size() < 5) r.Fail("hole には区画・層・cell か codes・コードが要ります");
      TestHole h;
      h.Section = std::string(f[1]);
      h.Key = r.Integer(f[2], 0, 99);
      if (f[3] == "cell") {
        const std::int32_t c = r.MeshCode(f[4], 8);
        // The four corners are c, one column east (+1), one row north (+10) and both (+11):
        // 53394512 gives 53394512, 53394513, 53394522 and 53394523. With a 9 in either of the last
        // two digits the addition would carry into the digit before it and name a wrong mesh.
        if (c % 10 == 9 || c / 10 % 10 == 9) r.Fail("区画の端の cell は扱いません");
        h.Meshes = {c, c + 1, c + 10, c + 11};
      } else if (f[3] == "codes") {
        for (std::string_view code : Split(f[4], true)) h.Meshes.push_back(r.MeshCode(code, 8));
      } else {
        r.Fail("hole の区域は cell か codes です");
      }
      for (std::size_t i = 5; i < f.size(); ++i) {
        // Both prefixes are seven characters long. A repeated item replaces the former one, and
        // "reason=" alone gives a text that is present but empty.
        if (f[i].starts_with("reason=")) {
          h.Reason = std::string(f[i].substr(7));
        } else if (f[i].starts_with("source=")) {
          h.Source = std::string(f[i].substr(7));
        } else {
          r.Fail("知らない項目です: " + std::string(f[i]));
        }
      }
      in.Holes.push_back(std::move(h));
      continue;
    }
    if (f[0] == "grid") {
      TestGridNodes g;
      g.Section = std::string(f[1]);
      // "nodata" names a single node, "zero" an inclusive rectangle: rows 10 to 12 with columns 5
      // to 5 are three nodes. Each last index has the first as its lower bound, so a range can't
      // be reversed.
      if (f[2] == "nodata" && f.size() == 5) {
        g.NoData = true;
        g.FirstRow = g.LastRow = r.Integer(f[3], 0, 100000);
        g.FirstColumn = g.LastColumn = r.Integer(f[4], 0, 100000);
      } else if (f[2] == "zero" && f.size() == 7) {
        g.FirstRow = r.Integer(f[3], 0, 100000);
        g.LastRow = r.Integer(f[4], g.FirstRow, 100000);
        g.FirstColumn = r.Integer(f[5], 0, 100000);
        g.LastColumn = r.Integer(f[6], g.FirstColumn, 100000);
      } else {
        r.Fail("grid は nodata 行 列 か zero 行1 行2 列1 列2 です");
      }
      in.GridNodes.push_back(g);
      continue;
    }
    if (f.size() < 4) r.Fail("項目が足りません");
    TestEntry e;
    e.Line = l.Number;
    e.Section = std::string(f[0]);
    e.Key = r.Integer(f[1], 0, 99);
    const std::string_view what = f[2];
    std::size_t values = 0;
    if (what == "all") {
      e.What = TestEntry::Kind::All;
      e.Where = r.MeshCode(f[3], 6);
    } else if (what == "linear") {
      e.What = TestEntry::Kind::Linear;
      e.Where = r.MeshCode(f[3], 6);
    } else if (what == "code") {
      e.What = TestEntry::Kind::Code;
      e.Where = r.MeshCode(f[3], 8);
    } else if (what == "remove") {
      e.What = TestEntry::Kind::Remove;
      e.Where = r.MeshCode(f[3], 8);
    } else if (what == "every5x") {
      e.What = TestEntry::Kind::Every5x;
      e.Where = r.MeshCode(f[3], 4);
    } else {
      r.Fail("知らない指定です: " + std::string(what));
    }
    for (std::size_t i = 4; i < f.size(); ++i) e.Values.push_back(r.Scaled(f[i]));
    values = e.Values.size();
    // Linear takes three coefficients per column, so 6 or 9 for two or three columns; Remove takes
    // none. Which count fits depends on the section and is checked by the writer.
    if (e.What == TestEntry::Kind::Remove ? values != 0
        : e.What == TestEntry::Kind::Linear ? (values != 6 && values != 9)
                                             : (values != 2 && values != 3)) {
      r.Fail("値の数が合いません");
    }
    in.Entries.push_back(std::move(e));
  }
}

}  // namespace

SampleInputs ReadSampleInputs(const std::filesystem::path& folder) {
  SampleInputs in;
  const std::filesystem::path idPath = folder / "pack-id";
  std::string id = ReadWhole(idPath);
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
  if (!packdata::PackFormat::IsPackIdShape(id)) {
    throw SampleError(idPath.string() + ": パック ID は 16 桁の小文字の 16 進数です");
  }
  in.PackId = id;
  in.Offices = ReadOffices(folder / "offices.csv");
  in.Events = ReadEvents(folder / "events.csv");
  in.TestBlockPath = folder / "test-block.txt";
  ReadTestBlock(in.TestBlockPath, in);
  return in;
}

}  // namespace samplegen
