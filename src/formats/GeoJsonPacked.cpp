#include "formats/GeoJsonPacked.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <utility>

#include "support/HugePages.h"
#include "support/SideBySide.h"

namespace formats {

using geodata::GeometryKind;
using geodata::GeoPointRecord;
using Part = geodata::PackedFeatures::Part;
using Node = GeoJsonPackedDocument::Node;

// ---- the packed features ---------------------------------------------------

class GeoJsonPackedDocument::Table final : public geodata::PackedFeatures {
 public:
  struct RunRef {
    const double* Values = nullptr;
    std::uint32_t Count = 0;
    std::uint8_t Stride = 2;
    Part Role = Part::Coordinates;
  };
  struct Feature {
    std::string Name;
    geodata::AttributeMap Attributes;
    std::uint64_t FirstRun = 0;
    std::uint32_t RunCount = 0;
    GeometryKind Kind = GeometryKind::Point;
  };

  explicit Table(std::vector<std::shared_ptr<const Numbers>> numbers) : numbers_(std::move(numbers)) {}

  std::size_t Count() const override { return features_.size(); }
  GeometryKind KindOf(std::size_t i) const override { return features_[i].Kind; }
  const std::string& NameOf(std::size_t i) const override { return features_[i].Name; }

  void ForEachRun(std::size_t i, const std::function<void(const Run&)>& f) const override {
    const Feature& feature = features_[i];
    for (std::uint32_t k = 0; k < feature.RunCount; ++k) f(RunAt(runs_[feature.FirstRun + k]));
  }

  void Make(std::size_t i, geodata::GeoFeatureRecord& out) const override {
    const Feature& feature = features_[i];
    geodata::Geometry<GeoPointRecord> geometry;
    switch (feature.Kind) {
      case GeometryKind::Point: geometry = geodata::Geometry<GeoPointRecord>::Point({}); break;
      case GeometryKind::MultiPoint: geometry = geodata::Geometry<GeoPointRecord>::MultiPoint({}); break;
      case GeometryKind::Line: geometry = geodata::Geometry<GeoPointRecord>::Line({}); break;
      case GeometryKind::MultiLine: geometry = geodata::Geometry<GeoPointRecord>::MultiLine({}); break;
      case GeometryKind::Polygon:
      case GeometryKind::MultiPolygon: geometry = geodata::Geometry<GeoPointRecord>::MultiPolygon({}); break;
    }
    geometry.Kind = feature.Kind;
    geometry.Coordinates.clear();
    ForEachRun(i, [&geometry](const Run& run) {
      std::vector<GeoPointRecord>* list = nullptr;
      switch (run.Role) {
        case Part::Coordinates: list = &geometry.Coordinates; break;
        case Part::Line: list = &geometry.Lines.emplace_back(); break;
        case Part::Outer: list = &geometry.Polygons.emplace_back().Outer; break;
        case Part::Hole: list = &geometry.Polygons.back().Holes.emplace_back(); break;
      }
      list->reserve(run.Count());
      for (std::size_t k = 0; k < run.Values.size(); k += run.Stride) {
        GeoPointRecord& v = list->emplace_back();
        if (std::isfinite(run.Values[k])) v.Lon = run.Values[k];
        if (std::isfinite(run.Values[k + 1])) v.Lat = run.Values[k + 1];
        if (run.Stride == 3 && std::isfinite(run.Values[k + 2])) v.Height = run.Values[k + 2];
      }
    });
    if (feature.Kind == GeometryKind::Point) {
      GeoPointRecord& v = geometry.Coordinates.front();
      v.Name = feature.Name;
      v.Attributes = feature.Attributes;  // shared with the feature
    }
    out = geodata::GeoFeatureRecord(std::move(geometry), feature.Name, feature.Attributes);
  }

