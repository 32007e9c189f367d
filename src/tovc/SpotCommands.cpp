/*
 * Builds the version record of a data set for the point commands, adding members in the order they
 * are to be printed. tovc::VersionJson in JsonOut.cpp goes through the same steps, so a change to
 * the record belongs in both.
 */
#include "tovc/SpotCommands.h"

#include "engine/Pos2JgdCatalog.h"

namespace tovc::SpotCommands {

Json VersionJson(const engine::DataVersion& version) {
  Json json = Json::object();
  json["id"] = version.Id;
  json["label"] = version.Label;
  json["name"] = version.Name;
  json["short"] = engine::NationalMax::Short(version);
  // Other data sets have no such id and get neither member, rather than a null or false.
  if (const auto id = engine::NationalMax::Pos2JgdIdOf(version)) {
    json["pos2jgdVersion"] = *id;
    json["default"] = *id == engine::Pos2JgdCatalog::Default().Id;
  }
  if (version.YearMonth) json["yearMonth"] = *version.YearMonth;
  for (const auto& [key, value] : version.Details.Entries) {
    if (!value) {
      json[key] = nullptr;
    } else if (key == "epoch" || key == "releaseDate" || key == "validFrom" || key == "validTo") {
      json[key] = engine::NationalMax::Date(*value);
    } else {
      json[key] = *value;
    }
  }
  json["hash"] = version.Hash;
  if (const auto warning = engine::NationalMax::ExpiryWarning(version)) {
    json["expired"] = true;
    json["expiryWarning"] = *warning;
  }
  return json;
}

}  // namespace tovc::SpotCommands
