#pragma once
// Entries of the file and reference commands: convert and check, list, acrs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Pos2JgdChooser.h"
#include "geodata/ConversionResult.h"
#include "geodata/CoordRef.h"
#include "geodata/CrsSidecar.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFileFormat.h"
#include "support/Bytes.h"
#include "tovc/JsonOut.h"

namespace session {
class FileConversionSession;
}

namespace tovc {

class TovcArgs;

namespace ConvertCommand {
// One input of a run and the file name (no folder) of its main output; no
// name for check.
struct Plan {
  std::string Input;
  std::optional<std::string> OutputName;
  bool operator==(const Plan&) const = default;
};

// The plans of a run, or the text saying why output names cannot be kept
// apart (then Plans is empty).
struct OutputPlans {
  std::vector<Plan> Plans;
  std::optional<std::string> Error;
};

// shortForm: "tovc <pattern>… <format> <folder>"; check: the check command.
int Run(const TovcArgs& args, const std::vector<std::string>& positionals, bool shortForm, bool check);

// The first format, in registry order, whose stored name equals the name
// ignoring case. With no match: none when tryOnly, otherwise a UsageException
// that lists the writable formats.
std::optional<geodata::GeoFileFormat> ParseFormat(std::string_view name, bool tryOnly);

// Whether the file name is one of the files that travel beside a data file
// (".acrs" sidecars and their numbered ".acrs.bak" backups, ".crs.json",
// "_ccq.csv" reports), letter case ignored. Wildcard patterns drop them.
bool IsCompanionFile(std::string_view path);

// The input files of the patterns in the order given, each file once (the
// same file by device and inode, so two spellings of one file count once
// while "A.csv" and "a.csv" stay two files). A pattern without matches is
// reported ("--json": the error envelope on TovcConsole::Out, else "tovc: "
// on standard error) and gives none; later patterns are not expanded.
// Sandbox refusals raise UsageException.
std::optional<std::vector<std::string>> ExpandInputs(const std::vector<std::string>& patterns, bool json,
                                                     std::string_view commandName);

// The output name of every input (full paths, in run order), decided before
// anything is written: the stem and the format's extension; inputs that
// would share a name get their source extension, then their folder tag, then
// a serial number; a run whose outputs, CCQ reports or sidecars still clash
// gets an error text instead. No format (check): plans without names.
OutputPlans PlanOutputNames(const std::vector<std::string>& inputs, std::optional<geodata::GeoFileFormat> format,
                            const std::optional<std::string>& outputFolder, bool writeSidecars);

// What the log file would overwrite: " --in-acrs ", " --out-acrs ", "入力",
// "入力の補足ファイル" or "出力"; none when it clashes with nothing.
std::optional<std::string> LogOverlap(std::string_view logPath, const std::vector<Plan>& plans,
                                      std::optional<geodata::GeoFileFormat> format,
                                      const std::optional<std::string>& outputFolder, bool writeSidecars,
                                      const std::optional<std::string>& inAcrs,
                                      const std::optional<std::string>& outAcrs);

// Whether two paths name the same file: full paths resolved to their real
// paths (the full path itself where that fails), compared exactly.
bool SamePath(std::string_view a, std::string_view b);

// The deepest folder holding all the inputs' folders, letter case ignored;
// "." for no inputs.
std::string CommonDirectory(const std::vector<std::string>& inputs);

// Reads and decodes the sidecar named by an option ("--in-acrs",
// "--out-acrs"). A file that cannot be read is a UsageException naming the
// option and the reason; content that is no sidecar raises the decoder's
// GeoFileException unchanged.
geodata::CrsSidecar ReadAcrs(const std::string& path, std::string_view optionName);

// The settings of one run, fixed before the first file starts and only read
// while the workers run.
struct RunSettings {
  std::string CommandName = "convert";
  std::optional<geodata::GeoFileFormat> Format;  // none: check
  std::optional<std::string> OutputFolder;       // none: beside each input
  std::vector<geodata::CoordRef> OutputRefs;     // the first is the one written
  std::optional<geodata::CoordRef> InputRef;     // "--from"
  std::optional<geodata::CrsSidecar> CommonSidecar;  // "--in-acrs"
  std::string Pos2Jgd;                           // empty: chosen per file
  bool DryRun = false;
  bool Check = false;
  bool Overwrite = false;
  bool WriteSidecars = true;
  std::optional<std::string> MergePath;
  geodata::OutputEncodingChoice OutputEncoding = geodata::OutputEncodingChoice::SameAsInput;
  int Jobs = 1;
};

// A missing sidecar item: its id ("crs.datum") and label.
using MissingItem = std::pair<std::string, std::string>;

// What became of one input. Optional members are printed only when set.
struct FileResult {
  std::string Input;
  std::string Status = "failed";  // "ok", "missing_parameters", "failed", "skipped_exists"
  std::optional<std::string> Format;
  std::optional<std::string> Output;
  std::optional<std::string> MergedInto;
  std::optional<std::string> CcqOutput;
  std::optional<std::string> AcrsOutput;
  // "隣", "共通", "隣＋共通" or "なし"; a neighbouring sidecar that could not
  // be read is named with "（読めません）".
  std::optional<std::string> Acrs;
  std::optional<std::string> InputCrs;
  std::optional<std::string> OutputCrs;
  std::optional<std::int64_t> Features;
  std::optional<std::int64_t> Vertices;
  // After a conversion: vertices without an output position, and heights
  // that could not be given.
  std::optional<std::int64_t> FailedVertices;
  std::optional<std::int64_t> DroppedHeights;
  std::optional<std::string> CcqText;
  std::optional<engine::Pos2JgdChoice> Pos2jgd;
  std::vector<MissingItem> Missing;
  std::optional<std::string> Hint;
  std::vector<std::string> Defaults;
  std::vector<std::string> Warnings;
  std::optional<std::string> Error;
  std::vector<std::string> Log;
  std::optional<geodata::ConversionResultSet> ResultSet;  // kept only for a merge
};

// Receives the loaded session of a file before it is judged.
using SessionCallback = std::function<void(session::FileConversionSession&)>;

// Loads, judges and (unless check or dry run) converts one planned input.
// Problems of the file become its result; errors that say nothing about the
// file alone (no memory, a broken data pack, ...) are raised. Safe to call
// for different files at once.
FileResult ConvertOne(const Plan& plan, const RunSettings& settings, const SessionCallback& callback = {},
                      bool keepResultSet = false);

// Adds the three reference items of a file whose reference is unset.
void AddMissing(FileResult& result);

// {"id", "label", "type", then "values" or "min" and "max", "required"}.
Json MissingJson(std::string_view id, std::string_view label);

// A command line that would supply the missing reference, with a reference
// guessed from the file's raw values ("（値は例）").
std::string MakeHint(const std::string& inputPath, const std::vector<MissingItem>& missing);

// The text in double quotation marks when it contains a blank.
std::string Quote(std::string_view text);

// Judges one file exactly as check does and gives its JSON object (dry-run
// form). The callback sees the loaded session.
Json CheckFile(const std::string& path, const SessionCallback& callback = {},
               const std::optional<geodata::CoordRef>& inputRef = std::nullopt,
               const std::optional<geodata::CrsSidecar>& sidecar = std::nullopt);

// Runs ConvertOne for every plan on at most settings.Jobs threads; results in
// plan order. After an error ConvertOne does not handle, no further file
// starts and the errors leave together as one support::AggregateError.
std::vector<FileResult> ConvertAll(const std::vector<Plan>& plans, const RunSettings& settings);

// Puts the converted files into the one merge file (unless a dry run) and
// gives the "merged" object; the files that took part get MergedInto.
Json Merge(std::vector<FileResult>& results, geodata::GeoFileFormat format, const std::string& mergePath,
           bool dryRun, geodata::OutputEncodingChoice encoding = geodata::OutputEncodingChoice::SameAsInput);

// The counts of a run's statuses; skipped files count as failed.
struct Counts {
  int Ok = 0;
  int Missing = 0;
  int Failed = 0;
};
Counts CountResults(const std::vector<FileResult>& results);
// 0, 1, 3 or 5 from the counts.
int ExitCodeOf(const Counts& counts);

Json ToJson(std::string_view commandName, int exitCode, const std::vector<FileResult>& results,
            const Counts& counts, bool dryRun);
Json FileJson(const FileResult& result, bool dryRun);
void PrintHuman(const std::vector<FileResult>& results, const Counts& counts, bool dryRun);

// Writes the record of a run: the JSON document for a ".json" path (any
// case), else CSV with a byte-order mark. A failure is reported on standard
// error only.
void WriteLog(const std::string& logPath, const Json& document, const std::vector<FileResult>& results);

// A CSV field: quoted, with inner quotes doubled, when it holds ",", a
// double quotation mark or a line feed.
std::string Csv(std::string_view text);

// The text of a session log line after its "[HH:mm:ss] " stamp.
std::string_view Unstamped(std::string_view line);

// The text of a warning line of a log ("⚠️ " and the text), as results carry
// it; none for any other line.
std::optional<std::string_view> WarningOf(std::string_view line);

// A log function that keeps the texts of the warning lines in lines.
std::function<void(const std::string& line)> WarningsInto(std::vector<std::string>& lines);

namespace Testing {
// Called with the input's path at the start of every file's conversion, as
// a part of it; an error it raises is treated like any error of that
// conversion. Null (the default) for none. Tests only.
using FileHook = void (*)(const std::string& input);
void SetFileHook(FileHook hook);
}  // namespace Testing
}  // namespace ConvertCommand

namespace ListCommand {
// "tovc list formats" and "tovc list crs [--format <形式>]"; exit code 0.
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);

// Every reference offered: for each datum in value order geographic,
// jp:auto, jp:1 to jp:19, utm:auto, utm:51 to utm:56 (the Tokyo datum without
// its UTM zones); 273 in all.
std::vector<geodata::CoordRef> AllRefs();

}  // namespace ListCommand

// "tovc acrs": the CRS sidecar (".acrs") of a data file shown or written;
// "audit" and "apply" go to AcrsAudit.
namespace AcrsCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);

// The sidecar of a data file, or a sidecar named directly (".acrs"); exit 1
// when there is none.
int Show(const TovcArgs& args, const std::string& file);

// Writes "<file>.acrs" from "--crs", "--axis", "--height", "--geoid" and
// "--encoding"; an existing sidecar is replaced only with "--overwrite"
// (exit 1 otherwise), and never in place.
int Set(const TovcArgs& args, const std::string& file);
}  // namespace AcrsCommand

}  // namespace tovc
