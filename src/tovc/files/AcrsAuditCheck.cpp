// "acrs audit": the vocabulary check of sidecars, the comparison of a data
// file's own reference with its sidecar's, fingerprints, the listing and the
// report.

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "geodata/CrsSidecarIO.h"
#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"
#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/Hex.h"
#include "support/IOException.h"
#include "support/SmallFile.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/FullPath.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcOpen.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/files/AcrsAudit.h"
#include "tovc/files/AcrsAuditRows.h"
#include "tovc/files/AcrsFiles.h"
#include "tovc/files/FileCommands.h"

namespace tovc::AcrsAudit {
namespace {

using geodata::CrsSidecar;

// Applies to the JSON output's page of files; the human listing has its own cap below, and the
// report holds all rows.
constexpr int kDefaultLimit = 20;
constexpr std::size_t kHumanRows = 20;
constexpr std::size_t kHashPiece = 1024 * 1024;

// An absent value becomes null, so a missing zone can be reported as well as a wrong one.
Json Item(std::string_view id, const std::optional<std::string>& value, std::string_view reason) {
  Json item = Json::object();
  item["id"] = id;
  item["value"] = value ? Json(*value) : Json(nullptr);
  item["reason"] = reason;
  return item;
}

std::optional<std::string> NumberText(const std::optional<std::int32_t>& value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

bool IsOneOf(const std::string& value, std::initializer_list<const char*> accepted) {
  for (const char* a : accepted) {
    if (value == a) return true;
  }
  return false;
}

// An empty text counts as not given, so Validate does not report it as a wrong value.
bool Stated(const std::optional<std::string>& text) { return text && !text->empty(); }

// A plain member's text (strings as they are, numbers and booleans in JSON
// form); empty for an absent member, null, an array or an object.
std::string PlainText(const Json& row, const char* key) {
  // The absent cases all give an empty text, which becomes an empty CSV field or a gap in the
  // listing. Callers need not test for members that a row lacks.
  const auto it = row.find(key);
  if (it == row.end() || it->is_null() || it->is_structured()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// The "id" texts of an array member joined with one blank.
std::string Ids(const Json& row, const char* key) {
  // Gives one CSV field for a whole list: items with the ids "crs" and "encoding" become "crs
  // encoding".
  const auto it = row.find(key);
  if (it == row.end() || !it->is_array()) return "";
  std::string joined;
  for (const Json& item : *it) {
    if (!item.is_object()) continue;
    const std::string id = PlainText(item, "id");
    if (!joined.empty()) joined += " ";
    joined += id;
  }
  return joined;
}

// Frees the context on each way out of Sha256, including exceptions. The allocation may give null,
// which the user of this type has to test; copying is ruled out because two owners would free the
// context twice.
struct DigestContext {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(context); }
  DigestContext() = default;
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
};

// Not a std::system_error, so the handlers around Sha256 that deal with unreadable files let it
// pass: a failing digest says nothing about the file.
[[noreturn]] void DigestFailure() { throw std::runtime_error("SHA-256 を計算できませんでした"); }

// The row of a file whose sidecar is there but cannot be read: from here on
// it is treated as a file without sidecar.
void Unreadable(Json& row, const std::exception& error) {
  row["status"] = "invalid_input";
  Json item = Json::object();
  item["id"] = "acrs";
  item["reason"] = std::string(".acrs を読めません（") + error.what() + "）";
  // Examine leaves its sidecar empty in this case, so Validate does not run and this single item
  // stays as the row's list.
  row["invalid"] = Json::array({item});
}

std::string CsvReport(const std::vector<Json>& rows) {
  // The byte-order mark lets spreadsheet programs recognise the text as UTF-8, which the Japanese
  // headings need.
  std::string text = "\xEF\xBB\xBF";
  text += "ファイル,結果,形式,入力座標系,本体の宣言,.acrs,.acrs の座標系,足りない項目,食い違い,値の誤り,メッセージ\n";
  for (const Json& row : rows) {
    // The order has to match the eleven headings above; a new column needs an entry in both
    // places.
    const std::string fields[] = {
        PlainText(row, "file"),     PlainText(row, "status"),      PlainText(row, "format"),
        PlainText(row, "inputCrs"), PlainText(row, "declaredCrs"), PlainText(row, "acrsPath"),
        PlainText(row, "acrsCrs"),  Ids(row, "missing"),          Ids(row, "conflicts"),
        Ids(row, "invalid"),        PlainText(row, "error")};
    bool first = true;
    for (const std::string& field : fields) {
      if (!first) text += ",";
      first = false;
      text += Csv(field);
    }
    text += "\n";
  }
  return text;
}

}  // namespace

// Lets callers compare the status directly; a row without one matches none of the known names and
// falls into their last branch.
std::string S(const Json& row) {
  const auto it = row.find("status");
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The correction variants share the "jgd2024" prefix in their stored text, so a file that declares
// one variant and a sidecar that states another do not conflict.
std::string Family(geodata::Datum datum) {
  const std::string raw(geodata::DatumExtensions::RawValue(datum));
  return raw.starts_with("jgd2024") ? std::string("jgd2024") : raw;
}

bool SameDatum(geodata::Datum a, geodata::Datum b) { return Family(a) == Family(b); }

bool SameCrs(const geodata::CoordRef& a, const geodata::CoordRef& b) {
  return SameDatum(a.Datum, b.Datum) && a.Zone.Kind == b.Zone.Kind && a.Zone.Number == b.Zone.Number;
}

// Collects all wrong values instead of stopping at the first. Absent sections and empty texts are
// left to the check for missing information; this one judges what is written.
Json Validate(const CrsSidecar& sidecar) {
  Json items = Json::array();
  if (const auto& crs = sidecar.Crs) {
    if (!crs->Datum.empty() && !CrsSidecar::DatumFrom(crs->Datum)) {
      items.push_back(Item("crs.datum", crs->Datum, "知らない測地系です（Tokyo・JGD2000・JGD2011・JGD2024・WGS84）"));
    }
    // The system is compared in lower case, so "UTM" is accepted, but the item shows the value as
    // it was written.
    const std::string system = crs->System ? support::ToLowerInvariant(*crs->System) : std::string();
    if (crs->System && !IsOneOf(system, {"geographic", "plane_rectangular", "utm", "local"})) {
      items.push_back(Item("crs.system", crs->System, "geographic・plane_rectangular・utm・local のどれかです"));
    }
    // A missing zone is as wrong as one out of range: 0, 20 and none are all reported, while 1 and
    // 19 pass.
    if (crs->System && system == "plane_rectangular" && (!crs->Zone || *crs->Zone < 1 || *crs->Zone > 19)) {
      items.push_back(Item("crs.zone", NumberText(crs->Zone), "平面直角座標の系番号は 1〜19 です"));
    }
    if (crs->System && system == "utm" && (!crs->Zone || *crs->Zone < 51 || *crs->Zone > 56)) {
      items.push_back(Item("crs.zone", NumberText(crs->Zone), "UTM の帯は 51〜56 です"));
    }
    if (crs->Epsg) {
      const auto named = geodata::CrsWkt::CoordRefFromEpsg(*crs->Epsg);
      const auto stated = sidecar.CoordRef();
      if (!named) {
        items.push_back(Item("crs.epsg", NumberText(crs->Epsg), "知らない EPSG 番号です"));
      } else if (stated && !SameCrs(*named, *stated)) {
        items.push_back(Item("crs.epsg", NumberText(crs->Epsg),
                             "EPSG " + std::to_string(*crs->Epsg) + " は " + CrsArg::Id(*named) +
                                 " で、datum・system・zone（" + CrsArg::Id(*stated) + "）と合いません"));
      }
    }
  }
  if (const auto& axis = sidecar.Axis) {
    if (Stated(axis->Order) && !IsOneOf(*axis->Order, {"north,east", "east,north", "lat,lon", "lon,lat"})) {
      items.push_back(Item("axis.order", axis->Order, "north,east・east,north・lat,lon・lon,lat のどれかです"));
    }
    if (Stated(axis->Unit) && !IsOneOf(*axis->Unit, {"m", "deg"})) {
      items.push_back(Item("axis.unit", axis->Unit, "m か deg です"));
    }
  }
  if (const auto& height = sidecar.Height) {
    // Another datum name is allowed if the sidecar also gives its offset to TP, since heights can
    // then be converted without knowing the name.
    if (Stated(height->Datum) && !IsOneOf(*height->Datum, {"ellipsoidal", "TP", "none"}) && !height->OffsetToTP) {
      items.push_back(Item("height.datum", height->Datum,
                           "ellipsoidal・TP・none のどれかです（特殊基準面なら offset_to_TP が要ります）"));
    }
    if (Stated(height->Geoid) && !IsOneOf(*height->Geoid, {"2011", "2024"})) {
      items.push_back(Item("height.geoid", height->Geoid, "2011 か 2024 です"));
    }
  }
  if (Stated(sidecar.Encoding) && !sidecar.StringEncoding()) {
    items.push_back(Item("encoding", sidecar.Encoding, "知らない文字コードです（Shift_JIS・UTF-8）"));
  }
  return items;
}

// The report's fields are quoted by the same rule as the conversion log's.
std::string Csv(std::string_view text) { return ConvertCommand::Csv(text); }

// The text returned here is stored in audit rows and compared by apply, so its form must not
// change between the two commands. O_NONBLOCK keeps the open from waiting on a pipe, which is then
// refused below.
std::string Sha256(const std::string& path) {
  const support::SmallFile::Handle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) throw std::system_error(errno, std::generic_category(), path);
  const int fd = file.Get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), path);
  // A pipe or device has no fixed bytes to fingerprint and could be endless.
  if (!S_ISREG(st.st_mode)) throw std::system_error(std::make_error_code(std::errc::invalid_argument), path);

