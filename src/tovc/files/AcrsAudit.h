#pragma once
// "acrs audit" and "acrs apply": checking many data files and their CRS
// sidecars at once without changing anything, and repairing the sidecars
// from answers given for an audit's rows.
//
// Audit rows are the check rows of the check command with fingerprints of
// the data file and its sidecar, the reference the data file declares, the
// disagreements between file and sidecar and the sidecar values outside the
// vocabulary. Apply refuses every file whose fingerprints changed since the
// audit, never writes a data file or a ".crs.json" file, and keeps the
// sidecar it replaces under a backup name that is never taken twice.
//
// The suggestions of "--suggest": raw coordinate values read from a data
// file's text, the test whether they are plausible in a reference, and the
// search for candidate references among the sidecars and ".prj" files beside
// the data file. A candidate is offered only when the file's own values are
// plausible in it, so metres are never offered a geographic reference nor
// degrees a projected one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geodata/CoordRef.h"
#include "geodata/CrsSidecar.h"
#include "geodata/Datum.h"
#include "tovc/AuditValues.h"
#include "tovc/JsonOut.h"

namespace tovc {
class TovcArgs;
}

namespace tovc::AcrsAudit {

// --- audit -------------------------------------------------------------

// "tovc acrs audit <pattern>… [--report <file.json|csv>] [--suggest]
// [--offset n] [--limit n]"; the exit code (0 complete, 3 missing only,
// 5 mixed, 1 nothing usable, 2 usage).
int Audit(const TovcArgs& args, const std::vector<std::string>& patterns);

// The audit row of one data file (full path).
Json AuditOne(const std::string& path, bool suggest);

// The row's "status" text; empty when absent or not text.
std::string S(const Json& row);

// The sidecar values outside the vocabulary, as {"id", "value", "reason"}
// items in a fixed order.
Json Validate(const geodata::CrsSidecar& sidecar);

// Same datum family and the same zone (kind and number).
bool SameCrs(const geodata::CoordRef& a, const geodata::CoordRef& b);
bool SameDatum(geodata::Datum a, geodata::Datum b);
// "jgd2024" for JGD2024 and each of its correction variants, else the
// datum's stored text.
std::string Family(geodata::Datum datum);

// The lines of one row, on TovcConsole::Out.
void PrintHuman(const Json& row);

// Writes the report: ".json" (any case) the result's text, otherwise CSV in
// UTF-8 with byte-order mark. The report's name is claimed exclusively, so a
// file that appeared since the command began is never replaced: then an
// IOException. The content lands through a temporary file and a rename.
void WriteReport(const std::string& path, const Json& result, const std::vector<Json>& rows);

// Lowercase hexadecimal SHA-256 of the whole file, read in 1 MiB pieces.
// Raises std::system_error when the file cannot be opened or read.
std::string Sha256(const std::string& path);

// One CSV field: quoted, with inner quotes doubled, when it holds a comma, a
// double quote or a line feed.
std::string Csv(std::string_view text);

// --- apply -------------------------------------------------------------

// "tovc acrs apply <audit.json> --answers <answers.json> [--dry-run]"; the
// exit code (0 all written or planned, 5 some, 1 none, 2 usage).
int Apply(const TovcArgs& args, const std::vector<std::string>& positionals);

// The result row of one data file (full path) with its audit row and answer.
Json ApplyOne(const std::string& path, const Json& auditRow, const Json& answer, bool dryRun);

// The row made "skipped" with the reason as its "error".
Json Skip(Json row, std::string_view reason);

// The JSON object of a file (strict JSON, at most 64 levels deep, 256 MiB at
// most; a UTF-8 byte-order mark is skipped). UsageException otherwise.
Json LoadJson(const std::string& path, std::string_view label);

namespace testing {
// Runs right before the report is written (after the rows were made), so a
// test can place a file at the report's path in that moment.
inline std::function<void(const std::string& reportPath)> BeforeReportWrite;
}  // namespace testing

// --- suggestions -------------------------------------------------------


struct SuggestionResult {
  // {"crs", "source" ("acrs" or "prj"), "from" (full path)} objects.
  Json Suggestions = Json::array();
  // Candidates dropped because the pairs are not plausible in them.
  int Dropped = 0;
};

// Up to five candidate references from the other files of the data file's
// folder, in the ordinal order of their full paths.
SuggestionResult Suggestions(const std::string& dataPath, const std::vector<CoordinatePair>& pairs);

}  // namespace tovc::AcrsAudit
