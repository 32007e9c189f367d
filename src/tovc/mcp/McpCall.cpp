// One "tools/call": the tool's arguments checked and turned into a tovc
// command line, the command run in this process with its output captured, and
// the captured envelope turned into the tool result.

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "engine/QuakeLookup.h"
#include "support/Text.h"
#include "tovc/Commands.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/SpotCommands.h"
#include "tovc/mcp/McpServer.h"
#include "tovc/mcp/ThreadSettingsScope.h"

namespace tovc::McpServer {
namespace {

// Both messages begin with a space because Num and PointArg put the argument's name directly in
// front of them.
constexpr std::string_view kNumberMessage =
    " は数値 1 つです（複数の点は points に [[値1, 値2], …] で 1 回 64 点まで。もっと多い点はファイルにして tovc_convert で）";
constexpr std::string_view kPointMessage = " は [値1, 値2] か [値1, 値2, 高さ] の数値の配列です（複数の組は pairs に）";

// The member, or nullptr when it is absent (missing or null).
const Json* Given(const Json& arguments, std::string_view name) {
  // The returned pointer leads into arguments itself, so it is good only while that value lives. A
  // member such as "from": null gives nullptr just as a missing one does, and the readers below
  // therefore need a single test for both.
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(name);
  if (it == arguments.end() || it->is_null()) return nullptr;
  return &*it;
}

// Only builds the exception; the caller throws it. The typed readers share it, so a missing
// required argument is worded alike whatever its type.
ToolArgumentException Missing(std::string_view name) {
  return ToolArgumentException(std::string(name) + " がありません");
}

// Integers pass as well, since is_number covers them. The test is made on the double that is
// written later, so Num and PointArg never hand NumberText an infinity or a NaN, which have no
// digits to lay out.
bool IsFiniteNumber(const Json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

// Option and value become two separate entries, so a value with spaces needs no quoting. An absent
// value adds nothing and leaves the choice to the command. Call it before Positional, because
// entries after "--" are no longer options.
void Add(ArgList& list, std::string_view option, const std::optional<std::string>& value) {
  if (!value) return;
  list.emplace_back(option);
  list.push_back(*value);
}

// An explicit false and an absent argument have the same effect: the flag is left out. An argument
// whose false must reach the command needs its own test, as write_out_acrs has in ConvertArgs.
void Flag(ArgList& list, std::string_view flag, const std::optional<bool>& value) {
  if (value == true) list.emplace_back(flag);
}

std::string Joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

// The --limit text for the paged commands. They are asked for as many items as the server is
// willing to remember, not for the caller's own limit, which ReadPageRequest reads and Page
// applies to the remembered list afterwards.
std::string Cap() { return std::to_string(MaxItems); }

// --- Builders, one per tool ---------------------------------------------------

ArgList InfoArgs(const Json&) { return {"info"}; }

// Dereferencing the optional without a test is sound here and in the other builders: with required
// set to true, the reader either throws or returns a value.
ArgList ListArgs(const Json& a) {
  ArgList list{"list", *Str(a, "what", true)};
  Add(list, "--format", Str(a, "format", false));
  return list;
}

ArgList CheckArgs(const Json& a) {
  ArgList list{"check"};
  Add(list, "--from", Str(a, "from", false));
  Add(list, "--in-acrs", Str(a, "in_acrs", false));
  return Positional(list, *StrList(a, "inputs", true));
}

ArgList PointArgs(const Json& a) {
  ArgList list{"point"};
  Add(list, "--from", Str(a, "from", true));
  list.emplace_back("--to");
  // Several target systems travel as one option value: ["A", "B"] becomes "A,B".
  list.push_back(Joined(*StrList(a, "to", true), ","));
  Add(list, "--pos2jgd", Str(a, "pos2jgd", false));
  Add(list, "--date", Str(a, "date", false));
  Add(list, "--height", Str(a, "height_kind", false));
  // The order is fixed, value1, value2 and then the optional height, because positional values are
  // told apart by their place alone.
  std::vector<std::string> values{*Num(a, "value1", true), *Num(a, "value2", true)};
  if (auto height = Num(a, "height", false)) values.push_back(std::move(*height));
  return Positional(list, values);
}

ArgList MeasureArgs(const Json& a) {
  ArgList list{"measure", *Str(a, "operation", true)};
  Add(list, "--crs", Str(a, "crs", true));
  Add(list, "--crs2", Str(a, "crs2", false));
  Add(list, "--axis", Str(a, "axis", false));
  Add(list, "--height", Str(a, "height_kind", false));
  Add(list, "--distance", Num(a, "distance", false));
  Add(list, "--azimuth", Num(a, "azimuth", false));
  Flag(list, "--grid", Bool(a, "grid"));
  Flag(list, "--dms", Bool(a, "dms"));
  // Each point is one positional text such as "35.5,139.75", so the second point stays distinct
  // from a height given with the first.
  std::vector<std::string> points{*PointArg(a, "point1", true)};
  if (auto second = PointArg(a, "point2", false)) points.push_back(std::move(*second));
  return Positional(list, points);
}

ArgList GeometryArgs(const Json& a) {
  ArgList list{"geometry", *Str(a, "operation", true), "--limit", Cap()};
  Add(list, "--method", Str(a, "method", false));
  Add(list, "--from", Str(a, "from", false));
  Add(list, "--out", Str(a, "out", false));
  Flag(list, "--per-feature", Bool(a, "per_feature"));
  std::string file = *Str(a, "file", true);
  // The command line could carry a pattern, but this tool pages the features of one file, so
  // wildcards are refused before anything runs.
  if (file.find_first_of("*?") != std::string::npos) {
    throw ToolArgumentException("tovc_geometry は 1 回 1 ファイルです（パターンは使えません）");
  }
  return Positional(list, {std::move(file)});
}

ArgList DiffArgs(const Json& a) {
  ArgList list{"diff", "--limit", Cap()};
  Add(list, "--key", Str(a, "key", true));
  Add(list, "--crs", Str(a, "crs", false));
  Flag(list, "--as-is", Bool(a, "as_is"));
  Add(list, "--threshold", Num(a, "threshold", false));
  Add(list, "--from", Str(a, "from", false));
  Add(list, "--out", Str(a, "out", false));
  // The old file must come first in the positional list; the two files carry no option names that
  // would tell them apart.
  std::string oldFile = *Str(a, "old", true);
  return Positional(list, {std::move(oldFile), *Str(a, "new", true)});
}

ArgList ConvertArgs(const Json& a) {
  ArgList list{"convert"};
  const std::optional<std::string> merge = Str(a, "merge", false);
  // The target format is required only when no merge is asked for. With merge given, a missing
  // "to" is accepted and simply not written to the command line.
  Add(list, "--to", Str(a, "to", !merge));
  Add(list, "--merge", merge);
  if (auto crs = StrList(a, "crs", false)) Add(list, "--crs", Joined(*crs, ","));
  Add(list, "--out", Str(a, "out", false));
  Add(list, "--from", Str(a, "from", false));
  Add(list, "--in-acrs", Str(a, "in_acrs", false));
  Add(list, "--pos2jgd", Str(a, "pos2jgd", false));
  Add(list, "--out-acrs", Str(a, "out_acrs", false));
  // Tests for an explicit false, since absence must keep the command's own behaviour. Comparing
  // the optional with false gives false when it is empty, so only a written false adds the option.
  if (Bool(a, "write_out_acrs") == false) list.emplace_back("--no-out-acrs");
  Flag(list, "--overwrite", Bool(a, "overwrite"));
  Flag(list, "--dry-run", Bool(a, "dry_run"));
  return Positional(list, *StrList(a, "inputs", true));
}

ArgList AcrsShowArgs(const Json& a) {
  ArgList list{"acrs", "show"};
  return Positional(list, {*Str(a, "file", true)});
}

ArgList AcrsSetArgs(const Json& a) {
  ArgList list{"acrs", "set"};
  Add(list, "--crs", Str(a, "crs", true));
  Add(list, "--axis", Str(a, "axis", false));
  Add(list, "--height", Str(a, "height", false));
  Add(list, "--geoid", Str(a, "geoid", false));
  Add(list, "--encoding", Str(a, "encoding", false));
  Flag(list, "--overwrite", Bool(a, "overwrite"));
  return Positional(list, {*Str(a, "file", true)});
}

ArgList AcrsAuditArgs(const Json& a) {
  ArgList list{"acrs", "audit", "--limit", Cap()};
  Add(list, "--report", Str(a, "report", false));
  Flag(list, "--suggest", Bool(a, "suggest"));
  return Positional(list, *StrList(a, "inputs", true));
}

ArgList AcrsApplyArgs(const Json& a) {
  ArgList list{"acrs", "apply"};
  Add(list, "--answers", Str(a, "answers", true));
  Flag(list, "--dry-run", Bool(a, "dry_run"));
  return Positional(list, {*Str(a, "audit", true)});
}

ArgList InspectArgs(const Json& a) {
  ArgList list{"inspect"};
  return SpotArgv(list, a);
}

// A call without an operation is taken as "at". The maximum is looked up without a place, so a
// place given with it is refused instead of being silently ignored.
ArgList GeoidArgs(const Json& a) {
  const std::string operation = Str(a, "operation", false).value_or("at");
  if (operation == "max") {
    for (const std::string_view name : {"value1", "value2", "file", "from"}) {
      if (Given(a, name) != nullptr) throw ToolArgumentException("operation=max に地点・file・from は要りません");
    }
    return {"geoid", "max"};
  }
  if (operation != "at") throw ToolArgumentException("operation は at か max です");
  ArgList list{"geoid"};
  return SpotArgv(list, a);
}

// Only "at" needs a place and goes through SpotArgv. Another operation word is passed on as it
// stands, without a check here, so judging it is left to the command. The --event option is added
// first because SpotArgv may close the list with "--".
ArgList QuakeArgs(const Json& a) {
  const std::string operation = *Str(a, "operation", true);
  ArgList list{"quake", operation};
  Add(list, "--event", Str(a, "event", false));
  if (operation == "at") return SpotArgv(list, a);
  if (Given(a, "value1") != nullptr || Given(a, "file") != nullptr) {
    throw ToolArgumentException("operation=" + operation + " に地点・file は要りません（event だけ）");
  }
  return list;
}

std::string Base64(support::BytesView bytes) {
  // Four characters for each started group of 3 bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes after its output. For 4 bytes that is 4 * 2 + 1 = 9, of which 8 are
  // kept by the final resize.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  std::size_t written = 0;
  // EVP_EncodeBlock takes an int length: encode in whole groups of 3 bytes.
  constexpr std::size_t kChunk = 3 * (1u << 20);
  // Each chunk but the last is a multiple of 3 bytes, so "=" fill can appear only at the very end
  // and the pieces join into one valid text. The next chunk starts at written and overwrites the
  // NUL of the one before. Empty input skips the loop and gives an empty text.
  for (std::size_t pos = 0; pos < bytes.size(); pos += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - pos);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        bytes.data() + pos, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

// The heat map of a quake map result as a third content item, when the
// result names exactly one event that has a picture.
void AddQuakeImage(Json& result) {
  // This reference stays good through the push_back at the end, because both members already exist
  // and only the content array grows. ToolResult must therefore have run first.
  const Json& envelope = result["structuredContent"];
  const auto operation = envelope.find("operation");
  if (operation == envelope.end() || *operation != "map") return;
  const auto body = envelope.find("result");
  if (body == envelope.end() || !body->is_object()) return;
  const auto id = body->find("id");
  if (id == body->end() || !id->is_string()) return;
  // Resolve needs somewhere to put candidates, but they are not used here: without one resolved
  // event there is no picture, and the result stays as it was.
  std::vector<engine::QuakeEvent> candidates;
  const std::optional<engine::QuakeEvent> event =
      engine::QuakeLookup::Resolve(id->get_ref<const std::string&>(), candidates);
  if (!event) return;
  const std::optional<support::BytesView> image = SpotCommands::Heatmap(*event);
  if (!image) return;
  Json item = Json::object();
  item["type"] = "image";
  item["data"] = Base64(*image);
  item["mimeType"] = "image/png";
  result["content"].push_back(std::move(item));
}

// Takes the run by value so the envelope can be moved on without a copy. The folder list is added
// before ToolResult, since the text items are written from the envelope there and would otherwise
// lack it. The picture comes after, because it is appended to the finished content, and only for a
// run that ended with 0.
Json Finish(std::string_view tool, RunResult run) {
  if (tool == "tovc_info" && run.Envelope && run.Envelope->is_object()) {
    Json folders = Json::array();
    for (const auto& root : TovcSandbox::Roots()) folders.push_back(root);
    (*run.Envelope)["allowedFolders"] = std::move(folders);
  }
  Json envelope = run.Envelope ? std::move(*run.Envelope) : Fallback(tool, run.Exit);
  Json result = ToolResult(tool, std::move(envelope), run.Exit);
  if (tool == "tovc_quake" && run.Exit == 0) AddQuakeImage(result);
  return result;
}

}  // namespace

// Ties each tool to the names it accepts and to its builder. For the paged tools "offset" and
// "limit" are listed although no builder reads them; they must pass the name check in Build and
// are read by ReadPageRequest. The batch members "points", "pairs" and "events" are not listed,
// since CallTool branches off to CallBatch before this table is used.
const std::vector<ToolEntry>& CommandTools() {
  static const std::vector<ToolEntry> tools{
      {"tovc_info", {}, InfoArgs},
      {"tovc_list", {"what", "format"}, ListArgs},
      {"tovc_check", {"inputs", "from", "in_acrs"}, CheckArgs},
      {"tovc_point", {"value1", "value2", "height", "height_kind", "from", "to", "pos2jgd", "date"}, PointArgs},
      {"tovc_measure",
       {"operation", "point1", "point2", "crs", "crs2", "axis", "height_kind", "distance", "azimuth", "grid", "dms"},
       MeasureArgs},
      {"tovc_convert",
       {"inputs", "to", "crs", "out", "merge", "from", "in_acrs", "pos2jgd", "out_acrs", "write_out_acrs",
        "overwrite", "dry_run"},
       ConvertArgs},
      {"tovc_acrs_show", {"file"}, AcrsShowArgs},
      {"tovc_acrs_set", {"file", "crs", "axis", "height", "geoid", "encoding", "overwrite"}, AcrsSetArgs},
      {"tovc_acrs_audit", {"inputs", "report", "suggest", "offset", "limit"}, AcrsAuditArgs},
      {"tovc_acrs_apply", {"audit", "answers", "dry_run"}, AcrsApplyArgs},
      {"tovc_geometry", {"operation", "file", "method", "per_feature", "from", "out", "offset", "limit"}, GeometryArgs},
      {"tovc_diff", {"old", "new", "key", "crs", "as_is", "threshold", "from", "out", "offset", "limit"}, DiffArgs},
      {"tovc_inspect", {"value1", "value2", "from", "file", "out"}, InspectArgs},
      {"tovc_geoid", {"operation", "value1", "value2", "from", "file", "out"}, GeoidArgs},
      {"tovc_quake", {"operation", "value1", "value2", "from", "event", "file", "out"}, QuakeArgs},
  };
  return tools;
}

// Names are checked before the builder runs, so a misspelt optional argument is reported and not
// quietly dropped. A name added to a builder must also be added to its entry in CommandTools, or
// calls that use it are refused here.
ArgList Build(const Json& arguments, const std::vector<std::string>& allowed, Builder builder) {
  if (arguments.is_object()) {
    for (const auto& member : arguments.items()) {
      if (std::find(allowed.begin(), allowed.end(), member.key()) != allowed.end()) continue;
      throw ToolArgumentException("知らない引数です: " + member.key() + "（使える引数: " +
                                  (allowed.empty() ? std::string("なし") : Joined(allowed, "・")) + "）");
    }
  }
  ArgList list = builder(arguments);
  // The --json option has to stand before "--", or it would count as one more value. A list
  // without "--", such as the one InfoArgs makes, gives the end, and the option is appended there.
  const auto end = std::find(list.begin(), list.end(), "--");
  list.insert(end, "--json");
  return list;
}

// Everything after "--" is a value, so a negative coordinate such as "-35.5" is not mistaken for
// an option. Call it last and once per list. It changes the caller's list and returns a reference
// to it, which the builders copy into their result.
ArgList& Positional(ArgList& list, const std::vector<std::string>& values) {
  list.emplace_back("--");
  list.insert(list.end(), values.begin(), values.end());
  return list;
}

// Absent and required throws; absent and optional gives an empty optional; present with another
// type throws in either case. An empty string counts as present and is returned. Num, StrList and
// PointArg follow the same pattern.
std::optional<std::string> Str(const Json& arguments, std::string_view name, bool required) {
  const Json* value = Given(arguments, name);
  if (value == nullptr) {
    if (required) throw Missing(name);
    return std::nullopt;
  }
  if (!value->is_string()) throw ToolArgumentException(std::string(name) + " は文字列です");
  return value->get<std::string>();
}

std::optional<std::vector<std::string>> StrList(const Json& arguments, std::string_view name, bool required) {
  const Json* value = Given(arguments, name);
  if (value == nullptr) {
    if (required) throw Missing(name);
    return std::nullopt;
  }
  // A lone string is accepted as a list of one. An empty array is refused even where the argument
  // is optional, because it names nothing and yet is not absent.
  if (value->is_string()) return std::vector<std::string>{value->get<std::string>()};
  const bool allText = value->is_array() && !value->empty() &&
                       std::all_of(value->begin(), value->end(), [](const Json& e) { return e.is_string(); });
  if (!allText) throw ToolArgumentException(std::string(name) + " は文字列か文字列の配列です");
  std::vector<std::string> texts;
  for (const auto& element : *value) texts.push_back(element.get<std::string>());
  return texts;
}

std::optional<std::string> Num(const Json& arguments, std::string_view name, bool required) {
  const Json* value = Given(arguments, name);
  if (value == nullptr) {
    if (required) throw Missing(name);
    return std::nullopt;
  }
  // Text that looks like a number, such as "35.5" in quotes, is refused. The message points to the
  // batch form, as a caller with several points may try to pass an array here.
  if (!IsFiniteNumber(*value)) throw ToolArgumentException(std::string(name) + std::string(kNumberMessage));
  return NumberText(value->get<double>());
}

std::optional<std::string> PointArg(const Json& arguments, std::string_view name, bool required) {
  const Json* value = Given(arguments, name);
  if (value == nullptr) {
    if (required) throw Missing(name);
    return std::nullopt;
  }
  // The size is tested before the elements, so nested pairs and flat lists of four or more numbers
  // both end in the same message. [35.5, 139.75, 10] gives "35.5,139.75,10".
  const bool ok = value->is_array() && (value->size() == 2 || value->size() == 3) &&
                  std::all_of(value->begin(), value->end(), IsFiniteNumber);
  if (!ok) throw ToolArgumentException(std::string(name) + std::string(kPointMessage));
  std::string text;
  for (const auto& element : *value) {
    if (!text.empty()) text += ',';
    text += NumberText(element.get<double>());
  }
  return text;
}

std::optional<bool> Bool(const Json& arguments, std::string_view name) {
  const Json* value = Given(arguments, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) throw ToolArgumentException(std::string(name) + " は true か false です");
  return value->get<bool>();
}

std::string NumberText(double value) {
  // The shortest digits that read back to the value, from the scientific form
  // "d.ddde±xx", laid out again by the decimal exponent.
  char buffer[64];
  // The buffer is ample: the shortest scientific form of a double takes at most 24 characters,
  // sign and exponent included.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) throw std::invalid_argument("数値を書けません");
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  const bool negative = mantissa.starts_with('-');
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // The exponent text keeps its sign and leading zero, as in "+02" or "-04", and atoi reads both.
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string out = negative ? "-" : "";
  // Plain notation is used for exponents from -4 to 14. With 139.75 the digits are "13975" and the
  // exponent 2, so three digits stand before the point. 1500000 has digits "15" and exponent 6, so
  // five zeros are appended. 0.00012 has digits "12" and exponent -4, which puts three zeros after
  // "0.".
  if (exponent > -5 && exponent < 15) {
    if (exponent < 0) {
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits + std::string(whole - digits.size(), '0');
      } else {
        out += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    }
    return out;
  }
  // Outside that range one digit stands before the point and the exponent has at least two digits:
  // 1e15 becomes "1E+15" and 0.00000015 becomes "1.5E-07".
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  const int magnitude = std::abs(exponent);
  out += exponent < 0 ? "E-" : "E+";
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

// A place is either one pair of values or a file of them, never both. With a file, "from" is
// optional and no "--" is written; with values, "from" is required and "out" is refused. The
// --from option is added first, before Positional can close the list.
ArgList& SpotArgv(ArgList& list, const Json& arguments) {
  Add(list, "--from", Str(arguments, "from", false));
  const bool hasFrom = Given(arguments, "from") != nullptr;
  if (const std::optional<std::string> file = Str(arguments, "file", false)) {
    if (Given(arguments, "value1") != nullptr || Given(arguments, "value2") != nullptr) {
      throw ToolArgumentException("value1／value2 と file は一緒に使えません");
    }
    Add(list, "--file", file);
    Add(list, "--out", Str(arguments, "out", false));
    return list;
  }
  if (Given(arguments, "out") != nullptr) throw ToolArgumentException("out は file と一緒に使います");
  if (!hasFrom) throw ToolArgumentException("from（地点の座標系）がありません");
  return Positional(list, {*Num(arguments, "value1", true), *Num(arguments, "value2", true)});
}

// Names the array member that turns a call of this tool into a batch. For a tool without a batch
// form the result is empty, and CallTool goes on to the single call.
std::optional<std::string_view> BatchKey(std::string_view tool) {
  if (tool == "tovc_point" || tool == "tovc_geoid" || tool == "tovc_quake") return "points";
  if (tool == "tovc_measure") return "pairs";
  return std::nullopt;
}

// Chooses the path of a call: the hand-over tool, a batch, the next page, or one command from
// CommandTools. For the last, Build makes the command line, RunTovc or RunPaged gets the envelope,
// and Finish wraps it. A missing name or unknown tool is a protocol error (-32602, invalid params
// in JSON-RPC), while bad arguments come back as a tool result with exit code 2, which the
// assistant can read and correct.
Json CallTool(const Json& params) {
  const auto name = params.is_object() ? params.find("name") : params.end();
  if (!params.is_object() || name == params.end() || !name->is_string()) {
    throw RpcException(-32602, "name がありません");
  }
  const std::string& tool = name->get_ref<const std::string&>();
  const auto given = params.find("arguments");
  // Missing arguments, or arguments that are no object, become an empty object. The code below can
  // then look up members freely, and a required argument is reported by name.
  const Json arguments = given != params.end() && given->is_object() ? *given : Json::object();

  if (tool == "tovc_open") return CallOpen(arguments);
  // Tested before "points", so a quake call that has both members is run as a batch of events.
  if (tool == "tovc_quake" && arguments.contains("events")) return CallBatch(tool, "events", arguments);
  if (const auto key = BatchKey(tool); key && arguments.contains(*key)) return CallBatch(tool, *key, arguments);
  if (tool == "tovc_next") return CallNext(arguments);

  const auto& tools = CommandTools();
  const auto entry =
      std::find_if(tools.begin(), tools.end(), [&](const ToolEntry& candidate) { return candidate.Name == tool; });
  if (entry == tools.end()) throw RpcException(-32602, "知らないツールです: " + tool);

  ArgList argv;
  PageRequest page;
  // The paging arguments are read in the same block as the command line, so a bad limit is
  // reported before a possibly long command is started.
  try {
    argv = Build(arguments, entry->Allowed, entry->Build);
    if (IsPaged(tool)) page = ReadPageRequest(arguments);
  } catch (const ToolArgumentException& e) {
    Json envelope = JsonOut::Envelope(tool, 2);
    envelope["error"] = e.what();
    return ToolResult(tool, std::move(envelope), 2);
  }
  return Finish(tool, IsPaged(tool) ? RunPaged(tool, argv, arguments, page) : RunTovc(tool, argv));
}

RunResult RunTovc(std::string_view tool, const ArgList& argv) {
  // Held for the whole run, because the console output is redirected meanwhile and a second
  // command would write into this buffer. The mutex is not recursive: a caller that already holds
  // Gate, as CallOpen does, must not call this.
  const std::lock_guard<std::mutex> hold(Gate);
  std::ostringstream buffer;
  int exit = 0;
  {
    // Restored by the guard's destructor on every path, so a failed command
    // leaves the protocol stream as the output.
    const TovcConsole::Restore restore = TovcConsole::Redirect(buffer);
    const ThreadSettingsScope settings;
    TovcArgs args;
    try {
      args = TovcArgs::Parse(argv);
    } catch (const UsageException& e) {
      Json envelope = JsonOut::Envelope(tool, 2);
      envelope["error"] = e.what();
      return {std::move(envelope), 2};
    }
    exit = Commands::Dispatch(args);
  }
  // Read only after the block has ended, when the redirection is over and nothing more can be
  // written to the buffer. The trimmed view below points into captured, which must outlive it.
  std::string captured = std::move(buffer).str();
  const std::string_view text = support::TrimWhiteSpace(captured);
  if (text.empty()) return {std::nullopt, exit};
  // Parsing without exceptions gives a discarded value for output that is not JSON. That output is
  // then passed on as the error text, so a plain message from the command still reaches the caller
  // along with its exit code.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    Json envelope = JsonOut::Envelope(tool, exit);
    envelope["error"] = std::string(text);
    return {std::move(envelope), exit};
  }
  // Valid JSON that is no object cannot serve as an envelope. It is treated like empty output, and
  // Finish puts the Fallback envelope in its place.
  if (!value.is_object()) return {std::nullopt, exit};
  return {std::move(value), exit};
}

Json Fallback(std::string_view tool, int exit) {
  Json envelope = JsonOut::Envelope(tool, exit);
  envelope["error"] = "結果がありませんでした";
  return envelope;
}

// The envelope is sent twice, as text and as structuredContent, after a short summary. It is moved
// only once both texts have been made from it. Exit codes 1 and 2 alone mark an error; with any
// other nonzero code the result still counts as a success.
Json ToolResult(std::string_view tool, Json envelope, int exit) {
  const auto textItem = [](std::string text) {
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = std::move(text);
    return item;
  };
  Json content = Json::array();
  content.push_back(textItem(WithExpiry(Summary(tool, envelope), envelope)));
  content.push_back(textItem(JsonOut::Serialize(envelope)));
  Json result = Json::object();
  result["content"] = std::move(content);
  result["structuredContent"] = std::move(envelope);
  result["isError"] = exit == 1 || exit == 2;
  return result;
}

// Warnings go in front of the summary, one per line, so they are read first. An envelope with a
// non-null "items" member gets its summary back unchanged.
std::string WithExpiry(std::string summary, const Json& envelope) {
  if (envelope.is_object()) {
    const auto items = envelope.find("items");
    if (items != envelope.end() && !items->is_null()) return summary;
  }
  const std::vector<std::string> warnings = SpotCommands::ExpiryWarnings(envelope);
  if (warnings.empty()) return summary;
  std::string out;
  for (const auto& warning : warnings) out += "警告: " + warning + "\n";
  return out + summary;
}

}  // namespace tovc::McpServer