  Run RunAt(const RunRef& ref) const {
    Run run;
    run.Role = ref.Role;
    run.Stride = ref.Stride;
    run.Values = std::span<const double>(ref.Values, std::size_t{ref.Count} * ref.Stride);
    return run;
  }

  std::vector<std::shared_ptr<const Numbers>> numbers_;  // kept for the runs
  std::vector<RunRef> runs_;
  std::vector<Feature> features_;
  std::vector<RunRef> staged_;
  GeometryKind stagedKind_ = GeometryKind::Point;
};

void GeoJsonPackedDocument::Numbers::Grow() {
  // Blocks grow with the document, and always hold the run being read.
  constexpr std::size_t kFirstBits = 12;
  constexpr std::size_t kLargestBits = 21;
  const std::size_t run = RunSize();
  const std::size_t size =
      std::max(std::size_t{1} << std::min(kFirstBits + blocks_.size(), kLargestBits), 2 * run);
  blocks_.push_back(std::make_unique_for_overwrite<double[]>(size));
  double* block = blocks_.back().get();
  support::AdviseHugePages(block, size * sizeof(double));
  if (run > 0) std::memcpy(block, run_, run * sizeof(double));
  run_ = block;
  next_ = block + run;
  end_ = block + size;
}

// ---- the scan ---------------------------------------------------------------

// What the scan of one stretch of the text makes. Node numbers are the
// piece's own; each placeholder's place in the skeleton is kept, so that
// pieces scanned side by side are joined with the numbers of the whole.
struct GeoJsonScanPiece {
  std::string Skeleton;
  std::vector<std::size_t> Holes;  // where each root's placeholder goes
  std::shared_ptr<GeoJsonPackedDocument::Numbers> Values = std::make_shared<GeoJsonPackedDocument::Numbers>();
  std::vector<Node> Nodes;
  std::vector<std::uint32_t> Kids;
  std::vector<std::uint32_t> Roots;
};

// Walks the text once: strings are skipped as JSON strings end, containers
// are followed far enough to know where a geometry object stands, and each
// "coordinates" array of one is read into packed numbers, strictly by the
// JSON grammar. Whatever else the text holds is checked later, when the
// skeleton is parsed.
class GeoJsonScanner {
 public:
  GeoJsonScanner(std::string_view text, int maxDepth, GeoJsonScanPiece& doc)
      : p_(text.data()), end_(text.data() + text.size()), stop_(end_), copied_(p_), maxDepth_(maxDepth), doc_(doc) {}

  // Scans [begin, stop) of the text. A stretch that starts later than the
  // text does starts at an element of the root's "features" array; a stretch
  // that stops early is good only when it ends there too (AtFeature).
  GeoJsonScanner(std::string_view text, std::size_t begin, std::size_t stop, int maxDepth, GeoJsonScanPiece& doc)
      : GeoJsonScanner(text, maxDepth, doc) {
    p_ = copied_ = text.data() + begin;
    stop_ = text.data() + stop;
    if (begin > 0) frames_ = {{true, Role::Root}, {false, Role::Features}};
  }

  bool AtFeature() const {
    return p_ == stop_ && key_.data() == nullptr && frames_.size() == 2 && frames_[0].Object &&
           frames_[0].Kind == Role::Root && !frames_[1].Object && frames_[1].Kind == Role::Features;
  }

  bool Run() {
    while (p_ < stop_) {
      const char c = *p_;
      if (c == '"') {
        if (!String()) return false;
      } else if (c == '{' || c == '[') {
        const Role role = RoleOfNew(c == '{');
        if (role == Role::Coordinates) {
          if (c != '[' || !Coordinates()) return false;
          continue;
        }
        frames_.push_back({c == '{', role});
        key_ = {};
        ++p_;
      } else if (c == '}' || c == ']') {
        if (!frames_.empty()) frames_.pop_back();
        key_ = {};
        ++p_;
      } else if (c == ',') {
        key_ = {};
        ++p_;
      } else {
        // A number or a literal as a member value: a "coordinates" member of
        // a geometry that is no array needs the general reader.
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ':' && RoleOfNew(false) == Role::Coordinates) {
          return false;
        }
        ++p_;
      }
    }
    // A stretch that ran past its stop is of no use (see AtFeature).
    if (p_ == stop_) doc_.Skeleton.append(copied_, stop_);
    return true;
  }

