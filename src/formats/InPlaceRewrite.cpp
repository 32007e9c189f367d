/*
 * Looks up, by file format, the rewriter that changes a file's coordinates in place. Register and
 * Find share one process-wide table seeded with the built-in rewriters, and Find accepts an entry
 * only when both its functions are set.
 */
#include "formats/InPlaceRewrite.h"

#include <utility>

#include "formats/DxfPassthrough.h"
#include "formats/FormatRegistry.h"
#include "formats/LandXmlPassthrough.h"
#include "formats/SimaPassthrough.h"

namespace formats {
namespace {

using geodata::GeoFileFormat;
using RewriterRegistry = FormatRegistry<InPlaceRewrite::Rewriter>;

// Built on first use, so either caller finds the built-in entries already there.
RewriterRegistry& Rewriters() {
  static RewriterRegistry registry(RewriterRegistry::Table{
      {static_cast<std::int32_t>(GeoFileFormat::Sima), SimaPassthrough::AsRewriter()},
      {static_cast<std::int32_t>(GeoFileFormat::Landxml), LandXmlPassthrough::AsRewriter()},
      {static_cast<std::int32_t>(GeoFileFormat::Dxf), DxfPassthrough::AsRewriter()},
  });
  return registry;
}

}  // namespace

InPlaceRewrite::Rewriter InPlaceRewrite::Register(GeoFileFormat format, Rewriter rewriter) {
  return Rewriters().Replace(format, std::move(rewriter));
}

std::optional<InPlaceRewrite::Rewriter> InPlaceRewrite::Find(GeoFileFormat format) {
  Rewriter rewriter = Rewriters().Find(format);
  if (!rewriter.MakePlan || !rewriter.Apply) return std::nullopt;
  return rewriter;
}

}  // namespace formats
