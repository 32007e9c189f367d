/*
 * Carries out the packtool commands: one writes a pack from a manifest, one prints a pack's
 * directory and single lookups as JSON, one turns a mesh section into an NTv2 file. Each command
 * parses its options, reads the key through ReadKeyFile and then works on the pack, which is held
 * whole in memory. Output files are staged as temporaries first and placed afterwards, so a target
 * gives way to complete content. Failures travel as exceptions to RunPackTool, which turns them
 * into messages and an exit code.
 */
#include "Commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <system_error>

#include "Manifest.h"
#include "Ntv2.h"
#include "PackWriter.h"
#include "ToolError.h"
#include "packdata/Crypto.h"
#include "packdata/PackFormat.h"
#include "packdata/PackReader.h"
#include "packdata/PackedDataException.h"
#include "support/FileSystem.h"
#include "support/FileWriter.h"

namespace packtool {

namespace {

using Json = nlohmann::ordered_json;

// Keep this in step with the sets of names given to ParseOptions: an option is accepted there, not
// here.
constexpr char kUsage[] =
    "使い方:\n"
    "  packtool build --manifest M --key-file K --pack-id ID --out DIR [--digest-file F]\n"
    "  packtool dump PACK --key-file K [--pack-id ID] [--sha256 HEX] [--open all|I,J,...]\n"
    "               [--section NAME (--code CODE [--key K] | --row R --column C)]\n"
    "  packtool export-ntv2 PACK --key-file K --section TKY2JGD|jgdMerge2011|jgdMerge2024 --out FILE\n"
    "               [--pack-id ID] [--sha256 HEX] [--key K] [--mesh CODE,...]\n";

// A type of its own lets RunPackTool tell a wrong command line (usage shown, exit code 2) from a
// failure of the work itself (exit code 1).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parsed command line. Names in Values keep their leading "--", so lookups must spell them
// that way too.
struct Options {
  std::vector<std::string> Positionals;
  std::vector<std::pair<std::string, std::string>> Values;

  // Null means the option was not given. The pointer leads into Values, so it holds as long as
  // this object lives and gains no further option.
  const std::string* Get(std::string_view name) const {
    for (const auto& [k, v] : Values) {
      if (k == name) return &v;
    }
    return nullptr;
  }
  // For options a command cannot do without. The reference has the same lifetime as the pointer
  // from Get.
  const std::string& Require(std::string_view name) const {
    const std::string* v = Get(name);
    if (v == nullptr) throw UsageError(std::string(name) + " がありません");
    return *v;
  }
};

// Reads args from index `first`; the commands pass 1 to step over their own name. An option takes
// the argument after it as its value whatever it looks like, so "--row -5" gives -5, and "--out
// --key" gives the value "--key". Arguments without a leading "--" are positionals and may stand
// anywhere between the options.
Options ParseOptions(const std::vector<std::string>& args, std::size_t first,
                     const std::set<std::string>& allowed) {
  Options o;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
      if (!allowed.count(a)) throw UsageError("知らないオプションです: " + a);
      // Get returns the first match, so a second value would be silently ignored if it were let
      // through.
      if (o.Get(a) != nullptr) throw UsageError("オプションが二度あります: " + a);
      if (i + 1 >= args.size()) throw UsageError(a + " の値がありません");
      o.Values.emplace_back(a, args[++i]);
    } else {
      o.Positionals.push_back(a);
    }
  }
  return o;
}

// Accepts a whole decimal number within [lo, hi]. std::from_chars takes neither leading white
// space nor a plus sign and stops at the first foreign character, so the test of ptr against the
// end refuses "12x", while ec catches a number beyond 64 bits.
std::int64_t ParseIntOption(const std::string& name, const std::string& text, std::int64_t lo, std::int64_t hi) {
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v < lo || v > hi) {
    throw UsageError(name + " の値が不正です: " + text);
  }
  return v;
}

