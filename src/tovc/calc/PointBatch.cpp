// The "--file" form of geoid, inspect and quake at: every point of a point
// file, loaded as check loads it, becomes one row of texts; nothing is
// printed or written before the last row is made.

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/EngineService.h"
#include "engine/GsiAttribution.h"
#include "engine/QuakeLookup.h"
#include "session/FileConversionSession.h"
#include "support/FilePath.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/FileInputs.h"
#include "tovc/FullPath.h"
#include "tovc/OutputFile.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/SpotCommands.h"

namespace tovc {
namespace {

// Limits the console listing only; the counters and the CSV cover all rows.
constexpr std::size_t kShownRows = 20;

using SpotCommands::F;

// A value that is not a number, such as null, becomes an empty cell, so that a missing value
// cannot be mistaken for zero.
std::string F4(const Json& value) { return value.is_number() ? F(4, value.get<double>()) : std::string(); }

// Puts the separator between cells only and does no quoting, so it serves the console and id
// lists, while CSV lines are built separately. An empty list gives an empty text.
std::string Join(const std::vector<std::string>& cells, std::string_view separator) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += separator;
    line += cells[i];
  }
  return line;
}

// What one point gives: its fixed cells, and for "quake" without an event and
// "inspect" the shifts per event id, placed into columns once every point
// has told which events occur.
struct Row {
  // The order of pushes has to match the header built in RunFile, since nothing else ties a cell
  // to its column.
  std::vector<std::string> Cells;  // up to the geoid (or event) cells
  // Held apart from Cells because the count comes before the event columns and the excluded ids
  // after them, and those columns are not known while points are being read.
  std::string QuakeCount;
  std::vector<std::pair<std::string, std::vector<std::string>>> Shifts;  // event id, three cells
  std::string Excluded;
};

// With a chosen event each point falls into exactly one of the last three counters. Without one,
// WithCorrection means at least one shift, Outside stays 0, and a point can count as both
// corrected and excluded.
struct Counters {
  int Points = 0;
  int WithCorrection = 0;
  int Excluded = 0;
  int Outside = 0;
};

// The cells of an event with its chosen event; counts the point.
void EventCells(const Json& quakes, Row& row, Counters& counters) {
  // Each way through adds exactly four cells, three shifts and a status, to fill the four columns
  // of the chosen event.
  const Json& event = quakes["event"];
  const std::string coverage = quakes["coverage"].get<std::string>();
  if (coverage == "in") {
    ++counters.WithCorrection;
    row.Cells.push_back(F4(event["north"]));
    row.Cells.push_back(F4(event["east"]));
    row.Cells.push_back(F4(event["horizontal"]));
    row.Cells.push_back(event.contains("hole") ? "参考（対象外の区域にかかる）" : "範囲内");
    return;
  }
  // Blank cells rather than zeros, because no correction is known here and 0 would read as "did
  // not move".
  row.Cells.insert(row.Cells.end(), 3, std::string());
  if (coverage == "excluded") {
    ++counters.Excluded;
    const Json& hole = event["hole"];
    // The reason is read only when it is confirmed; otherwise the text says that it is
    // unconfirmed.
    const std::string reason = hole["confirmed"].get<bool>() ? hole["reason"].get<std::string>() : "理由は未確認";
    row.Cells.push_back("対象外（補正パラメータが無い区域・改測が要る。" + reason + "）");
  } else {
    // Any coverage other than "in" and "excluded" ends here.
    ++counters.Outside;
    row.Cells.push_back("範囲外（この地震の補正の格子の外）");
  }
}

// Without an event: the shifts per event and the excluded events; counts the
// point and gathers the ids.
void AllEventCells(const Json& quakes, Row& row, Counters& counters, std::set<std::string>& ids) {
  const Json& events = quakes["events"];
  // The count covers events that give a shift; excluded events are listed separately and not
  // included.
  row.QuakeCount = std::to_string(events.size());
  if (!events.empty()) ++counters.WithCorrection;
  for (const Json& shift : events) {
    const std::string id = shift["id"].get<std::string>();
    // Only events with a shift are gathered, so an event that merely excludes points gets no
    // columns of its own.
    ids.insert(id);
    row.Shifts.push_back({id, {F4(shift["north"]), F4(shift["east"]), F4(shift["horizontal"])}});
  }
  if (quakes.contains("excluded")) {
    // Counts the point once however many events exclude it: two such events add 1 here and give
    // two ids separated by a space.
    ++counters.Excluded;
    std::vector<std::string> excluded;
    for (const Json& hole : quakes["excluded"]) excluded.push_back(hole["id"].get<std::string>());
    row.Excluded = Join(excluded, " ");
  }
}