 private:
  // Where an object stands: the root, a geometry, the features array, a
  // feature, the geometries array of a collection, or elsewhere.
  enum class Role : std::uint8_t { Root, Geometry, Features, Feature, Geometries, Other, Coordinates };
  struct Frame {
    bool Object;
    Role Kind;
  };

  // The role of a value that starts here, from its container and member name.
  Role RoleOfNew(bool object) const {
    if (frames_.empty()) return Role::Root;
    const Frame& parent = frames_.back();
    if (!parent.Object) {
      if (!object) return Role::Other;
      if (parent.Kind == Role::Features) return Role::Feature;
      if (parent.Kind == Role::Geometries) return Role::Geometry;
      return Role::Other;
    }
    const bool geometry = parent.Kind == Role::Root || parent.Kind == Role::Geometry;
    if (geometry && key_ == "coordinates") return Role::Coordinates;
    if (geometry && key_ == "geometries" && !object) return Role::Geometries;
    if ((parent.Kind == Role::Root || parent.Kind == Role::Feature) && key_ == "geometry" && object) {
      return Role::Geometry;
    }
    if (parent.Kind == Role::Root && key_ == "features" && !object) return Role::Features;
    return Role::Other;
  }

  // Skips a string; a member name is kept for the value that follows.
  bool String() {
    const char* start = ++p_;
    bool escaped = false;
    while (p_ < end_ && *p_ != '"') {
      if (*p_ == '\\') {
        escaped = true;
        ++p_;
      }
      ++p_;
    }
    if (p_ >= end_) return false;
    const std::string_view text(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    if (!frames_.empty() && frames_.back().Object && key_.data() == nullptr) {
      // An escaped member name might spell one the scan looks for.
      if (escaped) return false;
      key_ = text;
    }
    return true;
  }

  void SkipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool Coordinates() {
    const char* start = p_;
    const std::optional<std::uint32_t> node = Array(static_cast<int>(frames_.size()) + 1);
    if (!node) return false;
    doc_.Skeleton.append(copied_, start);
    doc_.Holes.push_back(doc_.Skeleton.size());
    doc_.Roots.push_back(*node);
    copied_ = p_;
    return true;
  }

  std::uint32_t AddNode(const Node& node) {
    doc_.Nodes.push_back(node);
    return static_cast<std::uint32_t>(doc_.Nodes.size() - 1);
  }

  static bool StartsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }

  // One array at p_ ('['), depth counted from the root; its node.
  std::optional<std::uint32_t> Array(int depth) {
    if (depth > maxDepth_) return std::nullopt;
    ++p_;
    SkipBlanks();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return AddNode(Node{});
    }
    if (p_ < end_ && StartsNumber(*p_)) {
      double values[3];
      std::uint32_t n = 0;
      if (!Numbers(values, n)) return std::nullopt;
      auto& numbers = *doc_.Values;
      numbers.BeginRun();
      for (std::uint32_t k = 0; k < std::min<std::uint32_t>(n, 3); ++k) numbers.Push(values[k]);
      if (n < 2) numbers.Push(std::numeric_limits<double>::quiet_NaN());
      return AddNode(Node{Node::Kind::Position, static_cast<std::uint8_t>(n >= 3 ? 3 : 2), n, 0, numbers.Run()});
    }
    if (p_ >= end_ || *p_ != '[') return std::nullopt;
    const char* inner = p_ + 1;
    while (inner < end_ && (*inner == ' ' || *inner == '\t' || *inner == '\n' || *inner == '\r')) ++inner;
    if (inner < end_ && StartsNumber(*inner)) return Run(depth);
    std::vector<std::uint32_t> kids;
    for (;;) {
      if (p_ >= end_ || *p_ != '[') return std::nullopt;
      const std::optional<std::uint32_t> kid = Array(depth + 1);
      // A position among other arrays needs the general reader.
      if (!kid || doc_.Nodes[*kid].Type == Node::Kind::Position) return std::nullopt;
      kids.push_back(*kid);
      if (!NextElement()) return std::nullopt;
      if (*p_ == ']') break;
    }
    ++p_;
    Node node{Node::Kind::List, 2, static_cast<std::uint32_t>(kids.size()), doc_.Kids.size(), nullptr};
    doc_.Kids.insert(doc_.Kids.end(), kids.begin(), kids.end());
    return AddNode(node);
  }

  // After an element: blanks, then ',' (passed, blanks skipped) or ']' (left
  // at p_).
  bool NextElement() {
    SkipBlanks();
    if (p_ >= end_) return false;
    if (*p_ == ',') {
      ++p_;
      SkipBlanks();
      return p_ < end_ && *p_ != ']';
    }
    return *p_ == ']';
  }

  // An array of positions, each of at least two numbers, at p_ ('[').
  std::optional<std::uint32_t> Run(int depth) {
    if (depth + 1 > maxDepth_) return std::nullopt;
    auto& numbers = *doc_.Values;
    numbers.BeginRun();
    std::uint32_t count = 0;
    std::uint8_t stride = 0;
    for (;;) {
      if (p_ >= end_ || *p_ != '[') return std::nullopt;
      ++p_;
      SkipBlanks();
      double values[3];
      std::uint32_t n = 0;
      if (!Numbers(values, n) || n < 2) return std::nullopt;
      const std::uint8_t wanted = n >= 3 ? 3 : 2;
      if (stride == 0) stride = wanted;
      if (stride == 2 && wanted == 3) {
        // The first height: the positions before it get none.
        const std::vector<double> pairs(numbers.Run(), numbers.Run() + numbers.RunSize());
        numbers.TruncateRun(0);
        for (std::size_t k = 0; k < pairs.size(); k += 2) {
          numbers.Push(pairs[k]);
          numbers.Push(pairs[k + 1]);
          numbers.Push(std::numeric_limits<double>::quiet_NaN());
        }
        stride = 3;
      }
      numbers.Push(values[0]);
      numbers.Push(values[1]);
      if (stride == 3) numbers.Push(n >= 3 ? values[2] : std::numeric_limits<double>::quiet_NaN());
      if (count == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      ++count;
      if (!NextElement()) return std::nullopt;
      if (*p_ == ']') break;
    }
    ++p_;
    return AddNode(Node{Node::Kind::Run, stride, count, 0, numbers.Run()});
  }

  // The numbers of a position up to its ']' (passed); the first three kept.
  bool Numbers(double (&values)[3], std::uint32_t& n) {
    for (;;) {
      double value = 0;
      if (!Number(value)) return false;
      if (n < 3) values[n] = value;
      if (n == std::numeric_limits<std::uint32_t>::max()) return false;
      ++n;
      if (!NextElement()) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
    }
  }

  // A number by the JSON grammar, with the value the JSON layer gives it:
  // an integer token is read as an integer, so "-0" is zero.
  bool Number(double& value) {
    const char* start = p_;
    const bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ >= end_) return false;
    // The significant digits as an integer and the power of ten they are
    // scaled by, for the short way below; a digit past the 19th makes the
    // mantissa partial and the number goes the full way.
    std::uint64_t mantissa = 0;
    int kept = 0;
    bool whole = true;  // every significant digit is in the mantissa
    int scale = 0;
    const auto take = [&](char c) {
      if (kept == 0 && c == '0') return;
      if (kept < 19) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        ++kept;
      } else {
        whole = false;
      }
    };
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      for (; p_ < end_ && *p_ >= '0' && *p_ <= '9'; ++p_) take(*p_);
    } else {
      return false;
    }
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      const char* digits = ++p_;
      for (; p_ < end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
        if (scale > -100000) --scale;
        take(*p_);
      }
      if (p_ == digits) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      const bool down = p_ < end_ && *p_ == '-';
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* digits = p_;
      int exponent = 0;
      for (; p_ < end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
        if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
      }
      if (p_ == digits) return false;
      scale += down ? -exponent : exponent;
    }
    // Nearly every coordinate has at most 15 significant digits and a small
    // exponent: the mantissa and the power of ten are then both exact
    // doubles, and one multiplication or division rounds the value
    // correctly, as the full conversion would.
    constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;
    if (whole && mantissa <= kExactMantissa && scale >= -22 && scale <= 22) {
      const double m = static_cast<double>(mantissa);
      value = scale < 0 ? m / kExactPowersOfTen[-scale] : m * kExactPowersOfTen[scale];
      if (negative) value = -value;
    } else {
      const auto [ptr, error] = std::from_chars(start, p_, value);
      if (error != std::errc() || ptr != p_ || !std::isfinite(value)) return false;
    }
    if (integer && value == 0) value = 0;  // "-0" is the integer zero
    return true;
  }

  static constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

  const char* p_;
  const char* end_;
  const char* stop_;
  const char* copied_;
  int maxDepth_;
  GeoJsonScanPiece& doc_;
  std::vector<Frame> frames_;
  std::string_view key_;  // the member name whose value comes next
};

