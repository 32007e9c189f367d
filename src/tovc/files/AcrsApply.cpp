// "acrs apply": the answers given for an audit's rows written into the
// sidecars, each file only while its bytes and its sidecar's bytes are those
// the audit fingerprinted.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "geodata/CrsSidecar.h"
#include "geodata/CrsSidecarIO.h"
#include "geodata/GeoFileException.h"
#include "session/CommitFiles.h"
#include "support/FilePath.h"
#include "support/IOException.h"
#include "support/SmallFile.h"
#include "tovc/CrsArg.h"
#include "tovc/FullPath.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/files/AcrsAudit.h"
#include "tovc/files/AcrsAuditRows.h"
#include "tovc/files/AcrsFiles.h"
#include "tovc/files/FileCommands.h"

namespace tovc::AcrsAudit {
namespace {

using geodata::CrsSidecar;
using geodata::CrsSidecarIO;

// Larger answer or audit files are refused rather than read.
constexpr std::int64_t kMaxJsonBytes = 256LL * 1024 * 1024;
// Backup names tried before giving up (".bak", ".bak2", …).
constexpr int kMaxBackupNumber = 10000;

// Used when the data file's hash differs from the row's fileSha256. The row is then skipped,
// because the answer was given for other bytes.
constexpr const char* kFileChanged = "audit のあとでファイルが変わりました（audit をやり直してください）";
// Also used when the sidecar's name turns out to be taken or changed at the moment of writing, not
// just when the fingerprints are compared.
constexpr const char* kSidecarChanged = "audit のあとで .acrs が変わりました（audit をやり直してください）";

// A refusal of one row; its message becomes the row's "error".
class RowRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised from the parser's callback when the nesting is too deep.
class DepthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises std::system_error for failures of the system and a plain runtime_error for its own
// refusals, so that LoadJson can word the two differently. The bytes come back exactly as stored,
// byte-order mark included.
std::string ReadJsonFile(const std::string& path) {
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the file type
  // could be checked below.
  const support::SmallFile::Handle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) throw std::system_error(errno, std::generic_category());
  const int fd = file.Get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category());
  // Tested ahead of the regular-file check so that a folder gets the system's own message.
  if (S_ISDIR(st.st_mode)) throw std::system_error(std::make_error_code(std::errc::is_a_directory));
  // A pipe or device is never waited on.
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("通常のファイルではありません");
  if (st.st_size > kMaxJsonBytes) throw std::runtime_error("256 MiB を超えています");
  std::string bytes;
  // The size from fstat is a first guess. A file that reports size 0 goes straight into the
  // growing branch and is still read to its end.
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t used = 0;
  while (true) {
    // A full buffer does not prove the end of the file; a read that returns 0 does. A 100-byte
    // file fills the buffer at once, the buffer grows to 65636, the next read returns 0 and the
    // result is cut back to 100.
    if (used == bytes.size()) {
      // The file may have grown since fstat; read on within the cap.
      if (bytes.size() >= static_cast<std::size_t>(kMaxJsonBytes)) {
        // The buffer may not grow past the cap, so one byte is read on the side: a file of exactly
        // 268435456 bytes is accepted, and one more byte refuses it.
        char probe = 0;
        const ssize_t more = ::read(fd, &probe, 1);
        if (more > 0) throw std::runtime_error("256 MiB を超えています");
        break;
      }
      bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(kMaxJsonBytes), bytes.size() + 65536));
    }
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      // A signal that interrupts the read is no failure; the same read is tried again with used
      // unchanged.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Removes the unused tail left by the last growth, which would otherwise reach the parser as
  // zero bytes.
  bytes.resize(used);
  return bytes;
}

// The key of a data file: its real path, or its full path when the links
// cannot be followed.
std::string KeyOf(const std::string& file) {
  // Both the answers and the audit rows are keyed this way, so a file named through a link in one
  // and directly in the other still meets. Apply builds the same key inline, and the two must stay
  // alike.
  const std::string full = FullPath(file);
  return TovcSandbox::RealPath(full).value_or(full);
}