// Walks from the outer exception to its innermost cause, one line each. Every round rethrows the
// current exception to learn its type and takes the next cause from it.
void PrintFailure(std::ostream& err, std::exception_ptr failure) {
  bool first = true;
  while (failure) {
    std::exception_ptr next;
    std::string message;
    try {
      // Handlers are tried in order, so the two types that carry an inner cause stand before the
      // general ones. For the others `next` stays null, which ends the loop.
      std::rethrow_exception(failure);
    } catch (const packdata::PackedDataException& e) {
      message = e.what();
      next = e.Inner();
    } catch (const ToolError& e) {
      message = e.what();
      next = e.Inner();
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "不明なエラー";
    }
    err << (first ? "" : "  原因: ") << message << '\n';
    first = false;
    failure = next;
  }
}

// Writes the bytes whole to a hidden temporary beside the target, mode 0644,
// through the file-writing layer; the caller moves it into place.
std::string Stage(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  try {
    return support::FileWriter::Stage(target.string(), bytes, 0644);
  } catch (const std::system_error&) {
    throw ToolError("書き込めません: " + target.string(), std::current_exception());
  }
}

// Moves a staged temporary over the target through the file-writing layer:
// only a regular file or a link gives way, and the temporary is removed
// when that fails.
void Place(const std::string& temporary, const std::filesystem::path& target, const char* what) {
  try {
    support::FileWriter::Place(temporary, target.string());
  } catch (const std::exception&) {
    throw ToolError(what + target.string(), std::current_exception());
  }
}

// A staged temporary that will not be placed.
void Discard(const std::string& temporary) {
  try {
    support::CurrentFileSystem().Delete(temporary);
  } catch (const std::system_error&) {
    // Only a hidden leftover; the first error is the one to report.
  }
}

// Opens the finished pack as the programs will and reads every section.
void VerifyPack(const std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> key, const std::string& packId) {
  // Whatever goes wrong here is wrapped in one ToolError with the cause inside, so the report
  // first says that the new pack could not be read back.
  try {
    // The expected digest comes from these same bytes and so matches; what this run tests is that
    // the key, the pack id and the contents fit together.
    const auto reader = packdata::PackReader::Open(bytes, key, packId, packdata::Sha256Hex(bytes));
    for (const auto& s : reader.Directory().Sections) {
      // The kind decides which opener fits. The tables are dropped at once, since only an
      // exception matters here.
      if (s.Kind == packdata::PackSectionKind::Mesh) {
        (void)reader.OpenMesh(s);
      } else {
        (void)reader.OpenGrid(s);
      }
    }
  } catch (...) {
    throw ToolError("作ったパックを読み直せません", std::current_exception());
  }
}

// Everything that can fail without touching the disk comes first: options, key, manifest, packing
// and the check. After that both files are staged, and only then is either one placed.
int Build(const std::vector<std::string>& args, std::ostream& out) {
  const Options o = ParseOptions(args, 1, {"--manifest", "--key-file", "--pack-id", "--out", "--digest-file"});
  if (!o.Positionals.empty()) throw UsageError("余分な引数があります: " + o.Positionals[0]);
  const std::filesystem::path manifestPath = o.Require("--manifest");
  const std::filesystem::path keyPath = o.Require("--key-file");
  const std::string packId = o.Require("--pack-id");
  const std::filesystem::path outDir = o.Require("--out");
  // The id is also the pack's file name in the output folder, and dump and export-ntv2 fall back
  // on that name when no --pack-id is given.
  if (!packdata::PackFormat::IsPackIdShape(packId)) {
    throw UsageError("--pack-id は 16 桁の小文字の 16 進数です: " + packId);
  }
  const packdata::SecureBuffer key = ReadKeyFile(keyPath);
  const Manifest manifest = LoadManifest(manifestPath);
  const std::vector<std::uint8_t> bytes =
      WritePack(key.span(), packId, manifest.Edition, manifest.Created, manifest.Sections, manifest.Faults);
  // Runs before the output folder is made, so a pack that cannot be read back leaves nothing
  // behind. A manifest that asks for faults skips the check.
  if (!manifest.Faults.Any()) VerifyPack(bytes, key.span(), packId);
  const std::string digest = packdata::Sha256Hex(bytes);

  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  // Only the error code tells of a failure: create_directories also returns false when the folder
  // already exists.
  if (ec) throw ToolError("出力のフォルダを作れません: " + outDir.string(), std::make_exception_ptr(std::system_error(ec)));
  const std::string packTemp = Stage(outDir / packId, bytes);
  std::string digestTemp;
  const std::string* digestFile = o.Get("--digest-file");
  // The digest file is staged before the pack is placed, so a digest path that cannot be written
  // stops the build while the old pack still stands.
  if (digestFile != nullptr) {
    const std::string line = digest + "\n";
    try {
      digestTemp = Stage(*digestFile, packdata::AsBytes(line));
    } catch (...) {
      // The pack's temporary has no other owner by now and would stay in the folder.
      Discard(packTemp);
      throw;
    }
  }
  try {
    Place(packTemp, outDir / packId, "パックを置けません: ");
  } catch (...) {
    // Place removes the pack's temporary itself when it fails, so only the digest's is left to
    // drop.
    if (!digestTemp.empty()) Discard(digestTemp);
    throw;
  }
  // Placed last, so a new digest never appears before the pack it belongs to.
  if (!digestTemp.empty()) Place(digestTemp, *digestFile, "ダイジェストのファイルを置けません: ");
  out << digest << '\n';
  return 0;
}

