#pragma once
// What the commands that read data files share, the file commands (convert,
// check, acrs audit) and the calculation commands (diff, geometry, point
// batches) alike: input patterns expanded into files, the sidecar an option
// names, and one input loaded, judged and converted exactly as convert and
// check do it, with its result in the commands' JSON form.

#include <cstdint>
#include <exception>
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
#include "tovc/JsonOut.h"

namespace session {
class FileConversionSession;
}

namespace tovc::ConvertCommand {

// One input of a run and the file name (no folder) of its main output; no
// name for check.
struct Plan {
  std::string Input;
  std::optional<std::string> OutputName;
  bool operator==(const Plan&) const = default;
};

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

// Whether two paths name the same file: full paths resolved to their real
// paths (the full path itself where that fails), compared exactly.
bool SamePath(std::string_view a, std::string_view b);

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

Json FileJson(const FileResult& result, bool dryRun);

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

// The reason of a failed read or write as it stands in a message: the
// system's text of its error number, else the file layer's text.
std::string ReasonOf(const std::exception& error);

}  // namespace tovc::ConvertCommand