// stat follows links, so a link to a file counts as existing while a link whose target is gone
// does not.
bool IsExistingNonFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Absent, null and non-text members all give none. For the row members listed in CheckRowTypes a
// wrong type has already been refused by then, so none means absent or null there.
std::optional<std::string> TextMember(const Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Every value the rows must give as text is text (or null, which counts as
// absent), checked before any row is applied, so that a bad row never stops
// the command half-way with sidecars already written.
void CheckRowTypes(const Json& files) {
  std::size_t index = 0;
  for (const Json& row : files) {
    ++index;
    // Such rows are passed over by Apply too, so they need no check. They still count in the
    // index, which keeps the reported position equal to the place in the array, counted from 1.
    if (!row.is_object()) continue;
    for (const char* key : {"file", "status", "fileSha256", "acrsSha256"}) {
      const auto it = row.find(key);
      if (it == row.end() || it->is_null() || it->is_string()) continue;
      // Not a RowRefusal: the audit result as a whole is unusable, so this leaves Apply before its
      // first row.
      throw std::logic_error("audit の結果の files の " + std::to_string(index) + " 件目の " + key +
                             " が文字列ではありません（" + std::string(it->type_name()) + "）");
    }
  }
}

bool OneOf(const std::string& value, std::initializer_list<const char*> accepted) {
  for (const char* a : accepted) {
    if (value == a) return true;
  }
  return false;
}

// A value the sidecar did not have becomes a JSON null in "before", which the listing shows as a
// dash.
Json Change(const std::string& id, const std::optional<std::string>& before, const std::string& after) {
  Json change = Json::object();
  change["id"] = id;
  change["before"] = before ? Json(*before) : Json(nullptr);
  change["after"] = after;
  return change;
}

// Applies one answer item to the new sidecar and gives its change item when
// the value differs from the base.
std::optional<Json> ApplyItem(const std::string& item, const std::string& value, const CrsSidecar& base,
                              CrsSidecar& next) {
  // Stays empty when the base lacks the value, so a valid answer then counts as a change.
  std::optional<std::string> before;
  std::string after = value;
  if (item == "crs") {
    const geodata::CoordRef ref = CrsArg::Parse(value);
    // An answer has to name a definite zone; auto would leave the sidecar without one.
    if (ref.Zone.IsAuto()) throw RowRefusal("回答の座標系に auto は使えません");
    if (const auto resolved = base.ResolvedCoordRef()) before = CrsArg::Id(*resolved);
    // Both sides are compared as the text CrsArg::Id gives, so an answer spelled differently from
    // that text is no change if it names the same reference. The change item shows this text and
    // not the user's spelling.
    after = CrsArg::Id(ref);
    next.Crs = CrsSidecar::CrsFields(ref, std::nullopt).first;
    next.Note = CrsSidecar::WithVariantNote(next.Note, ref.Datum);
  } else if (item == "axis.order") {
    if (!OneOf(value, {"north,east", "east,north", "lat,lon", "lon,lat"}))
      throw RowRefusal("axis.order は north,east・east,north・lat,lon・lon,lat のどれかです");
    if (base.Axis) before = base.Axis->Order;
    // A section is created only when missing, so the members it already holds survive an answer
    // about one of them. The height items below keep to the same rule.
    if (!next.Axis) next.Axis = CrsSidecar::AxisSection{};
    next.Axis->Order = value;
    // The unit follows from the order: "lat,lon" and "lon,lat" give "deg", "north,east" and
    // "east,north" give "m". It is set along with the order and gets no change item of its own.
    next.Axis->Unit = value.starts_with("lat") || value.starts_with("lon") ? "deg" : "m";
  } else if (item == "height.datum") {
    if (!OneOf(value, {"ellipsoidal", "TP", "none"}))
      throw RowRefusal("height.datum は ellipsoidal・TP・none のどれかです");
    if (base.Height) before = base.Height->Datum;
    if (!next.Height) next.Height = CrsSidecar::HeightSection{};
    next.Height->Datum = value;
  } else if (item == "height.geoid") {
    if (!OneOf(value, {"2011", "2024"})) throw RowRefusal("height.geoid は 2011 か 2024 です");
    if (base.Height) before = base.Height->Geoid;
    if (!next.Height) next.Height = CrsSidecar::HeightSection{};
    next.Height->Geoid = value;
  } else if (item == "encoding") {
    // A throwaway sidecar lets StringEncoding decide which names are known, so no second list of
    // encodings is needed here and next stays untouched if the name is refused.
    CrsSidecar probe;
    probe.Encoding = value;
    if (!probe.StringEncoding()) throw RowRefusal("知らない文字コードです: " + value + "（Shift_JIS・UTF-8）");
    before = base.Encoding;
    next.Encoding = value;
  } else {
    // An unknown key refuses the whole row, so a misspelt item cannot be dropped unnoticed while
    // the others are written.
    throw RowRefusal("知らない回答の項目です: " + item + "（crs・axis.order・height.datum・height.geoid・encoding）");
  }
  // Equal values give no change item, although next has been assigned by now. If every item of the
  // answer ends here, the caller writes nothing.
  if (before == std::optional<std::string>(after)) return std::nullopt;
  return Change(item, before, after);
}

// Replaces the sidecar at target, keeping its old bytes under the first free
// backup name in the same commit; the name must be free when the commit
// places it, so an older backup is never replaced. Returns the backup's
// name, or none when the sidecar itself changed meanwhile.
std::optional<std::string> ReplaceKeepingBackup(const std::string& target, const support::Bytes& bytes,
                                                const std::string& oldBytes, std::vector<std::string>& log) {
  struct stat st {};
  std::optional<mode_t> mode;
  // The permission bits of the old sidecar are handed to the commit for the new one. If stat
  // fails, mode stays empty and no bits are asked for.
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  for (int number = 1; number <= kMaxBackupNumber; ++number) {
    // The first name has no number: for "a.csv.acrs" the tries are "a.csv.acrs.bak",
    // "a.csv.acrs.bak2", "a.csv.acrs.bak3" and so on.
    const std::string name = target + ".bak" + (number == 1 ? std::string() : std::to_string(number));
    TovcSandbox::Check(name, "控え");
    // Just a quick way past names in use. The commit below has the final word, since a name can be
    // taken between this test and the commit.
    if (NameTaken(name)) continue;
    const auto taken =
        AcrsFiles::CommitSidecar(target, bytes, true, AcrsFiles::Backup{name, support::ToBytes(oldBytes)}, mode, log);
    // CommitSidecar gives nothing on success and otherwise the name that stood in the way. If that
    // is the backup name, the loop tries the next number; any other name means the sidecar is no
    // longer what was read.
    if (!taken) return name;
    if (*taken != name) return std::nullopt;
  }
  throw support::IOException("控えの名前が空いていません: " + target + ".bak");
}

// Takes the text of the error code alone, because LoadJson's prefix already names the path.
std::string MessageOf(const std::system_error& e) { return e.code().message(); }

}  // namespace

// Changes are removed because a skipped row wrote nothing, even if they had been worked out before
// the refusal. Members such as acrsPath stay, so the listing can still name the sidecar.
Json Skip(Json row, std::string_view reason) {
  row.erase("changes");
  row["status"] = "skipped";
  row["error"] = reason;
  return row;
}

Json LoadJson(const std::string& path, std::string_view label) {
  const std::string prefix = std::string(label) + " を読めません: " + path + "（";
  std::string bytes;
  try {
    bytes = ReadJsonFile(path);
  } catch (const std::system_error& e) {
    throw UsageException(prefix + MessageOf(e) + "）");
  } catch (const std::runtime_error& e) {
    throw UsageException(prefix + e.what() + "）");
  }
  // A view into bytes, which therefore has to outlive the parse.
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Json value;
  try {
    // The parser reports the outermost object or array at depth 0, so kMaxDepth levels pass and
    // the next one is refused. The callback throws because returning false would quietly drop the
    // nested value and go on parsing.
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
      if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
          depth >= geodata::CrsSidecarIO::kMaxDepth) {
        throw DepthError("入れ子が " + std::to_string(geodata::CrsSidecarIO::kMaxDepth) + " 段を超えています");
      }
      return true;
    };
    value = Json::parse(text.begin(), text.end(), limitDepth, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const DepthError& e) {
    throw UsageException(prefix + e.what() + "）");
  } catch (const Json::exception& e) {
    throw UsageException(prefix + e.what() + "）");
  }
  // Callers look up members directly in the result, so an array or a bare value is refused here.
  if (!value.is_object()) throw UsageException(std::string(label) + " が JSON のオブジェクトではありません: " + path);
  return value;
}