// The directory's entry for one section, without opening its table. ordered_json keeps the order
// of insertion, so the order of these lines is the order in the output.
Json SectionJson(const packdata::PackSection& s) {
  Json j;
  j["index"] = s.Index;
  j["name"] = s.Name;
  j["kind"] = s.Kind == packdata::PackSectionKind::Grid ? "grid" : "mesh";
  j["dataVersion"] = s.DataVersion;
  j["columns"] = s.Columns;
  j["columnCount"] = s.ColumnCount;
  j["scale"] = s.Scale;
  j["layers"] = s.Layers;
  j["records"] = s.Records;
  j["bodyLength"] = s.BodyLength;
  j["offset"] = s.Offset;
  j["length"] = s.Length;
  j["plainSha256"] = s.PlainSha256;
  j["bodySha256"] = s.BodySha256;
  auto tags = Json::array();
  // Pairs in an array, unlike an object's members, keep the tags' order and also a repeated name.
  for (const auto& [k, v] : s.Tags) tags.push_back(Json::array({k, v}));
  j["tags"] = std::move(tags);
  return j;
}

// Gives only the key and the number of records of each layer; single records are shown by the
// lookup of Dump.
Json TableJson(const packdata::MeshTable& t) {
  Json j;
  j["columnCount"] = t.ColumnCount();
  j["scale"] = t.Scale();
  auto layers = Json::array();
  for (const auto& l : t.Layers()) layers.push_back(Json{{"key", l.Key}, {"count", l.Codes.size()}});
  j["layers"] = std::move(layers);
  return j;
}

Json TableJson(const packdata::GridTable& t) {
  return Json{{"firstRow", t.FirstRow()},       {"lastRow", t.LastRow()}, {"firstColumn", t.FirstColumn()},
              {"lastColumn", t.LastColumn()}, {"scale", t.Scale()},     {"validCount", t.ValidCount()}};
}

