#include "formats/DxfPassthrough.h"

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

std::shared_ptr<const DxfPassthrough::Implementation>& Installed() {
  static std::shared_ptr<const DxfPassthrough::Implementation> installed =
      std::make_shared<const DxfPassthrough::Implementation>();
  return installed;
}

std::shared_ptr<const DxfPassthrough::Implementation> Current() {
  std::lock_guard<std::mutex> hold(ImplementationLock());
  return Installed();
}

}  // namespace

DxfPassthrough::Implementation DxfPassthrough::Replace(Implementation implementation) {
  auto next = std::make_shared<const Implementation>(std::move(implementation));
  std::lock_guard<std::mutex> hold(ImplementationLock());
  Implementation previous = *Installed();
  Installed() = std::move(next);
  return previous;
}

DxfPassthrough::Plan DxfPassthrough::MakePlan(support::BytesView bytes) {
  const auto impl = Current();
  if (!impl->MakePlan) throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
  return impl->MakePlan(bytes);
}

DxfPassthrough::ApplyResult DxfPassthrough::Apply(const Plan& plan, const std::vector<std::optional<Position>>& points) {
  const auto impl = Current();
  if (!impl->Apply) throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
  return impl->Apply(plan, points);
}

}  // namespace formats
