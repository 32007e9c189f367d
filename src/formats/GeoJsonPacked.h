#pragma once
// The lean way through a large GeoJSON document. Its coordinate arrays, which
// hold nearly all of its bytes, are read straight into packed numbers; the
// rest of the document (the skeleton: the text with each such array replaced
// by its number) goes through the general JSON layer, so that members,
// properties and every rule of the reader stay the same. A document this way
// cannot take (anything but arrays and numbers in coordinates, an escaped
// member name, a number out of range, deeper nesting than allowed) is left
// to the general reader, which also gives every error message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/JsonDocument.h"
#include "geodata/GeoFeature.h"

namespace formats {

class GeoJsonPackedDocument {
 public:
  // Nullopt when the text needs the general reader.
  static std::optional<GeoJsonPackedDocument> Split(std::string_view text, int maxDepth);

  const std::string& Skeleton() const { return skeleton_; }
  void DropSkeleton() { skeleton_ = std::string(); }

  // What the reader makes of a geometry object of the skeleton: its kind,
  // its runs staged for the next AddFeature; none when it has no usable
  // geometry.
  std::optional<geodata::GeometryKind> MakeGeometry(const JsonNode& geometry);
  // The staged geometry as the next feature.
  void AddFeature(std::string name, geodata::AttributeMap attributes);
  std::size_t FeatureCount() const;
  // The features made; the document is spent.
  std::shared_ptr<const geodata::PackedFeatures> Finish();

  // One coordinate array as read: an empty array, a position (numbers), a
  // run of positions (arrays of numbers), or a list of other arrays.
  struct Node {
    enum class Kind : std::uint8_t { Empty, Position, Run, List };
    Kind Type = Kind::Empty;
    std::uint8_t Stride = 2;  // position, run: numbers kept per position
    std::uint32_t Count = 0;          // run: positions; list: kids; position: numbers
    std::uint64_t FirstKid = 0;       // list
    const double* Values = nullptr;   // position, run
  };

  // The numbers of the runs, in blocks that never move; a run always lies
  // in one block.
  class Numbers {
   public:
    void BeginRun() { run_ = next_; }
    void Push(double value) {
      if (next_ == end_) Grow();
      *next_++ = value;
    }
    const double* Run() const { return run_; }
    std::size_t RunSize() const { return static_cast<std::size_t>(next_ - run_); }
    // Drops the run's numbers from n on.
    void TruncateRun(std::size_t n) { next_ = run_ + n; }

   private:
    void Grow();
    std::vector<std::unique_ptr<double[]>> blocks_;
    double* run_ = nullptr;
    double* next_ = nullptr;
    double* end_ = nullptr;
  };

 private:
  friend class GeoJsonScanner;
  class Table;

  const Node* Placeholder(const JsonNode& coordinates) const;
  bool NestedArray(const Node& node, int depth) const;
  const Node& Kid(const Node& list, std::size_t i) const { return nodes_[kids_[list.FirstKid + i]]; }
  void StageRun(const Node& run, geodata::PackedFeatures::Part role);
  bool StagePolygon(const Node& rings);

  std::string skeleton_;
  std::shared_ptr<Numbers> numbers_ = std::make_shared<Numbers>();
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> kids_;
  std::vector<std::uint32_t> roots_;  // placeholder number -> node
  std::shared_ptr<Table> table_;
};

}  // namespace formats