// Prints the directory, the summaries of the sections named by --open, and at most one lookup. The
// combinations of options are settled before the key and the pack are read.
int Dump(const std::vector<std::string>& args, std::ostream& out) {
  const Options o = ParseOptions(args, 1, {"--key-file", "--pack-id", "--sha256", "--open", "--section", "--code",
                                           "--key", "--row", "--column"});
  if (o.Positionals.size() != 1) throw UsageError("パックのファイルを 1 個指定してください");
  const std::filesystem::path packPath = o.Positionals[0];
  const std::filesystem::path keyPath = o.Require("--key-file");
  const std::string packId = o.Get("--pack-id") ? *o.Get("--pack-id") : packPath.filename().string();
  const std::string* section = o.Get("--section");
  const bool meshLookup = o.Get("--code") != nullptr;
  // Either one of the pair marks a grid lookup, so that a lone --row reaches the test below and
  // gets its own message.
  const bool gridLookup = o.Get("--row") != nullptr || o.Get("--column") != nullptr;
  if (section == nullptr && (meshLookup || gridLookup || o.Get("--key"))) {
    throw UsageError("--code・--key・--row・--column は --section と一緒に使います");
  }
  // Equal flags mean neither lookup or both at once; a section needs exactly one of them.
  if (section != nullptr && meshLookup == gridLookup) {
    throw UsageError("--section には --code か --row と --column のどちらかを付けます");
  }
  if (gridLookup && (o.Get("--row") == nullptr || o.Get("--column") == nullptr || o.Get("--key"))) {
    throw UsageError("--row と --column は組で使います（--key は付けません）");
  }
  std::int32_t code = 0, layerKey = 0, row = 0, column = 0;
  if (meshLookup) code = static_cast<std::int32_t>(ParseIntOption("--code", o.Require("--code"), 0, 99999999));
  if (o.Get("--key")) layerKey = static_cast<std::int32_t>(ParseIntOption("--key", *o.Get("--key"), INT32_MIN, INT32_MAX));
  if (gridLookup) {
    row = static_cast<std::int32_t>(ParseIntOption("--row", o.Require("--row"), INT32_MIN, INT32_MAX));
    column = static_cast<std::int32_t>(ParseIntOption("--column", o.Require("--column"), INT32_MIN, INT32_MAX));
  }
  bool openAll = false;
  std::set<std::int64_t> openList;
  if (const std::string* open = o.Get("--open")) {
    if (*open == "all") {
      openAll = true;
    } else {
      std::size_t start = 0;
      // "0,2" gives 0 from positions 0 to 1, then 2 from 2 to 3, and start 4 ends the loop. The
      // comparison is <= so that an empty item counts as well: in "0," the second round sees empty
      // text, which ParseIntOption refuses.
      while (start <= open->size()) {
        std::size_t end = open->find(',', start);
        if (end == std::string::npos) end = open->size();
        openList.insert(ParseIntOption("--open", open->substr(start, end - start), 0, INT32_MAX));
        start = end + 1;
      }
    }
  }

  const packdata::SecureBuffer key = ReadKeyFile(keyPath);
  std::vector<std::uint8_t> bytes = packdata::PackReader::ReadPackFile(packPath);
  // Without --sha256 the file is measured against its own digest, so only a given value compares
  // it with something from outside.
  const std::string expected = o.Get("--sha256") ? *o.Get("--sha256") : packdata::Sha256Hex(bytes);
  const std::string actual = packdata::Sha256Hex(bytes);
  // Digest and length must be taken before the next statement, which moves the bytes into the
  // reader.
  const std::int64_t length = static_cast<std::int64_t>(bytes.size());
  const auto reader = packdata::PackReader::Open(std::move(bytes), key.span(), packId, expected);
  const auto& dir = reader.Directory();
  for (std::int64_t i : openList) {
    // This can be tested only now, because the number of sections is known once the directory has
    // been read.
    if (i >= static_cast<std::int64_t>(dir.Sections.size())) {
      throw UsageError("--open の区画番号が範囲外です: " + std::to_string(i));
    }
  }

  Json root;
  root["packId"] = dir.PackId;
  root["edition"] = dir.Edition;
  root["created"] = dir.Created;
  root["format"] = dir.Format;
  root["sha256"] = actual;
  root["length"] = length;
  auto sections = Json::array();
  for (const auto& s : dir.Sections) {
    Json j = SectionJson(s);
    // A section not asked for is listed from the directory alone, with no "table" member.
    if (openAll || openList.count(s.Index)) {
      if (s.Kind == packdata::PackSectionKind::Mesh) {
        j["table"] = TableJson(reader.OpenMesh(s));
      } else {
        j["table"] = TableJson(reader.OpenGrid(s));
      }
    }
    sections.push_back(std::move(j));
  }
  root["sections"] = std::move(sections);

  if (section != nullptr) {
    // The lookup opens its section by itself and does not depend on --open.
    const packdata::PackSection* s = dir.Find(*section);
    if (s == nullptr) throw ToolError("区画がありません: " + *section);
    Json lookup;
    lookup["section"] = s->Name;
    if (meshLookup) {
      const auto table = reader.OpenMesh(*s);
      // One slot for each value column. The loop below reads ColumnCount() of them, so it relies
      // on a table having three columns at most.
      std::int32_t stored[3] = {0, 0, 0};
      // With --key the search is confined to that layer; without it the table's overload without a
      // layer is used, and "key" is shown as null.
      const bool found = o.Get("--key") ? table.TryGet(code, layerKey, stored) : table.TryGet(code, stored);
      lookup["code"] = code;
      lookup["key"] = o.Get("--key") ? Json(layerKey) : Json(nullptr);
      lookup["found"] = found;
      if (found) {
        auto ints = Json::array(), values = Json::array();
        for (std::int32_t c = 0; c < table.ColumnCount(); ++c) {
          ints.push_back(stored[c]);
          // The cast comes before the division, which would otherwise drop the fraction: with a
          // scale of 1000 a stored -250 is shown as -0.25.
          values.push_back(static_cast<double>(stored[c]) / table.Scale());
        }
        lookup["stored"] = std::move(ints);
        lookup["values"] = std::move(values);
      }
    } else {
      const auto table = reader.OpenGrid(*s);
      // The stored value goes into the output only when found; a miss gives "found": false with
      // the row and column asked for.
      const auto [found, stored] = table.TryGet(row, column);
      lookup["row"] = row;
      lookup["column"] = column;
      lookup["found"] = found;
      if (found) {
        lookup["stored"] = stored;
        lookup["value"] = static_cast<double>(stored) / table.Scale();
      }
    }
    root["lookup"] = std::move(lookup);
  }
  // The document is printed in one go at the end, so a failure on the way leaves standard output
  // empty.
  out << root.dump(2) << '\n';
  return 0;
}