// The ids in the order of the event catalogue.
std::vector<std::string> CatalogueOrder(const std::set<std::string>& ids) {
  // The set is sorted by text, so walking the catalogue and keeping the ids that occurred restores
  // the catalogue's order.
  std::vector<std::string> ordered;
  for (const auto& event : engine::QuakeLookup::Events()) {
    if (ids.contains(event.Id)) ordered.push_back(event.Id);
  }
  // An id the catalogue does not list cannot occur; kept at the end all the same.
  for (const auto& id : ids) {
    if (std::find(ordered.begin(), ordered.end(), id) == ordered.end()) ordered.push_back(id);
  }
  return ordered;
}

}  // namespace

// Features without a point record, or without a value pair for the reference, are skipped and use
// up no number. Named points do use one: if the first point is "A" and the second has no name, the
// second is called "#2".
void SpotCommands::ForEachBatchPoint(const geodata::GeoFeatureSet& set, const geodata::CoordRef& inputRef,
                                     const std::function<void(const std::string&, double, double)>& f) {
  int number = 0;
  set.Features.ForEach([&](const geodata::GeoFeatureRecord& feature) {
    const auto point = feature.PointRecord();
    if (!point) return;
    const auto pair = point->InputPair(inputRef);
    if (!pair) return;
    ++number;
    f(point->Name.empty() ? "#" + std::to_string(number) : point->Name, pair->first, pair->second);
  });
}