  DigestContext digest;
  if (digest.context == nullptr || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1) DigestFailure();
  // One buffer on the heap is reused for every piece, so memory use does not grow with the size of
  // the data file.
  std::vector<unsigned char> piece(kHashPiece);
  while (true) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), path);
    }
    // An empty file ends here at once and gets the digest of no bytes, so it has a fingerprint
    // like other files.
    if (n == 0) break;
    if (EVP_DigestUpdate(digest.context, piece.data(), static_cast<std::size_t>(n)) != 1) DigestFailure();
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(digest.context, value, &size) != 1) DigestFailure();
  // SHA-256 fills 32 bytes of the buffer, which become 64 hexadecimal digits.
  return support::HexLower(support::BytesView(value, size));
}

// Has to give the same text as Sha256 for the same bytes: the audit hashes the sidecar as a file,
// and apply compares that with the hash of the bytes it has in memory.
std::string Sha256OfBytes(std::string_view bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), value, &size, EVP_sha256(), nullptr) != 1) DigestFailure();
  return support::HexLower(support::BytesView(value, size));
}

// The status picks the form of the row's lines, and suggestions follow whatever the status is. The
// text is gathered first and written in one go.
void PrintHuman(const Json& row) {
  const std::string file = PlainText(row, "file");
  const std::string status = S(row);
  std::string text;
  if (status == "ok") {
    text += "✓ " + file + "（" + PlainText(row, "format") + "・入力 " + PlainText(row, "inputCrs");
    const auto path = row.find("acrsPath");
    // acrsPath is null when there is no sidecar, so its mere presence in the row proves nothing.
    if (path != row.end() && !path->is_null()) text += "・.acrs あり";
    text += "）\n";
  } else if (status == "missing_parameters") {
    std::vector<std::string> labels;
    if (const auto missing = row.find("missing"); missing != row.end() && missing->is_array()) {
      for (const Json& item : *missing) {
        if (!item.is_object()) continue;
        const std::string label = PlainText(item, "label");
        // Several missing items can share one label. Each label is shown once, in the order of its
        // first appearance.
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
      }
    }
    text += "△ " + file + " 足りない情報: ";
    for (std::size_t i = 0; i < labels.size(); ++i) text += (i == 0 ? "" : "・") + labels[i];
    text += "\n";
  } else if (status == "invalid_input") {
    if (const auto conflicts = row.find("conflicts"); conflicts != row.end() && conflicts->is_array()) {
      for (const Json& item : *conflicts) {
        if (!item.is_object()) continue;
        text += "✕ " + file + " 食い違い " + PlainText(item, "id") + ": ファイル " + PlainText(item, "file") +
                "／.acrs " + PlainText(item, "acrs") + "\n";
      }
    }
    if (const auto invalid = row.find("invalid"); invalid != row.end() && invalid->is_array()) {
      for (const Json& item : *invalid) {
        if (!item.is_object()) continue;
        text += "✕ " + file + " 値の誤り " + PlainText(item, "id") + "=" + PlainText(item, "value") + ": " +
                PlainText(item, "reason") + "\n";
      }
    }
  } else {
    text += "✕ " + file + " " + PlainText(row, "error") + "\n";
  }
  if (const auto suggestions = row.find("suggestions"); suggestions != row.end() && suggestions->is_array()) {
    for (const Json& item : *suggestions) {
      if (!item.is_object()) continue;
      text += "    候補: " + PlainText(item, "crs") + "（" + PlainText(item, "source") + ": " +
              PlainText(item, "from") + "）\n";
    }
  }
  TovcConsole::Out() << text;
}