// The grid of a correction section as an NTv2 file, for checks with PROJ
// and GDAL (see Ntv2.h).
int ExportNtv2(const std::vector<std::string>& args, std::ostream& out) {
  const Options o =
      ParseOptions(args, 1, {"--key-file", "--pack-id", "--sha256", "--section", "--key", "--mesh", "--out"});
  if (o.Positionals.size() != 1) throw UsageError("パックのファイルを 1 個指定してください");
  const std::filesystem::path packPath = o.Positionals[0];
  const std::string& section = o.Require("--section");
  const std::filesystem::path target = o.Require("--out");
  Ntv2Systems systems;
  // Also fills `systems`, which WriteNtv2 needs; a section without an entry there cannot be
  // exported.
  if (!Ntv2SystemsOf(section, systems)) {
    throw UsageError("NTv2 に書ける区画は TKY2JGD・jgdMerge2011・jgdMerge2024 です: " + section);
  }
  // Stays empty without --key, and WriteNtv2 is told that no layer was chosen.
  std::optional<std::int32_t> layerKey;
  if (o.Get("--key")) layerKey = static_cast<std::int32_t>(ParseIntOption("--key", *o.Get("--key"), INT32_MIN, INT32_MAX));
  // Stays empty without --mesh. The list is cut as in Dump, so an empty item is refused here too,
  // and a repeated code counts once.
  std::set<std::int32_t> meshes;
  if (const std::string* list = o.Get("--mesh")) {
    std::size_t start = 0;
    while (start <= list->size()) {
      std::size_t end = list->find(',', start);
      if (end == std::string::npos) end = list->size();
      meshes.insert(static_cast<std::int32_t>(ParseIntOption("--mesh", list->substr(start, end - start), 0, 9999)));
      start = end + 1;
    }
  }

  const packdata::SecureBuffer key = ReadKeyFile(o.Require("--key-file"));
  std::vector<std::uint8_t> bytes = packdata::PackReader::ReadPackFile(packPath);
  const std::string packId = o.Get("--pack-id") ? *o.Get("--pack-id") : packPath.filename().string();
  const std::string expected = o.Get("--sha256") ? *o.Get("--sha256") : packdata::Sha256Hex(bytes);
  const auto reader = packdata::PackReader::Open(std::move(bytes), key.span(), packId, expected);
  const packdata::PackSection* s = reader.Directory().Find(section);
  // A grid section is reported like a missing one, as OpenMesh needs a mesh section.
  if (s == nullptr || s->Kind != packdata::PackSectionKind::Mesh) throw ToolError("区画がありません: " + section);
  // The sub-grids' dates: the pack's creation date as YYYYMMDD.
  std::string created;
  for (const char c : reader.Directory().Created) {
    // Separators are skipped and the time of day is cut off by the limit of eight:
    // "2025-04-01T09:30" gives "20250401".
    if (c >= '0' && c <= '9' && created.size() < 8) created.push_back(c);
  }
  const std::vector<std::uint8_t> file = WriteNtv2(reader.OpenMesh(*s), layerKey, meshes, systems, created);

  // Stage runs first, as its result is Place's argument; when it throws, the target has not been
  // touched.
  Place(Stage(target, file), target, "ファイルを置けません: ");
  out << target.string() << '\n';
  return 0;
}

}  // namespace

