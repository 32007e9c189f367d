#include <optional>
#include <string>
#include <vector>

#include "geodata/GeoFeature.h"
#include "session/FileConversionSession.h"
#include "tovc/files/AcrsAudit.h"
#include "tovc/files/AcrsAuditRows.h"
#include "tovc/files/FileCommands.h"

namespace tovc::AcrsAudit {

Json AuditOne(const std::string& path, bool suggest) {
  // What the loaded file says of itself: the reference it declares as read
  // (the session's feature set later carries the sidecar's reference too),
  // and the values of its first vertices, for the plausibility of
  // suggestions.
  std::optional<geodata::CoordRef> declared;
  std::vector<CoordinatePair> pairs;
  const ConvertCommand::SessionCallback observe = [&](session::FileConversionSession& session) {
    declared = session.FileDeclaredRef;
    std::size_t vertices = 0;
    session.InputFeatures.Features.ForEach([&](const geodata::GeoFeatureRecord& feature) {
      feature.Geometry.ForEachVertex([&](const geodata::GeoPointRecord& point) {
        if (vertices >= kMaxPairs) return;
        ++vertices;
        if (point.X && point.Y) {
          pairs.emplace_back(*point.X, *point.Y);
        } else if (point.Lat && point.Lon) {
          pairs.emplace_back(*point.Lat, *point.Lon);
        }
      });
      return vertices < kMaxPairs;
    });
  };
  Json row = ConvertCommand::CheckFile(path, observe);
  return Examine(std::move(row), path, declared, pairs, suggest);
}

}  // namespace tovc::AcrsAudit