namespace {

// Where a feature object seems to start: a '{' after a ',' whose first member
// is "type": "Feature". A guess only, which the scan of the stretch before it
// confirms or not.
std::size_t GeoJsonFeatureStartAfter(std::string_view text, std::size_t from, std::size_t limit) {
  constexpr std::string_view kType = "\"type\"";
  constexpr std::string_view kFeature = "\"Feature\"";
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (std::size_t t = text.find(kType, from); t != std::string_view::npos && t < limit; t = text.find(kType, t + 1)) {
    std::size_t q = t + kType.size();
    while (q < text.size() && blank(text[q])) ++q;
    if (q >= text.size() || text[q] != ':') continue;
    ++q;
    while (q < text.size() && blank(text[q])) ++q;
    if (text.compare(q, kFeature.size(), kFeature) != 0) continue;
    std::size_t b = t;
    while (b > from && blank(text[b - 1])) --b;
    if (b <= from || text[b - 1] != '{') continue;
    std::size_t c = --b;
    while (c > from && blank(text[c - 1])) --c;
    if (c > from && text[c - 1] == ',') return b;
  }
  return std::string_view::npos;
}

// Pieces scanned side by side: at most one per core, and no more than this.
constexpr unsigned kGeoJsonMostPieces = 8;

// The stretches' starts: the text's start, then feature starts.
std::vector<std::size_t> GeoJsonPieceStarts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  const std::size_t pieces =
      std::min(support::CoresFor(kGeoJsonMostPieces), text.size() / std::max<std::size_t>(1, GeoJsonPackedDocument::PieceBytes));
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t guess = std::max(text.size() / pieces * k, starts.back() + 1);
    const std::size_t next = text.size() / pieces * (k + 1);
    const std::size_t start = GeoJsonFeatureStartAfter(text, guess, next);
    if (start != std::string_view::npos) starts.push_back(start);
  }
  return starts;
}