namespace {

// Works in a fixed order: finish an interrupted commit, compare both fingerprints, build the new
// sidecar in memory, then write. Each refusal comes before this row's own commit, so an answer is
// taken in full or not at all.
Json ApplyOneLogging(const std::string& path, const Json& auditRow, const Json& answer, bool dryRun,
                     std::vector<std::string>& log) {
  Json row = Json::object();
  // Set outside the try block, so the handlers below can turn the same row into a skipped one that
  // still names its file.
  row["file"] = path;
  try {
    TovcSandbox::Check(path, "入力");
    if (!IsExistingNonFolder(path)) return Skip(std::move(row), "ファイルがありません");
    // A commit into the folder that died half-way is finished before the
    // fingerprints are compared, so they see the folder as it was left
    // whole.
    if (!dryRun) {
      // A dry run leaves this out because recovery may change the folder. Its messages go into
      // log, which ApplyOne puts on the row.
      session::RecoverFolder(support::FilePath::Parent(path), ConvertCommand::WarningsInto(log),
                             support::CurrentFileSystem());
    }
    if (const auto recorded = TextMember(auditRow, "fileSha256"); recorded && *recorded != Sha256(path)) {
      return Skip(std::move(row), kFileChanged);
    }

    // The sidecar as it is now; its bytes are read once, so the fingerprint,
    // the base of the answer and the backup are all of the same bytes.
    const auto loaded = CrsSidecarIO::Load(path);
    std::optional<std::string> foundPath;
    std::optional<std::string> foundBytes;
    std::optional<CrsSidecar> found;
    // Load is used to find the sidecar. Its contents are then decoded again from the bytes read
    // here, so that hash, base and backup cannot come from two different reads.
    if (loaded.Found && loaded.Path) {
      foundPath = *loaded.Path;
      auto bytes = support::SmallFile::TryReadBytes(*foundPath, support::SmallFile::kDefaultCap);
      if (!bytes) throw support::IOException(std::string(support::SmallFile::kCannotRead) + *foundPath);
      found = CrsSidecarIO::Decode(support::AsBytes(*bytes));
      foundBytes = std::move(*bytes);
    }
    const std::optional<std::string> nowHash =
        foundBytes ? std::optional<std::string>(Sha256OfBytes(*foundBytes)) : std::nullopt;
    // Two optionals are compared: no sidecar then and none now is a match, while one that appeared
    // or vanished since the audit differs just as a changed hash does.
    if (TextMember(auditRow, "acrsSha256") != nowHash) return Skip(std::move(row), kSidecarChanged);

    // The sidecar found may have another ending, such as ".crs.json". It then serves as the base
    // of the answer but is left alone, and the result goes to the data file's name plus ".acrs".
    const bool targetIsFound = foundPath && AcrsFiles::EndsWithAsciiIgnoreCase(*foundPath, ".acrs");
    const std::string target = targetIsFound ? *foundPath : path + ".acrs";
    TovcSandbox::Check(target, "補足ファイル");
    row["acrsPath"] = target;

    const std::string fileName(support::FilePath::FileName(path));
    CrsSidecar base;
    if (found) {
      base = *found;
    } else {
      base.File = fileName;
    }
    // next collects the answers while base keeps the old values, so each "before" is what the
    // sidecar held, whatever the order of the items.
    CrsSidecar next = base;
    // A missing file name is filled in on the way. It is no change item, so by itself it does not
    // cause a write.
    if (!next.File || next.File->empty()) next.File = fileName;

    Json changes = Json::array();
    for (auto it = answer.begin(); it != answer.end(); ++it) {
      const std::string& item = it.key();
      // This member says which data file the entry is for; it is no value for the sidecar.
      if (item == "file") continue;
      // A null is refused here as well, so an answer cannot be used to clear a value.
      if (!it->is_string()) throw RowRefusal("回答 " + item + " は文字列です");
      if (auto change = ApplyItem(item, it->get<std::string>(), base, next)) changes.push_back(std::move(*change));
    }
    row["changes"] = changes;

    std::string status;
    if (changes.empty()) {
      // Nothing is written and no backup is made, so applying the same answers again does not pile
      // up backups.
      status = "unchanged";
    } else if (dryRun) {
      status = "planned";
    } else {
      const support::Bytes bytes = CrsSidecarIO::Encode(next);
      if (NameTaken(target)) {
        // Only the sidecar read above may be replaced; anything else at the
        // target appeared after the audit.
        if (!targetIsFound) return Skip(std::move(row), kSidecarChanged);
        // foundBytes is set here, since targetIsFound requires a found path and both are filled
        // together.
        const auto backup = ReplaceKeepingBackup(target, bytes, *foundBytes, log);
        if (!backup) return Skip(std::move(row), kSidecarChanged);
        row["backup"] = *backup;
      } else if (AcrsFiles::CommitSidecar(target, bytes, false, std::nullopt, std::nullopt, log)) {
        return Skip(std::move(row), kSidecarChanged);
      }
      status = "written";
    }
    row["status"] = status;
    return row;
  } catch (const RowRefusal& e) {
    return Skip(std::move(row), e.what());
  } catch (const UsageException& e) {
    return Skip(std::move(row), e.what());
  } catch (const geodata::GeoFileException& e) {
    return Skip(std::move(row), e.what());
  } catch (const support::IOException& e) {
    return Skip(std::move(row), e.what());
  } catch (const std::system_error& e) {
    return Skip(std::move(row), e.what());
  }
}

}  // namespace