void WriteReport(const std::string& path, const Json& result, const std::vector<Json>& rows) {
  const std::string full = FullPath(path);
  const std::string folder(support::FilePath::Folder(full));
  // Missing folders on the way to the report are created; a failure raises filesystem_error before
  // anything is written.
  if (!folder.empty()) std::filesystem::create_directories(folder);
  std::string text;
  // Audit has already limited the name to ".json" or ".csv", so the other branch means CSV there.
  if (AcrsFiles::EndsWithAsciiIgnoreCase(full, ".json")) {
    text = JsonOut::Serialize(result);
  } else {
    text = CsvReport(rows);
  }
  // The deciding test for an existing report. The one at the start of Audit merely saves the user
  // from waiting for all the files first.
  if (!support::FileWriter::CreateNew(full, support::AsBytes(text))) {
    throw support::IOException("レポートのファイルが既にあります（上書きしません）: " + full);
  }
}

// Completes the row of the check: fingerprints first, then the comparison with the declared
// reference and the vocabulary check, and last the suggestions, because they depend on the status
// the earlier steps leave.
Json Examine(Json row, const std::string& path, const std::optional<geodata::CoordRef>& declared,
             const std::vector<CoordinatePair>& pairs, bool suggest) {
  try {
    row["fileSha256"] = Sha256(path);
  } catch (const std::system_error& e) {
    // The check could read the file but it cannot be fingerprinted now: no
    // answer can be tied to its bytes, so the row fails.
    row["status"] = "failed";
    // A message already in the row is kept, as it describes the earlier failure.
    if (!row.contains("error") || row["error"].is_null()) row["error"] = std::string("読めませんでした（") + e.what() + "）";
  }

  std::optional<CrsSidecar> sidecar;
  std::string sidecarPath;
  std::string sidecarBytes;
  try {
    auto loaded = geodata::CrsSidecarIO::Load(path);
    if (loaded.Found && loaded.Path) {
      sidecarPath = *loaded.Path;
      sidecar = std::move(loaded.Sidecar);
    }
  } catch (const geodata::GeoFileException& e) {
    Unreadable(row, e);
  } catch (const support::IOException& e) {
    // A sidecar that is there but cannot be read counts as one that cannot
    // be decoded: the user put it there, so it is not passed over.
    Unreadable(row, e);
  }

  // Set with or without a sidecar, since it comes from the data file itself.
  if (declared) row["declaredCrs"] = CrsArg::Id(*declared);
  if (!sidecar) {
    // Also reached when the sidecar is there but could not be read; the "invalid" item tells that
    // case apart.
    row["acrsPath"] = nullptr;
  } else {
    row["acrsPath"] = sidecarPath;
    std::optional<std::string> sidecarHash;
    try {
      sidecarHash = Sha256(sidecarPath);
    } catch (const std::system_error&) {
      // Read a moment ago; a sidecar that cannot be read again is left
      // without fingerprint, so apply refuses the file.
    }
    if (sidecarHash) row["acrsSha256"] = *sidecarHash;
    if (const auto resolved = sidecar->ResolvedCoordRef()) row["acrsCrs"] = CrsArg::Id(*resolved);

    Json conflicts = Json::array();
    if (declared) {
      // A full reference is compared as a whole. Only when the sidecar gives none is its datum
      // compared alone, so one disagreement does not appear both as "crs" and as "crs.datum".
      if (const auto stated = sidecar->CoordRef()) {
        if (!SameCrs(*declared, *stated)) {
          Json item = Json::object();
          item["id"] = "crs";
          item["file"] = CrsArg::Id(*declared);
          item["acrs"] = CrsArg::Id(*stated);
          conflicts.push_back(std::move(item));
        }
      } else if (const auto datum = sidecar->DatumOnly(); datum && !SameDatum(*datum, declared->Datum)) {
        Json item = Json::object();
        item["id"] = "crs.datum";
        item["file"] = geodata::DatumExtensions::RawValue(declared->Datum);
        item["acrs"] = geodata::DatumExtensions::RawValue(*datum);
        conflicts.push_back(std::move(item));
      }
    }
    Json invalid = Validate(*sidecar);
    if (!conflicts.empty()) row["conflicts"] = conflicts;
    if (!invalid.empty()) row["invalid"] = invalid;
    // A disagreement overrides even "ok", but "failed" stays, because a file without a fingerprint
    // is the more serious finding.
    if ((!conflicts.empty() || !invalid.empty()) && S(row) != "failed") row["status"] = "invalid_input";
  }

  const std::string status = S(row);
  if (suggest && (status == "missing_parameters" || status == "invalid_input")) {
    // Pairs the check has already read are reused; the file's text is searched for values only
    // when there are none.
    const SuggestionResult found = Suggestions(path, pairs.empty() ? RawValues(path) : pairs);
    if (found.Dropped > 0) row["suggestionsDropped"] = found.Dropped;
    if (!found.Suggestions.empty()) row["suggestions"] = found.Suggestions;
  }
  return row;
}

