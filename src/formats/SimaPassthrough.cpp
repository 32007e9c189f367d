#include "formats/SimaPassthrough.h"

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

std::shared_ptr<const SimaPassthrough::Implementation>& Installed() {
  static std::shared_ptr<const SimaPassthrough::Implementation> installed =
      std::make_shared<const SimaPassthrough::Implementation>();
  return installed;
}

std::shared_ptr<const SimaPassthrough::Implementation> Current() {
  std::lock_guard<std::mutex> hold(ImplementationLock());
  return Installed();
}

}  // namespace

SimaPassthrough::Implementation SimaPassthrough::Replace(Implementation implementation) {
  auto next = std::make_shared<const Implementation>(std::move(implementation));
  std::lock_guard<std::mutex> hold(ImplementationLock());
  Implementation previous = *Installed();
  Installed() = std::move(next);
  return previous;
}

SimaPassthrough::Plan SimaPassthrough::MakePlan(support::BytesView bytes) {
  const auto impl = Current();
  if (!impl->MakePlan) throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
  return impl->MakePlan(bytes);
}

SimaPassthrough::ApplyResult SimaPassthrough::Apply(const Plan& plan, const std::vector<ConvertedPoint>& points) {
  const auto impl = Current();
  if (!impl->Apply) throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
  return impl->Apply(plan, points);
}

}  // namespace formats
