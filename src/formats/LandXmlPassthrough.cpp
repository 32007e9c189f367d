#include "formats/LandXmlPassthrough.h"

#include <memory>
#include <mutex>
#include <utility>

#include "formats/GeoFileIO.h"

namespace formats {

namespace {

std::mutex& ImplementationLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const LandXmlPassthrough::Implementation>& Installed() {
  static std::shared_ptr<const LandXmlPassthrough::Implementation> installed =
      std::make_shared<const LandXmlPassthrough::Implementation>();
  return installed;
}

std::shared_ptr<const LandXmlPassthrough::Implementation> Current() {
  std::lock_guard<std::mutex> hold(ImplementationLock());
  return Installed();
}

}  // namespace

LandXmlPassthrough::Implementation LandXmlPassthrough::Replace(Implementation implementation) {
  auto next = std::make_shared<const Implementation>(std::move(implementation));
  std::lock_guard<std::mutex> hold(ImplementationLock());
  Implementation previous = *Installed();
  Installed() = std::move(next);
  return previous;
}

std::optional<LandXmlPassthrough::Plan> LandXmlPassthrough::MakePlan(support::BytesView bytes) {
  const auto impl = Current();
  if (!impl->MakePlan) throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Landxml);
  return impl->MakePlan(bytes);
}

LandXmlPassthrough::ApplyResult LandXmlPassthrough::Apply(const Plan& plan, const std::vector<ConvertedPoint>& points,
                                                    const std::string& crsName, const std::string& datumName,
                                                    std::optional<std::int32_t> epsg) {
  const auto impl = Current();
  if (!impl->Apply) throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Landxml);
  return impl->Apply(plan, points, crsName, datumName, epsg);
}

}  // namespace formats
