/*
 * Runs the acrs subcommands. Run passes audit and apply on to AcrsAudit with the remaining
 * arguments and handles show and set here, for one file. Show decodes a sidecar and prints it as
 * text or JSON; Set goes the other way, from options through a draft to an encoded sidecar written
 * beside the data file. Wrong arguments raise UsageException, while a missing sidecar in Show, or
 * one already present in Set, ends in JsonOut::Fail with code 1.
 */
#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "geodata/AdditionalInfoDraft.h"
#include "geodata/CrsSidecar.h"
#include "geodata/CrsSidecarIO.h"
#include "session/CommitFiles.h"
#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/IOException.h"
#include "support/SmallFile.h"
#include "tovc/CrsArg.h"
#include "tovc/FullPath.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/files/AcrsAudit.h"
#include "tovc/files/AcrsFiles.h"
#include "tovc/files/FileCommands.h"

namespace tovc {
namespace {

using geodata::CrsSidecar;
using geodata::CrsSidecarIO;

constexpr const char* kDash = "—";

// Goes by the family name the audit uses, so set and audit agree on which datums belong to it.
bool IsJgd2024Family(geodata::Datum datum) { return AcrsAudit::Family(datum) == "jgd2024"; }

// Something other than a folder is there (links followed).
bool IsExistingNonFolder(const std::string& path) {
  // A failed stat counts as nothing there, so a link whose target is gone gives false.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The match is exact, case included: --height takes TP but not tp.
bool OneOf(const std::string& value, std::initializer_list<const char*> accepted) {
  for (const char* a : accepted) {
    if (value == a) return true;
  }
  return false;
}

}  // namespace

int AcrsCommand::Run(const TovcArgs& args, const std::vector<std::string>& positionals) {
  // Audit and apply are picked out before the count test, because they judge their own number of
  // arguments.
  if (!positionals.empty() && positionals[0] == "audit") {
    return AcrsAudit::Audit(args, std::vector<std::string>(positionals.begin() + 1, positionals.end()));
  }
  if (!positionals.empty() && positionals[0] == "apply") {
    return AcrsAudit::Apply(args, std::vector<std::string>(positionals.begin() + 1, positionals.end()));
  }
  // From here on exactly one file must follow the subcommand. A bare "acrs show" ends here with
  // the usage text, while an unknown word with one file gets as far as the last throw, which names
  // it.
  if (positionals.size() != 2) {
    throw UsageException(
        "tovc acrs show <ファイル> か tovc acrs set <ファイル> --crs <座標系> [--axis …] [--height …] [--geoid …] "
        "[--encoding …]（ほかに acrs audit・acrs apply）");
  }
  if (positionals[0] == "show") return Show(args, positionals[1]);
  if (positionals[0] == "set") return Set(args, positionals[1]);
  throw UsageException("知らないサブコマンドです: acrs " + positionals[0] + "（show か set）");
}

// The argument may be the sidecar itself or the data file it belongs to; both ways fill sidecar
// and sidecarPath together.
int AcrsCommand::Show(const TovcArgs& args, const std::string& file) {
  args.Allow("acrs show", {});
  TovcSandbox::Check(file, "補足ファイル");
  const std::string full = FullPath(file);

  std::optional<CrsSidecar> sidecar;
  std::string sidecarPath;
  // Only an existing .acrs that is not a folder is read directly. A folder or a missing file with
  // that ending goes to the look-up below, as a data file's name would.
  if (file.size() >= 5 && AcrsFiles::EndsWithAsciiIgnoreCase(file, ".acrs") && IsExistingNonFolder(full)) {
    const auto bytes = support::SmallFile::TryReadBytes(full, support::SmallFile::kDefaultCap);
    // A sidecar that is there but gives no bytes is raised as a read failure, so it is not
    // reported as absent.
    if (!bytes) throw support::IOException(std::string(support::SmallFile::kCannotRead) + full);
    sidecar = CrsSidecarIO::Decode(support::AsBytes(*bytes));
    sidecarPath = full;
  } else {
    auto loaded = CrsSidecarIO::Load(full);
    // Unless all three are present, sidecar stays empty and the call ends in the failure below.
    if (loaded.Found && loaded.Sidecar && loaded.Path) {
      sidecar = std::move(loaded.Sidecar);
      sidecarPath = *loaded.Path;
    }
  }
  if (!sidecar) return JsonOut::Fail(args, "acrs", 1, "補足ファイル .acrs がありません: " + file);

  // A sidecar need not resolve to a reference: the JSON then has no crs member and the text shows
  // the dash.
  const auto resolved = sidecar->ResolvedCoordRef();
  if (args.Json()) {
    // The JSON is made from the decoded sidecar, not from the file's own bytes, so it shows what
    // the decoder kept.
    const support::Bytes encoded = CrsSidecarIO::Encode(*sidecar);
    Json result = JsonOut::Envelope("acrs", 0);
    result["path"] = sidecarPath;
    // The members in the order the sidecar file has them.
    result["acrs"] = Json::parse(encoded.begin(), encoded.end());
    if (resolved) result["crs"] = CrsArg::Id(*resolved);
    JsonOut::Print(result);
    return 0;
  }

  std::string text = "補足ファイル: " + sidecarPath + "\n";
  text += "  座標系: ";
  text += resolved ? CrsArg::Id(*resolved) + "（" + resolved->DisplayName() + "）" : kDash;
  text += "\n  軸: ";
  if (sidecar->Axis) {
    // A section with only one of its values still prints the slash, as in "north,east / ".
    text += sidecar->Axis->Order.value_or("") + " / " + sidecar->Axis->Unit.value_or("");
  } else {
    text += kDash;
  }
  text += "\n  高さ: ";
  if (sidecar->Height) {
    text += sidecar->Height->Datum.value_or("");
    if (sidecar->Height->Geoid) text += "（ジオイド " + *sidecar->Height->Geoid + "）";
  } else {
    text += kDash;
  }
  text += "\n  文字コード: ";
  text += sidecar->Encoding ? *sidecar->Encoding : std::string(kDash);
  text += "\n";
  if (sidecar->Note && !sidecar->Note->empty()) text += "  備考: " + *sidecar->Note + "\n";
  TovcConsole::Out() << text;
  return 0;
}

// Options and the data file are checked first, then the sidecar is built and encoded, and only
// then is the folder touched, so a wrong option leaves the disk as it was.
int AcrsCommand::Set(const TovcArgs& args, const std::string& file) {
  args.Allow("acrs set", {"--crs", "--axis", "--height", "--geoid", "--encoding", "--overwrite"});
  const auto crsText = args.Option("--crs");
  if (!crsText) {
    throw UsageException(
        "--crs がありません（例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・"
        "epsg:6677）");
  }
  const geodata::CoordRef ref = CrsArg::Parse(*crsText);
  // An auto zone parses but is refused here, since the sidecar has to name the zone itself.
  if (ref.Zone.IsAuto()) throw UsageException("補足ファイルの座標系に auto は使えません（系番号を指定してください）");

  const std::string full = FullPath(file);
  TovcSandbox::Check(full, "補足ファイルを書く元のファイル");
  // The data file has to exist already; set describes a file and does not prepare for one to come.
  if (!IsExistingNonFolder(full)) throw UsageException("ファイルがありません: " + file);

  // The reference goes into the draft first, and the options are laid over it; one that is not
  // given leaves its field as ApplyToDraft left it.
  geodata::AdditionalInfoDraft draft;
  CrsArg::ApplyToDraft(ref, draft);
  if (const auto axis = args.Option("--axis")) {
    if (!OneOf(*axis, {"north,east", "east,north", "lat,lon", "lon,lat"}))
      throw UsageException("--axis は north,east・east,north・lat,lon・lon,lat のどれかです");
    draft.AxisOrder = *axis;
  }
  if (const auto height = args.Option("--height")) {
    if (!OneOf(*height, {"ellipsoidal", "TP", "none"}))
      throw UsageException("--height は ellipsoidal・TP・none のどれかです");
    draft.HeightDatum = *height;
  }
  if (const auto geoid = args.Option("--geoid")) {
    if (!OneOf(*geoid, {"2011", "2024"})) throw UsageException("--geoid は 2011 か 2024 です");
    draft.Geoid = *geoid;
  }
  if (const auto encoding = args.Option("--encoding")) draft.Encoding = *encoding;

  CrsSidecar sidecar = draft.MakeSidecar();
  // Only the name is stored: /data/a.csv gives a.csv, so the pair can be moved to another folder
  // together.
  sidecar.File = std::string(support::FilePath::FileName(full));
  if (sidecar.Crs) {
    // The zone stays in the section for every datum; the JGD2024 family has
    // no EPSG code of its planes, so no zone goes into the code's look-up.
    const std::optional<std::int32_t> zone =
        IsJgd2024Family(ref.Datum) ? std::nullopt : sidecar.Crs->Zone;
    // With zone 9 in the section, a JGD2011 reference looks its code up with 9; a JGD2024 one
    // looks it up with none and still keeps 9 in the section.
    sidecar.Crs->Epsg = CrsSidecar::Epsg(ref.Datum, sidecar.Crs->System.value_or(""), zone);
  }
  sidecar.Note = CrsSidecar::WithVariantNote(sidecar.Note, ref.Datum);

  const std::string sidecarPath = full + ".acrs";
  const bool overwrite = args.HasFlag("--overwrite");
  // Shared by the early test and the failed creation below, so both give the same message and
  // code.
  const auto exists = [&] {
    return JsonOut::Fail(args, "acrs", 1, "補足ファイルが既にあります: " + sidecarPath + "（書き換えるときは --overwrite）");
  };
  // An early way out only. Recovery below may itself finish a write under this name, or another
  // process may take it, so CreateNew has the last word.
  if (!overwrite && NameTaken(sidecarPath)) return exists();
  TovcSandbox::Check(sidecarPath, "補足ファイル");
  // Encoded before recovery, so a sidecar that cannot be encoded fails before anything in the
  // folder changes.
  const support::Bytes bytes = CrsSidecarIO::Encode(sidecar);
  // One file replaced in one rename (a device written directly, as for every
  // file a user names); a commit into the folder that died half-way is
  // finished first.
  std::vector<std::string> log;
  // Warnings are collected rather than printed at once, so that with JSON output they become a
  // member of the one result.
  session::RecoverFolder(support::FilePath::Parent(sidecarPath), ConvertCommand::WarningsInto(log),
                         support::CurrentFileSystem());
  if (overwrite) {
    support::FileWriter::Replace(sidecarPath, bytes);
  } else if (!support::FileWriter::CreateNew(sidecarPath, bytes)) {
    // It appeared after the test above; it is not ours to replace.
    return exists();
  }

  if (args.Json()) {
    Json result = JsonOut::Envelope("acrs", 0);
    result["path"] = sidecarPath;
    result["crs"] = CrsArg::Id(ref);
    if (!log.empty()) result["warnings"] = log;
    JsonOut::Print(result);
  } else {
    TovcConsole::Out() << "書きました: " << sidecarPath << "（" << ref.DisplayName() << "）\n";
    for (const std::string& line : log) TovcConsole::Out() << "    ⚠️ " << line << "\n";
  }
  return 0;
}

}  // namespace tovc