Json ApplyOne(const std::string& path, const Json& auditRow, const Json& answer, bool dryRun) {
  // Kept outside the row, because a skipped row is returned from many places and the warnings must
  // reach it from each of them.
  std::vector<std::string> log;
  Json row = ApplyOneLogging(path, auditRow, answer, dryRun, log);
  // What a recovery of the folder did, said with the row it came with.
  if (!log.empty()) row["warnings"] = log;
  return row;
}

// Both input files are loaded and checked in full before the first row is applied, so a mistake in
// either is reported while no sidecar has been touched. After that, each row succeeds or is
// skipped on its own.
int Apply(const TovcArgs& args, const std::vector<std::string>& positionals) {
  args.Allow("acrs apply", {"--answers", "--dry-run"});
  if (positionals.size() != 1) {
    throw UsageException("tovc acrs apply <audit の結果.json> --answers <answers.json> [--dry-run]");
  }
  const auto answersPath = args.Option("--answers");
  if (!answersPath) throw UsageException("--answers <answers.json> がありません");
  const std::string& auditPath = positionals[0];
  TovcSandbox::Check(auditPath, "audit の結果");
  TovcSandbox::Check(*answersPath, "回答");

  const Json audit = LoadJson(auditPath, "audit の結果");
  const auto auditFiles = audit.find("files");
  if (auditFiles == audit.end() || !auditFiles->is_array()) {
    throw UsageException(
        "audit の結果に files がありません（tovc acrs audit … --report <file.json> で作ったファイルを渡してください）");
  }

  const Json answers = LoadJson(*answersPath, "回答");
  std::map<std::string, Json> entries;
  if (const auto list = answers.find("files"); list != answers.end() && list->is_array()) {
    for (const Json& entry : *list) {
      if (!entry.is_object()) continue;
      const auto file = TextMember(entry, "file");
      if (!file) continue;
      // If two entries lead to the same real path, the later one replaces the earlier whole; their
      // items are not merged.
      entries.insert_or_assign(KeyOf(*file), entry);
    }
  }
  std::optional<Json> fallback;
  if (const auto it = answers.find("default"); it != answers.end() && it->is_object()) fallback = *it;
  // A "files" list without usable entries counts as no answer, so the user gets a message instead
  // of an empty success.
  if (entries.empty() && !fallback) {
    throw UsageException(
        "回答がありません（{ \"default\": {…}, \"files\": [ { \"file\": …, \"crs\": … } ] }）");
  }
  CheckRowTypes(*auditFiles);

  const bool dryRun = args.HasFlag("--dry-run");
  std::vector<Json> rows;
  for (const Json& auditRow : *auditFiles) {
    if (!auditRow.is_object()) continue;
    const auto file = TextMember(auditRow, "file");
    if (!file) continue;
    const std::string full = FullPath(*file);
    // The key is for the lookup alone. ApplyOne gets the full path as the audit gave it, so the
    // sidecar is sought beside that name and not beside a link's target.
    const std::string key = TovcSandbox::RealPath(full).value_or(full);
    const Json* answer = nullptr;
    if (const auto it = entries.find(key); it != entries.end()) {
      answer = &it->second;
    } else if (fallback && S(auditRow) == "missing_parameters") {
      answer = &*fallback;
    }
    // A row without an answer is left out of the result altogether and counts neither as done nor
    // as skipped.
    if (answer == nullptr) continue;
    rows.push_back(ApplyOne(full, auditRow, *answer, dryRun));
  }

  std::size_t done = 0;
  for (const Json& row : rows) {
    const std::string status = S(row);
    if (status == "written" || status == "planned") ++done;
  }
  // With three answered rows, three done give 0, two give 5 and none gives 1. An "unchanged" row
  // is not done, so two written and one unchanged also give 5. No answered rows at all give 0.
  const int exit = rows.empty() || done == rows.size() ? 0 : (done == 0 ? 1 : 5);

  if (args.Json()) {
    Json result = JsonOut::Envelope("acrs", exit);
    result["operation"] = "apply";
    if (dryRun) result["dryRun"] = true;
    Json summary = Json::object();
    summary["files"] = rows.size();
    summary[dryRun ? "planned" : "written"] = done;
    // The remainder, so "unchanged" rows are counted here together with the refused ones.
    summary["skipped"] = rows.size() - done;
    result["summary"] = std::move(summary);
    result["files"] = Json::array();
    for (const Json& row : rows) result["files"].push_back(row);
    JsonOut::Print(result);
    return exit;
  }

  std::string text;
  for (const Json& row : rows) {
    const std::string status = S(row);
    const bool isDone = status == "written" || status == "planned";
    text += isDone ? "✓" : "✕";
    text += " ";
    // A row refused before its target was worked out has no acrsPath and is shown by its data
    // file.
    text += TextMember(row, "acrsPath").value_or(TextMember(row, "file").value_or(""));
    text += " ";
    if (status == "planned") {
      text += "（書く予定）";
    } else if (status != "written") {
      text += TextMember(row, "error").value_or("");
    }
    text += "\n";
    // Skip removes this member, so old and new values are listed just for rows that were not
    // refused.
    if (const auto changes = row.find("changes"); changes != row.end() && changes->is_array()) {
      for (const Json& change : *changes) {
        const auto before = TextMember(change, "before");
        text += "    " + TextMember(change, "id").value_or("") + ": " + before.value_or("—") + " → " +
                TextMember(change, "after").value_or("") + "\n";
      }
    }
    if (const auto backup = TextMember(row, "backup")) text += "    控え: " + *backup + "\n";
    if (const auto warnings = row.find("warnings"); warnings != row.end() && warnings->is_array()) {
      for (const Json& warning : *warnings) text += "    ⚠️ " + warning.get<std::string>() + "\n";
    }
  }
  text += dryRun ? "判定のみ（書いていません）: 書く予定" : "書いた";
  text += " " + std::to_string(done) + "・飛ばした " + std::to_string(rows.size() - done) + "\n";
  TovcConsole::Out() << text;
  return exit;
}

}  // namespace tovc::AcrsAudit
