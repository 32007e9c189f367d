#pragma once
// Entries of the file and reference commands: convert and check, list, acrs.
// What they share with the calculation commands (one input judged and
// converted, input patterns, sidecars named by an option) is in FileInputs.h.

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
#include "tovc/FileInputs.h"
#include "tovc/JsonOut.h"

namespace session {
class FileConversionSession;
}

namespace tovc {

class TovcArgs;

namespace ConvertCommand {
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

// The deepest folder holding all the inputs' folders, letter case ignored;
// "." for no inputs.
std::string CommonDirectory(const std::vector<std::string>& inputs);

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
void PrintHuman(const std::vector<FileResult>& results, const Counts& counts, bool dryRun);

// Writes the record of a run: the JSON document for a ".json" path (any
// case), else CSV with a byte-order mark. A failure is reported on standard
// error only.
void WriteLog(const std::string& logPath, const Json& document, const std::vector<FileResult>& results);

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