int SpotCommands::RunFile(std::string_view command, const TovcArgs& args, const std::vector<std::string>& positionals,
                          const std::optional<engine::QuakeEvent>& event) {
  // "inspect" is the union of the other two forms and gets both the geoid and the quake columns.
  const bool geoid = command == "geoid" || command == "inspect";
  const bool inspect = command == "inspect";
  const bool quake = command == "quake" || inspect;
  // An event passed along with "inspect" is dropped here, so inspect rows list the shifts of all
  // events.
  const std::optional<engine::QuakeEvent> chosen = command == "quake" ? event : std::nullopt;

  // Steps 1 to 3: usage before anything is read.
  if (!positionals.empty()) throw UsageException("--file のときは点の値を書きません");
  const std::string file = args.Option("--file").value_or("");
  const std::string fullFile = FullPath(file);
  TovcSandbox::Check(fullFile, "入力");
  std::error_code error;
  // The error_code overload does not throw, so a path that cannot be examined gives the same usage
  // error as one that does not exist.
  if (!std::filesystem::is_regular_file(fullFile, error)) throw UsageException("ファイルがありません: " + file);
  const std::optional<std::string> out = args.Option("--out");
  if (out) {
    const auto extension = support::FilePath::Extension(*out);
    // The extension is lowered first, so "CSV" is accepted as well.
    if (!extension || support::ToLowerInvariant(*extension) != "csv") {
      throw UsageException("--out は .csv のファイルです");
    }
    TovcSandbox::Check(FullPath(*out), "出力");
    // Checked before the points are loaded, so that an existing output file stops the command
    // before the long work and not after it.
    OutputFile::RefuseExisting(*out);
  }
  engine::EngineService::Initialize();
  // "--from" wins when both options are given; "--crs" is only the fallback.
  std::optional<std::string> fromText = args.Option("--from");
  if (!fromText) fromText = args.Option("--crs");
  const std::optional<geodata::CoordRef> from =
      fromText ? std::optional<geodata::CoordRef>(CrsArg::Parse(*fromText)) : std::nullopt;

  // The check loads the file; the session lives only during the callback,
  // so what the batch needs of it is taken there.
  bool loaded = false;
  // Declared outside the callback because both are used after the session has gone.
  geodata::CoordRef inputRef;
  geodata::GeoFeatureSet features;
  const Json checked = ConvertCommand::CheckFile(
      fullFile,
      [&](session::FileConversionSession& session) {
        loaded = true;
        // Without a reference system there are no value pairs to take. The features stay empty,
        // and the status of the check decides how the command ends.
        if (session.InputCRSIsUnset()) return;
        inputRef = session.EffectiveInputRef();
        features = session.InputFeatureSetForMap();
      },
      from);

  Json envelope = JsonOut::Envelope(command, 0);
  if (command == "quake") envelope["operation"] = "at";
  Json fileJson = Json::object();
  fileJson["file"] = fullFile;
  fileJson["status"] = checked["status"];
  // Members that are absent or null are left out of the file entry rather than written as null.
  for (const char* key : {"format", "inputCrs", "missing", "hint", "error"}) {
    if (checked.contains(key) && !checked[key].is_null()) fileJson[key] = checked[key];
  }
  envelope["files"] = Json::array({fileJson});
  const std::string fileName(support::FilePath::FileName(fullFile));

  // Ends the command early: completes the envelope, prints it as JSON or writes the message to the
  // error stream, and returns the exit code so that callers can write "return fail(...)". The
  // error member is passed only when the file entry does not already carry the explanation.
  const auto fail = [&](int exit, const std::string& status, const std::string& message,
                        const std::optional<std::string>& errorMember) {
    envelope["exit"] = exit;
    envelope["status"] = status;
    if (errorMember) envelope["error"] = *errorMember;
    if (args.Json()) {
      JsonOut::Print(envelope);
    } else {
      PrintExpiry(envelope);
      TovcConsole::Error("tovc: " + message + "\n");
    }
    return exit;
  };

  // Step 8.
  const std::string status = checked.value("status", "");
  // A check that never reached the callback counts as failed whatever its status, since no
  // features were taken.
  if (!loaded || status != "ok") {
    if (status == "missing_parameters") {
      std::vector<std::string> labels;
      for (const Json& item : checked.value("missing", Json::array())) {
        const std::string label = item.value("label", "");
        // Several missing items can share a label; each label is shown once, in order of first
        // appearance.
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
      }
      return fail(3, "missing_parameters",
                  fileName + ": 足りない情報があります（" + Join(labels, "・") + "）。--from で指定", std::nullopt);
    }
    const std::string why = checked.contains("error") && checked["error"].is_string()
                                ? checked["error"].get<std::string>()
                                : std::string("読めません");
    return fail(1, "failed", fileName + ": " + why, std::nullopt);
  }
  // Step 9.
  if (inputRef.Zone.IsAuto()) throw UsageException("入力の座標系が auto です。--from で系番号を指定してください");

  // Steps 10 and 12: one row of texts per point, nothing else kept.
  std::vector<Row> rows;
  Counters counters;
  std::set<std::string> ids;
  ForEachBatchPoint(features, inputRef, [&](const std::string& name, double v1, double v2) {
    const Spot spot = Locate(inputRef, v1, v2, name);
    Row row;
    // These five cells match the first five header names: the values as read from the file, then
    // the position in JGD2011.
    row.Cells = {name, F(9, v1), F(9, v2), F(9, spot.Lat11), F(9, spot.Lon11)};
    if (inspect) {
      const Json place = PlaceJson(spot);
      // A place may have no plane rectangular entry, or one with a zone but no x and y. Each case
      // still pushes three cells, blank where needed, so later columns do not move.
      const Json* plane = place.contains("planeRectangular") ? &place["planeRectangular"] : nullptr;
      row.Cells.push_back(plane != nullptr ? std::to_string(plane->at("zone").get<int>()) : std::string());
      row.Cells.push_back(plane != nullptr && plane->contains("x") ? F4(plane->at("x")) : std::string());
      row.Cells.push_back(plane != nullptr && plane->contains("y") ? F4(plane->at("y")) : std::string());
      row.Cells.push_back(std::to_string(place["utm"]["zone"].get<int>()));
    }
    if (geoid) {
      const Json heights = GeoidJson(spot);
      row.Cells.push_back(F4(heights["geoid2011"]));
      row.Cells.push_back(F4(heights["geoid2024"]));
      row.Cells.push_back(F4(heights["diff"]));
    }
    if (quake) {
      bool found = false;
      const Json quakes = QuakesJson(spot, chosen, found);
      // With a chosen event the cells are complete at once; otherwise the shifts wait in the row
      // until all points have been read.
      if (chosen) {
        EventCells(quakes, row, counters);
      } else {
        AllEventCells(quakes, row, counters, ids);
      }
    }
    ++counters.Points;
    rows.push_back(std::move(row));
  });

  // Step 11.
  if (rows.empty()) {
    // The check itself passed, so the file entry holds no error; the text therefore goes into the
    // envelope as well as into the message.
    constexpr char kNoPoints[] = "点がありません（--file は点のファイル）";
    return fail(1, "failed", kNoPoints, kNoPoints);
  }

  // Empty with a chosen event and for "geoid", because ids is filled only by AllEventCells.
  const std::vector<std::string> eventColumns = CatalogueOrder(ids);
  std::vector<std::string> header = {"name", "v1", "v2", "lat_jgd2011", "lon_jgd2011"};
  if (inspect) header.insert(header.end(), {"zone", "x_jgd2024", "y_jgd2024", "utm_zone"});
  if (geoid) header.insert(header.end(), {"geoid2011", "geoid2024", "geoid_diff"});
  if (chosen) {
    // The suffixes follow the push order in EventCells, with the status last.
    for (const char* suffix : {"_north", "_east", "_horizontal", "_status"}) header.push_back(chosen->Id + suffix);
  } else if (quake) {
    header.push_back("quake_count");
    for (const auto& id : eventColumns) {
      for (const char* suffix : {"_north", "_east", "_horizontal"}) header.push_back(id + suffix);
    }
    header.push_back("quake_excluded");
  }
  // The event columns are known now: each row gets its full list of cells.
  if (quake && !chosen) {
    // Second pass over the rows. If the columns are events A and B and a point has only B, it gets
    // its count, three blanks for A, the three shifts of B and then its excluded ids, so all rows
    // have the same length.
    for (Row& row : rows) {
      row.Cells.push_back(row.QuakeCount);
      for (const auto& id : eventColumns) {
        const auto shift = std::find_if(row.Shifts.begin(), row.Shifts.end(),
                                        [&](const auto& entry) { return entry.first == id; });
        if (shift != row.Shifts.end()) {
          row.Cells.insert(row.Cells.end(), shift->second.begin(), shift->second.end());
        } else {
          row.Cells.insert(row.Cells.end(), 3, std::string());
        }
      }
      row.Cells.push_back(row.Excluded);
      // The shifts now live in Cells, so the second copy is dropped.
      row.Shifts.clear();
    }
  }

  // Step 13: complete or absent, never in place of anything.
  std::optional<std::string> written;
  if (out) {
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of the Japanese
    // status texts.
    std::string csv = "\xEF\xBB\xBF";
    const auto addLine = [&csv](const std::vector<std::string>& cells) {
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) csv += ',';
        csv += Csv(cells[i]);
      }
      csv += '\n';
    };
    addLine(header);
    for (const Row& row : rows) addLine(row.Cells);
    OutputFile::Write(*out, std::string_view(csv));
    // Set only after Write has returned, so the result names an output file only if writing did
    // not throw.
    written = FullPath(*out);
  }

  // Step 14.
  envelope["status"] = "ok";
  Json summary = Json::object();
  summary["points"] = counters.Points;
  if (quake) {
    // The key changes with the meaning: "inRange" counts points inside the chosen event's grid,
    // "withQuake" counts points with a shift from at least one event.
    summary[chosen ? "inRange" : "withQuake"] = counters.WithCorrection;
    summary["excluded"] = counters.Excluded;
    if (chosen) summary["outside"] = counters.Outside;
  }
  if (!eventColumns.empty()) summary["events"] = eventColumns;
  envelope["summary"] = std::move(summary);
  if (written) {
    envelope["output"] = *written;
  } else {
    // The envelope holds the summary but no rows, so without an output file the user is told how
    // to get the values.
    envelope["hint"] = "全件の値は --out <file.csv>";
  }
  envelope["attribution"] = command == "geoid" ? engine::GsiAttribution::WithApproval(engine::GsiAttribution::kGeoidCredit)
                                               : std::string(engine::GsiAttribution::kQuakeCredit);
  // JSON output ends here, so the listing below is for human readers only.
  if (args.Json()) {
    JsonOut::Print(envelope);
    return 0;
  }

  // Step 15.
  std::string text = fileName + ": 点 " + std::to_string(counters.Points);
  if (quake) {
    if (chosen) {
      text += "・" + chosen->Name + " の範囲内 " + std::to_string(counters.WithCorrection);
    } else {
      text += "・地震補正のある点 " + std::to_string(counters.WithCorrection);
    }
    // The note in brackets matters: an excluded point has no correction value, which is not the
    // same as a correction of zero.
    if (counters.Excluded > 0) {
      text += "・補正の対象外の区域にある点 " + std::to_string(counters.Excluded) + "（補正量 0 ではありません）";
    }
  }
  text += "\n";
  for (std::size_t i = 0; i < rows.size() && i < kShownRows; ++i) text += "  " + Join(rows[i].Cells, "  ") + "\n";
  // With 25 points, 20 are listed and this line reports the other 5.
  if (rows.size() > kShownRows) {
    text += "  …ほか " + std::to_string(rows.size() - kShownRows) + " 点（全件は --out <file.csv>）\n";
  }
  if (written) text += "全件: " + *written + "\n";
  text += envelope["attribution"].get<std::string>() + "\n";
  PrintExpiry(envelope);
  TovcConsole::Out() << text;
  return 0;
}

}  // namespace tovc