// Reads the text, trims white space at both ends and turns each pair of digits into one of 32
// bytes. The messages name the path and leave out the contents.
packdata::SecureBuffer ReadKeyFile(const std::filesystem::path& path) {
  const std::string bad = "鍵ファイルは 64 桁の 16 進数ではありません: " + path.string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is read at once, before another call can change it.
    throw ToolError("鍵ファイルを開けません: " + path.string(),
                    std::make_exception_ptr(std::system_error(errno, std::generic_category())));
  }
  // Far more than 64 digits and a line end need, so a file that fills the buffer can be refused as
  // too long.
  packdata::SecureBuffer text(256);
  std::size_t done = 0;
  while (done < text.size()) {
    // read may return fewer bytes than asked for, so the loop goes on until nothing more comes; a
    // call interrupted by a signal is simply repeated.
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::size_t begin = 0, end = done;
  auto space = [](std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && space(text.data()[begin])) ++begin;
  while (end > begin && space(text.data()[end - 1])) --end;
  // A full buffer may hold just the start of a longer file, so it is refused even if the trimmed
  // text has the right length.
  if (done == text.size() || end - begin != 64) throw ToolError(bad);
  packdata::SecureBuffer key(32);
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned byte = 0;
    // The high digit comes first and either case is accepted: "a3" gives 10 * 16 + 3 = 163.
    for (std::size_t k = 0; k < 2; ++k) {
      const std::uint8_t c = text.data()[begin + 2 * i + k];
      unsigned nibble = 0;
      if (c >= '0' && c <= '9') nibble = c - '0';
      else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10u;
      else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10u;
      else throw ToolError(bad);
      byte = byte * 16 + nibble;
    }
    key.data()[i] = static_cast<std::uint8_t>(byte);
  }
  return key;
}

// The first argument names the command, and the commands receive the whole list. No exception
// leaves this function, apart from one thrown while a message is being written.
int RunPackTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty()) throw UsageError("コマンドがありません");
    // Asked for, the usage is the answer: standard output and success.
    if (args[0] == "--help" || args[0] == "-h") {
      out << kUsage;
      return 0;
    }
    if (args[0] == "build") return Build(args, out);
    if (args[0] == "dump") return Dump(args, out);
    if (args[0] == "export-ntv2") return ExportNtv2(args, out);
    throw UsageError("知らないコマンドです: " + args[0]);
  } catch (const UsageError& e) {
    // This handler must stay ahead of the catch-all, which would give exit code 1 and no usage
    // text.
    err << e.what() << '\n' << kUsage;
    return 2;
  } catch (...) {
    PrintFailure(err, std::current_exception());
    return 1;
  }
}

}  // namespace packtool