// Scans the stretches side by side; nullopt when a stretch fails or does not
// end where the next begins.
std::optional<std::vector<GeoJsonScanPiece>> GeoJsonScanPieces(std::string_view text, int maxDepth,
                                                               const std::vector<std::size_t>& starts) {
  const std::size_t n = starts.size();
  std::vector<GeoJsonScanPiece> pieces(n);
  std::vector<char> good(n, 0);
  support::RunSideBySide(n, [&](std::size_t k) {
    const std::size_t stop = k + 1 < n ? starts[k + 1] : text.size();
    GeoJsonScanner scanner(text, starts[k], stop, maxDepth, pieces[k]);
    good[k] = scanner.Run() && (k + 1 == n || scanner.AtFeature());
  });
  if (std::find(good.begin(), good.end(), 0) != good.end()) return std::nullopt;
  return pieces;
}

}  // namespace

std::optional<GeoJsonPackedDocument> GeoJsonPackedDocument::Split(std::string_view text, int maxDepth) {
  const std::vector<std::size_t> starts = GeoJsonPieceStarts(text);
  std::optional<std::vector<GeoJsonScanPiece>> pieces;
  if (starts.size() > 1) pieces = GeoJsonScanPieces(text, maxDepth, starts);
  if (!pieces) {
    // One stretch: the whole text, as the only piece.
    pieces.emplace(1);
    GeoJsonScanner scanner(text, maxDepth, pieces->front());
    if (!scanner.Run()) return std::nullopt;
  }

  // Joined in order: node numbers shifted by the nodes before, each root's
  // placeholder its number in the whole document.
  GeoJsonPackedDocument doc;
  doc.pieces_ = pieces->size();
  std::size_t skeleton = 0;
  for (const GeoJsonScanPiece& piece : *pieces) skeleton += piece.Skeleton.size() + 24 * piece.Holes.size();
  doc.skeleton_.reserve(skeleton);
  for (GeoJsonScanPiece& piece : *pieces) {
    const std::size_t nodes = doc.nodes_.size();
    const std::size_t kids = doc.kids_.size();
    if (nodes + piece.Nodes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    for (Node& node : piece.Nodes) {
      if (node.Type == Node::Kind::List) node.FirstKid += kids;
    }
    doc.nodes_.insert(doc.nodes_.end(), piece.Nodes.begin(), piece.Nodes.end());
    for (const std::uint32_t kid : piece.Kids) doc.kids_.push_back(static_cast<std::uint32_t>(kid + nodes));
    std::size_t copied = 0;
    for (std::size_t r = 0; r < piece.Roots.size(); ++r) {
      doc.skeleton_.append(piece.Skeleton, copied, piece.Holes[r] - copied);
      copied = piece.Holes[r];
      // Blanks around the number keep it one token wherever it stands.
      char number[24];
      doc.skeleton_ += ' ';
      doc.skeleton_.append(number, std::to_chars(number, number + sizeof number, doc.roots_.size()).ptr);
      doc.skeleton_ += ' ';
      doc.roots_.push_back(static_cast<std::uint32_t>(piece.Roots[r] + nodes));
    }
    doc.skeleton_.append(piece.Skeleton, copied);
    doc.numbers_.push_back(std::move(piece.Values));
    piece = GeoJsonScanPiece{};
  }
  doc.table_ = std::make_shared<Table>(doc.numbers_);
  return doc;
}

// ---- geometries over the nodes, as the reader makes them from arrays -------

const Node* GeoJsonPackedDocument::Placeholder(const JsonNode& coordinates) const {
  const std::optional<std::uint64_t> index = coordinates.UInt64();
  if (!index || *index >= roots_.size()) return nullptr;
  return &nodes_[roots_[static_cast<std::size_t>(*index)]];
}

bool GeoJsonPackedDocument::NestedArray(const Node& node, int depth) const {
  if (depth <= 1) return true;
  switch (node.Type) {
    case Node::Kind::Empty: return true;
    case Node::Kind::Position: return false;
    case Node::Kind::Run: return depth == 2;
    case Node::Kind::List:
      for (std::uint32_t i = 0; i < node.Count; ++i) {
        if (!NestedArray(Kid(node, i), depth - 1)) return false;
      }
      return true;
  }
  return false;
}

void GeoJsonPackedDocument::StageRun(const Node& run, Part role) {
  const std::uint32_t count = run.Type == Node::Kind::Position ? 1 : run.Count;
  table_->staged_.push_back(Table::RunRef{run.Values, count, run.Stride, role});
}

bool GeoJsonPackedDocument::StagePolygon(const Node& rings) {
  bool outer = true;
  for (std::uint32_t i = 0; rings.Type == Node::Kind::List && i < rings.Count; ++i) {
    // Only a run holds valid vertices; a ring needs three.
    const Node& ring = Kid(rings, i);
    if (ring.Type != Node::Kind::Run || ring.Count < 3) continue;
    StageRun(ring, outer ? Part::Outer : Part::Hole);
    outer = false;
  }
  return !outer;
}

std::optional<GeometryKind> GeoJsonPackedDocument::MakeGeometry(const JsonNode& geometry) {
  table_->staged_.clear();
  const JsonNode typeNode = geometry.Member("type");
  if (!typeNode.IsString()) return std::nullopt;
  const std::string_view type = typeNode.Text();
  const Node* coords = Placeholder(geometry.Member("coordinates"));
  if (coords == nullptr) return std::nullopt;
  // Valid vertices stand only in runs (and a position, for a point).
  const bool run = coords->Type == Node::Kind::Run;
  std::optional<GeometryKind> kind;
  if (type == "Point") {
    if (coords->Type != Node::Kind::Position || coords->Count < 2) return std::nullopt;
    StageRun(*coords, Part::Coordinates);
    kind = GeometryKind::Point;
  } else if (type == "MultiPoint" || type == "LineString") {
    if (!run || (type == "LineString" && coords->Count < 2)) return std::nullopt;
    StageRun(*coords, Part::Coordinates);
    kind = type == "MultiPoint" ? GeometryKind::MultiPoint : GeometryKind::Line;
  } else if (type == "MultiLineString") {
    if (!NestedArray(*coords, 3) || coords->Type != Node::Kind::List) return std::nullopt;
    for (std::uint32_t i = 0; i < coords->Count; ++i) {
      const Node& line = Kid(*coords, i);
      if (line.Type == Node::Kind::Run && line.Count >= 2) StageRun(line, Part::Line);
    }
    if (table_->staged_.empty()) return std::nullopt;
    kind = GeometryKind::MultiLine;
  } else if (type == "Polygon") {
    if (!NestedArray(*coords, 3) || !StagePolygon(*coords)) return std::nullopt;
    kind = GeometryKind::Polygon;
  } else if (type == "MultiPolygon") {
    if (!NestedArray(*coords, 4) || coords->Type != Node::Kind::List) return std::nullopt;
    for (std::uint32_t i = 0; i < coords->Count; ++i) StagePolygon(Kid(*coords, i));
    if (table_->staged_.empty()) return std::nullopt;
    kind = GeometryKind::MultiPolygon;
  }
  if (kind) table_->stagedKind_ = *kind;
  return kind;
}

void GeoJsonPackedDocument::AddFeature(std::string name, geodata::AttributeMap attributes) {
  Table& table = *table_;
  Table::Feature feature;
  feature.Name = std::move(name);
  feature.Attributes = std::move(attributes);
  feature.FirstRun = table.runs_.size();
  feature.RunCount = static_cast<std::uint32_t>(table.staged_.size());
  feature.Kind = table.stagedKind_;
  table.runs_.insert(table.runs_.end(), table.staged_.begin(), table.staged_.end());
  table.staged_.clear();
  table.features_.push_back(std::move(feature));
}

std::size_t GeoJsonPackedDocument::FeatureCount() const { return table_->features_.size(); }

std::shared_ptr<const geodata::PackedFeatures> GeoJsonPackedDocument::Finish() {
  nodes_ = {};
  kids_ = {};
  roots_ = {};
  skeleton_ = {};
  return std::move(table_);
}

}  // namespace formats