// Cheap refusals come first, then every file is examined, then the report is written and last the
// result is printed. A report that cannot be written therefore raises its error before any listing
// appears.
int Audit(const TovcArgs& args, const std::vector<std::string>& patterns) {
  args.Allow("acrs audit", {"--report", "--suggest", "--offset", "--limit"});
  const int offset = Paging::Offset(args);
  const int limit = Paging::Limit(args, kDefaultLimit);
  if (patterns.empty()) {
    throw UsageException("tovc acrs audit \"<パターン>\"… [--report <file.json|csv>] [--suggest]");
  }
  const auto report = args.Option("--report");
  if (report) {
    const bool known = AcrsFiles::EndsWithAsciiIgnoreCase(*report, ".json") ||
                       AcrsFiles::EndsWithAsciiIgnoreCase(*report, ".csv");
    if (!known) throw UsageException("--report は .json か .csv のファイルです");
    TovcSandbox::Check(*report, "レポート");
    // Tested before the files are examined, so a name in use is reported at once and not after a
    // long audit.
    if (NameTaken(FullPath(*report))) {
      throw UsageException("レポートのファイルが既にあります（上書きしません）: " + *report);
    }
  }
  const auto inputs = ConvertCommand::ExpandInputs(patterns, args.Json(), "acrs");
  if (!inputs) return 2;

  const bool suggest = args.HasFlag("--suggest");
  std::vector<Json> rows;
  rows.reserve(inputs->size());
  for (const std::string& input : *inputs) rows.push_back(AuditOne(input, suggest));

  int ok = 0;
  int missing = 0;
  int invalid = 0;
  int failed = 0;
  for (const Json& row : rows) {
    const std::string status = S(row);
    if (status == "ok") {
      ++ok;
    } else if (status == "missing_parameters") {
      ++missing;
    } else if (status == "invalid_input") {
      ++invalid;
    } else {
      ++failed;
    }
  }
  // Three ok and one missing give 3. Two ok and one invalid give 5, as do one missing and one
  // failed. If all rows are invalid or failed the code is 1.
  int exit = 0;
  if (invalid == 0 && failed == 0) {
    exit = missing > 0 ? 3 : 0;
  } else {
    exit = ok + missing > 0 ? 5 : 1;
  }

  Json result = JsonOut::Envelope("acrs", exit);
  result["operation"] = "audit";
  Json summary = Json::object();
  summary["files"] = rows.size();
  summary["ok"] = ok;
  summary["missing"] = missing;
  summary["invalid"] = invalid;
  summary["failed"] = failed;
  result["summary"] = std::move(summary);
  result["files"] = Json::array();
  for (const Json& row : rows) result["files"].push_back(row);

  std::optional<std::string> reportFull;
  if (report) {
    reportFull = FullPath(*report);
    if (testing::BeforeReportWrite) testing::BeforeReportWrite(*reportFull);
    // Comes before the paging below, so the report holds all files even when the printed result
    // shows one page.
    WriteReport(*reportFull, result, rows);
  }

  if (!args.Json()) {
    const std::size_t shown = std::min(rows.size(), kHumanRows);
    for (std::size_t i = 0; i < shown; ++i) PrintHuman(rows[i]);
    std::string text;
    if (rows.size() > kHumanRows) {
      text += "…ほか " + std::to_string(rows.size() - kHumanRows) + " 件（全件は --report <file>）\n";
    }
    text += "点検 " + std::to_string(rows.size()) + " 件: 合格 " + std::to_string(ok) + "・不足 " +
            std::to_string(missing) + "・食い違い／値の誤り " + std::to_string(invalid) + "・読めない " +
            std::to_string(failed) + "\n";
    if (reportFull) text += "レポート: " + *reportFull + "\n";
    TovcConsole::Out() << text;
    return exit;
  }

  const std::size_t count = rows.size();
  // Small results stay without paging members. While TovcOpen::Running is set the full list is
  // printed, whatever limit and offset say.
  if ((static_cast<std::size_t>(limit) < count || offset > 0) && !TovcOpen::Running.load()) {
    // Both ends are held within the list. With 50 rows, offset 20 and limit 20 give rows 20 to 39,
    // truncated 10 and nextOffset 40; an offset of 60 gives an empty page and no nextOffset.
    const std::size_t from = std::min(count, static_cast<std::size_t>(offset));
    const std::size_t to = std::min(count, from + static_cast<std::size_t>(limit));
    Json page = Json::array();
    for (std::size_t i = from; i < to; ++i) page.push_back(rows[i]);
    result["files"] = std::move(page);
    result["offset"] = offset;
    if (to < count) {
      result["truncated"] = count - to;
      result["nextOffset"] = to;
    }
  }
  // Added after the report was written, so the report does not contain its own path.
  if (reportFull) result["report"] = *reportFull;
  JsonOut::Print(result);
  return exit;
}

}  // namespace tovc::AcrsAudit
