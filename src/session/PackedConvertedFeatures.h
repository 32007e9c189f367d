#pragma once
// The converted features of a run over a packed feature table (a large
// GeoJSON read the lean way), held compactly: the converted vertices in a
// ConvertedPointStore, and per feature only its count of failed vertices and
// its worst correction quality. A feature's source record is made again from
// the packed table, which stays shared with the session's input, and
// prepared again as the run prepared it; its converted geometry is made
// from the store. The result set lists the same records the run would
// otherwise have kept, without a record per vertex for the whole set.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "geodata/Ccq.h"
#include "geodata/ConversionResult.h"
#include "geodata/GeoFeature.h"
#include "geodata/Helmert2D.h"
#include "geodata/RecordList.h"
#include "session/ConvertedPointStore.h"

namespace session {

// What a run does to the input's vertices before converting them, in this
// order: the 2D Helmert fit moves plane coordinates, the axes are swapped,
// the heights are dropped.
struct SourcePreparation {
  std::optional<geodata::Helmert2D> Helmert;
  bool SwapAxes = false;
  bool DropHeights = false;

  bool Changes() const { return Helmert || SwapAxes || DropHeights; }
  geodata::GeoPointRecord Apply(const geodata::GeoPointRecord& p) const;
  void Apply(geodata::GeoFeatureRecord& feature) const;
};

class PackedConvertedFeatures final : public geodata::RecordTable<geodata::ConvertedFeature> {
 public:
  // input: the packed features (a list sharing the session's table).
  PackedConvertedFeatures(geodata::FeatureList input, SourcePreparation preparation, std::size_t referenceCount);

  // The input's feature i as the run converts it, made in out.
  void Source(std::size_t i, geodata::GeoFeatureRecord& out) const;
  // The vertices of that feature in ForEachVertex order, straight from the
  // packed runs: each as Source has it but for the name and attributes a
  // point feature's vertex also carries, which no conversion reads. The
  // reference is valid during the call only.
  void ForEachSourceVertex(std::size_t i, const std::function<void(const geodata::GeoPointRecord&)>& f) const;
  std::size_t SourceCount() const { return input_.size(); }

  // The next feature's vertices in ForEachVertex order, then the feature.
  void AddVertex(const geodata::ConvertedPoint& point) { points_.Add(point); }
  void EndFeature(std::int32_t failedVertices, const geodata::Ccq& worst);

  std::size_t Count() const override { return features_.size(); }

  // What the closing lines of a run ask of every feature, answered without
  // making the records: how many features are complete, and whether a
  // vertex of one has an ellipsoidal height or, for reference k, a passed
  // orthometric height.
  std::size_t CompleteCount() const;
  bool AnyCompleteHeight(std::optional<std::size_t> orthometricRef) const;
  void Make(std::size_t i, geodata::ConvertedFeature& out) const override;

 private:
  struct Feature {
    ConvertedPointStore::Cursor First;
    geodata::Ccq Worst;
    std::int32_t Failed = 0;
  };

  geodata::FeatureList input_;
  const geodata::RecordTable<geodata::GeoFeatureRecord>* table_;
  const geodata::PackedFeatures* packed_;  // the table, when packed
  SourcePreparation preparation_;
  ConvertedPointStore points_;
  ConvertedPointStore::Cursor next_;
  std::vector<Feature> features_;
};

}  // namespace session
