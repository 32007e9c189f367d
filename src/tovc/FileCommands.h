#pragma once
// Entries of the file and reference commands: convert and check, list, acrs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/Bytes.h"
#include "geodata/CoordRef.h"
#include "geodata/GeoFileFormat.h"
#include "session/FileSystem.h"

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

// Writes the bytes to a hidden temporary beside the path, flushes it to the
// disk and moves it over the path, so the path holds either its old or its
// whole new content, never a part. A replaced regular file keeps its
// permission bits. On failure the temporary is removed (errors of that
// removal ignored) and the error raised (std::system_error).
void ReplaceFile(const std::string& path, geodata::BytesView bytes,
                 session::FileSystem& fileSystem = session::RealFileSystem());
}  // namespace ConvertCommand

namespace ListCommand {
// "tovc list formats" and "tovc list crs [--format <形式>]"; exit code 0.
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);

// Every reference offered: for each datum in value order geographic,
// jp:auto, jp:1 to jp:19, utm:auto, utm:51 to utm:56 (the Tokyo datum without
// its UTM zones); 273 in all.
std::vector<geodata::CoordRef> AllRefs();

// Whether a file of the format can be written in the reference: the
// WGS84-fixed formats only in WGS84 latitude and longitude, SIMA only in
// plane rectangular and UTM zones, every other format in every reference.
bool CanWrite(geodata::GeoFileFormat format, const geodata::CoordRef& ref);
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
