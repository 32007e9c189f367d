/*
 * Reads map XML, bare or inside a ZIP, into one feature set of points, lines and polygons.
 * ChizuXmlTreeBuilder turns parse events into a flat node array in document order. ChizuMapReader
 * indexes the geometric primitives in that array by id, makes features of the thematic elements
 * that refer to them, and then adds the positions and surfaces that none of them used.
 * ChizuXmlFormat::Read runs this for each document, takes the coordinate reference from the first
 * one that is a map, and gathers headers, notes and the summary.
 */
#include "formats/ChizuXmlFormat.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "formats/ReaderSummary.h"
#include "geodata/GeoFileException.h"
#include "support/MiniZip.h"
#include "support/StrictDouble.h"
#include "support/Text.h"

namespace formats {

using geodata::GeoFeatureRecord;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeoPointRecord;

// ---- Tree ----

const std::string* ChizuXmlNode::Attribute(std::string_view name) const {
  // The builder stores local names and keeps them unique within a node, so the first match is the
  // only one. Ask for "idref", not for a prefixed name.
  for (const auto& [key, value] : attributes_) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::vector<const ChizuXmlNode*> ChizuXmlNode::Children() const {
  std::vector<const ChizuXmlNode*> children;
  ForEachChild([&children](const ChizuXmlNode& child) { children.push_back(&child); });
  return children;
}

// A node's descendants follow it directly in the array, so the subtree is one contiguous range at
// all depths: a node at index 4 with 3 descendants searches 5 to 7. This works only on nodes
// inside the tree's array, not on a copy of one.
const ChizuXmlNode* ChizuXmlNode::First(std::string_view name) const {
  for (const ChizuXmlNode* node = this + 1; node <= this + descendants_; ++node) {
    if (node->name_ == name) return node;
  }
  return nullptr;
}

// Appends without clearing, so a caller that reuses its list must empty it first. Matches nested
// inside other matches are listed too.
void ChizuXmlNode::All(std::string_view name, std::vector<const ChizuXmlNode*>& list) const {
  for (const ChizuXmlNode* node = this + 1; node <= this + descendants_; ++node) {
    if (node->name_ == name) list.push_back(node);
  }
}

// Looks the name up before adding it, so repeated element and attribute names share one entry.
std::string_view ChizuXmlTreeBuilder::Intern(std::string_view name) {
  auto it = tree_.names_.find(name);
  if (it == tree_.names_.end()) it = tree_.names_.emplace(name).first;
  return *it;
}

// Appends the element in document order and makes it the innermost open one. A second top-level
// element stops the parse, because the array would no longer be one tree.
void ChizuXmlTreeBuilder::StartElement(std::string_view name, const support::XmlElementReader& reader) {
  // Offsets between nodes are 32-bit; a document that large is no map.
  if (tree_.nodes_.size() >= std::numeric_limits<std::uint32_t>::max() || (open_.empty() && !tree_.nodes_.empty())) {
    Stop = true;
    // Build takes an empty node list as failure.
    tree_.nodes_.clear();
    return;
  }
  const auto index = static_cast<std::uint32_t>(tree_.nodes_.size());
  ChizuXmlNode& node = tree_.nodes_.emplace_back();
  node.name_ = Intern(support::XmlSax::Local(name));
  // The distance back to the parent: 3 for a node at index 7 whose parent is at 4. A real parent
  // is at least 1 away, so 0 is free to mark the root.
  node.parent_ = open_.empty() ? 0 : index - open_.back();
  node.attributes_.reserve(reader.AttributeCount());
  for (std::size_t i = 0; i < reader.AttributeCount(); ++i) {
    const std::string_view key = Intern(support::XmlSax::Local(reader.AttributeName(i)));
    std::string value(reader.AttributeValue(i));
    // Two attributes that differ only in their prefix have the same local name here. The later
    // value replaces the earlier one, which keeps names unique for Attribute.
    auto same = std::find_if(node.attributes_.begin(), node.attributes_.end(),
                             [key](const auto& a) { return a.first == key; });
    if (same != node.attributes_.end()) {
      same->second = std::move(value);
    } else {
      node.attributes_.emplace_back(key, std::move(value));
    }
  }
  // An index and not a pointer, since nodes_ may move its elements as it grows.
  open_.push_back(index);
}

// Everything appended since the element opened lies inside it. For index 4 and 8 nodes at closing
// time that is 8 - 4 - 1 = 3 descendants. First and All depend on this count.
void ChizuXmlTreeBuilder::EndElement(std::string_view) {
  if (open_.empty()) return;
  const std::uint32_t index = open_.back();
  open_.pop_back();
  tree_.nodes_[index].descendants_ = static_cast<std::uint32_t>(tree_.nodes_.size() - index - 1);
}

// Character data belongs to the innermost open element, not to its ancestors, and has no place
// outside the root. The pointer holds only until the next StartElement, which may move the nodes.
std::string* ChizuXmlTreeBuilder::Text() { return open_.empty() ? nullptr : &tree_.nodes_[open_.back()].text_; }

std::optional<ChizuXmlTree> ChizuXmlTreeBuilder::Build(support::BytesView bytes) {
  ChizuXmlTreeBuilder builder;
  // Map documents spend about 60 bytes a element: growing the array from
  // there moves it seldom, and it is never far over its size.
  builder.tree_.nodes_.reserve(bytes.size() / 64 + 16);
  // The parse must succeed, leave at least one node and close every element; otherwise descendant
  // counts would be missing and searches would be wrong.
  if (!support::XmlSax::Parse(bytes, builder) || builder.tree_.nodes_.empty() || !builder.open_.empty()) {
    return std::nullopt;
  }
  // A plain return of a member asks for a copy, so the move has to be written out.
  return std::move(builder.tree_);
}

// ---- Reading ----

namespace {

// Equality is exact on both doubles. Ring joins curves by it, so ends that differ in the last
// digit count as different points.
struct ChizuXy {
  double X = 0;
  double Y = 0;
  bool operator==(const ChizuXy&) const = default;
};
using ChizuChain = std::vector<ChizuXy>;

// ReadSurfaces stores only rings of at least 3 vertices, without a repeated closing vertex. Used
// is set once a parcel stands on the surface.
struct ChizuSurface {
  ChizuChain Outer;
  std::vector<ChizuChain> Holes;
  bool Used = false;
};

// A missing element and a blank one both read as the empty string.
std::string ChizuTrimmed(const ChizuXmlNode* node) {
  return node == nullptr ? std::string() : std::string(support::TrimWhiteSpace(node->Text()));
}

// X and Y may lie at any depth below the node. If either is missing or is not a strict number
// there is no position at all, never a half-filled one.
std::optional<ChizuXy> ChizuPosition(const ChizuXmlNode& node) {
  const ChizuXmlNode* x = node.First("X");
  const ChizuXmlNode* y = node.First("Y");
  if (x == nullptr || y == nullptr) return std::nullopt;
  const auto xv = support::StrictDouble::Parse(support::TrimWhiteSpace(x->Text()));
  const auto yv = support::StrictDouble::Parse(support::TrimWhiteSpace(y->Text()));
  if (!xv || !yv) return std::nullopt;
  return ChizuXy{*xv, *yv};
}

GeoPointRecord ChizuVertex(const ChizuXy& p) {
  GeoPointRecord v;
  v.X = p.X;
  v.Y = p.Y;
  return v;
}

std::vector<GeoPointRecord> ChizuVertices(const ChizuChain& chain) {
  std::vector<GeoPointRecord> vertices;
  vertices.reserve(chain.size());
  for (const ChizuXy& p : chain) vertices.push_back(ChizuVertex(p));
  return vertices;
}

// The zone of a "公共座標N系" text: the first run of one or two decimal
// digits of any script, read only when every digit is ASCII.
std::optional<std::int32_t> ChizuPublicZone(std::string_view text) {
  // Without this word, as in "任意座標系", the text names no public zone, whatever digits it holds.
  if (text.find("公共") == std::string_view::npos) return std::nullopt;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = support::NextCodePoint(text, pos);
    if (u_charType(static_cast<UChar32>(cp)) != U_DECIMAL_DIGIT_NUMBER) continue;
    bool ascii = cp >= U'0' && cp <= U'9';
    std::int32_t value = ascii ? static_cast<std::int32_t>(cp - U'0') : 0;
    std::size_t next = pos;
    if (next < text.size()) {
      const char32_t second = support::NextCodePoint(text, next);
      // "公共座標9系" stops at 9, while "公共座標12系" goes from 1 to 1 * 10 + 2 = 12. A third digit is not
      // looked at.
      if (u_charType(static_cast<UChar32>(second)) == U_DECIMAL_DIGIT_NUMBER) {
        ascii = ascii && second >= U'0' && second <= U'9';
        value = value * 10 + static_cast<std::int32_t>(second - U'0');
      }
    }
    // The first run of digits decides: when it is out of range or not ASCII, later numbers in the
    // text are not tried.
    if (!ascii || value < 1 || value > 19) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// The features of one map document, in the order the format gives them.
class ChizuMapReader {
 public:
  // Both references must outlive the reader. Read only appends to the set, so several readers can
  // fill one set in turn.
  ChizuMapReader(const ChizuXmlTree& tree, GeoFeatureSet& set) : tree_(tree), set_(set) {}

  // Adds the features and returns the note of counts.
  std::string Read() {
    Collect();
    ReadPositions();
    // Must follow ReadPositions, since a curve may give its vertices by reference to points, and
    // precede ReadSurfaces, which chains the curves into rings.
    ReadCurves();
    ReadSurfaces();
    ReadBoundaryPoints();
    ReadBoundaryLines();
    ReadParcels();
    // The unused passes come last, because Used is final only after ReadBoundaryPoints and
    // ReadParcels have run.
    AddUnusedPositions();
    AddUnusedSurfaces();
    // These are map sizes: a repeated id counts once, and primitives that were dropped on reading
    // do not count.
    return "GM_Point " + std::to_string(positions_.size()) + "・GM_Curve " + std::to_string(curves_.size()) +
           "・GM_Surface " + std::to_string(surfaces_.size());
  }

 private:
  struct Position {
    ChizuXy At;
    bool Used = false;
  };

  // One pass over the flat array finds the elements at any depth. Each list keeps document order,
  // which becomes the order of the features of that kind.
  void Collect() {
    for (const ChizuXmlNode& node : tree_.Nodes()) {
      const std::string_view name = node.Name();
      if (name == "GM_Point") {
        points_.push_back(&node);
      } else if (name == "GM_Curve") {
        curveNodes_.push_back(&node);
      } else if (name == "GM_Surface") {
        surfaceNodes_.push_back(&node);
      } else if (name == "筆界点") {
        boundaryPoints_.push_back(&node);
      } else if (name == "筆界線") {
        boundaryLines_.push_back(&node);
      } else if (name == "筆") {
        parcels_.push_back(&node);
      }
    }
  }

  void ReadPositions() {
    positions_.reserve(points_.size());
    for (const ChizuXmlNode* node : points_) {
      const std::string* id = node->Attribute("id");
      if (id == nullptr) continue;
      // A repeated id keeps the last readable position. A point with unreadable coordinates is
      // left out, so references to it find nothing.
      if (const auto p = ChizuPosition(*node)) positions_[*id] = Position{*p};
    }
  }

  void ReadCurves() {
    curves_.reserve(curveNodes_.size());
    std::vector<const ChizuXmlNode*> columns;
    for (const ChizuXmlNode* node : curveNodes_) {
      const std::string* id = node->Attribute("id");
      if (id == nullptr) continue;
      columns.clear();
      node->All("GM_PointArray.column", columns);
      ChizuChain vertices;
      vertices.reserve(columns.size());
      for (const ChizuXmlNode* column : columns) {
        // Coordinates written in place win over a reference. The reference is also tried when they
        // are present but unreadable.
        const ChizuXmlNode* direct = column->First("GM_Position.direct");
        if (direct != nullptr) {
          if (const auto p = ChizuPosition(*direct)) {
            vertices.push_back(*p);
            continue;
          }
        }
        // A column that yields no position either way is dropped, which leaves the curve one
        // vertex shorter.
        if (const Position* p = PositionOf(column->First("GM_PointRef.point"))) vertices.push_back(p->At);
      }
      // Stored even when empty; Ring and ReadBoundaryLines check the length themselves.
      curves_[*id] = std::move(vertices);
    }
  }

  // Joins the boundary's curves end to end in the order listed. Curves A-B, C-B and C-A give A, B,
  // then C from the reversed second curve, then A, which is dropped at the end as the closing
  // vertex: A, B, C. The first curve is taken in its stored direction, and a curve that does not
  // touch the chain is appended whole.
  ChizuChain Ring(const ChizuXmlNode* boundary) const {
    ChizuChain chain;
    if (boundary == nullptr) return chain;
    std::vector<const ChizuXmlNode*> generators;
    boundary->All("GM_CompositeCurve.generator", generators);
    for (const ChizuXmlNode* generator : generators) {
      const ChizuChain* curve = Find(curves_, generator->Attribute("idref"));
      if (curve == nullptr || curve->empty()) continue;
      auto first = curve->begin();
      auto last = curve->end();
      // A closed curve has equal ends, so it fails the front test and is walked forwards.
      if (!chain.empty() && curve->front() != chain.back() && curve->back() == chain.back()) {
        // Stored in the other direction: walk it backwards.
        auto rfirst = curve->rbegin();
        if (*rfirst == chain.back()) ++rfirst;
        chain.insert(chain.end(), rfirst, curve->rend());
        continue;
      }
      // The shared end is already in the chain and would otherwise appear twice.
      if (!chain.empty() && *first == chain.back()) ++first;
      chain.insert(chain.end(), first, last);
    }
    // Rings are kept open. The size test keeps a lone vertex from being matched with itself and
    // removed.
    if (chain.size() >= 2 && chain.back() == chain.front()) chain.pop_back();
    return chain;
  }

  void ReadSurfaces() {
    surfaces_.reserve(surfaceNodes_.size());
    std::vector<const ChizuXmlNode*> interiors;
    for (const ChizuXmlNode* node : surfaceNodes_) {
      const std::string* id = node->Attribute("id");
      if (id == nullptr) continue;
      ChizuSurface surface;
      surface.Outer = Ring(node->First("GM_SurfaceBoundary.exterior"));
      // A ring of under 3 vertices encloses nothing, so the surface is left out, and parcels that
      // refer to it give no feature.
      if (surface.Outer.size() < 3) continue;
      interiors.clear();
      node->All("GM_SurfaceBoundary.interior", interiors);
      for (const ChizuXmlNode* interior : interiors) {
        ChizuChain hole = Ring(interior);
        // A degenerate hole is dropped alone; the surface stays.
        if (hole.size() >= 3) surface.Holes.push_back(std::move(hole));
      }
      surfaces_[*id] = std::move(surface);
    }
  }

  // The primitive a thematic element stands on: the "idref" of its first
  // reference element of that name, or, when it has none, the "idref" of its
  // "形状" element, as the ministry's published files write it.
  static const std::string* ShapeRef(const ChizuXmlNode& node, std::string_view referenceName) {
    // Once a reference element exists it decides: without an "idref" the result is null, and "形状"
    // is not tried.
    if (const ChizuXmlNode* ref = node.First(referenceName)) return ref->Attribute("idref");
    const ChizuXmlNode* shape = node.First("形状");
    return shape == nullptr ? nullptr : shape->Attribute("idref");
  }

  // The element's own data: its childless children other than its shape.
  geodata::AttributeMap OwnAttributes(const ChizuXmlNode& node, std::string_view kind) {
    geodata::AttributeMap attributes;
    node.ForEachChild([&attributes](const ChizuXmlNode& child) {
      // An element with children is structure, not a value, so neither it nor its contents become
      // attributes.
      if (child.HasChildren() || child.Name() == "形状") return;
      const std::string_view text = support::TrimWhiteSpace(child.Text());
      if (!text.empty()) attributes.Set(std::string(child.Name()), std::string(text));
    });
    attributes.Set("種別", std::string(kind));
    // The features of one kind mostly carry the same names: keep them once.
    if (geodata::AttributeMap* previous = LastAttributes(kind)) {
      attributes.ShareKeysWith(*previous);
      *previous = attributes;
    }
    return attributes;
  }

  // One slot for each kind, because different kinds carry different names. A null result would
  // turn the sharing off.
  geodata::AttributeMap* LastAttributes(std::string_view kind) {
    if (kind == "筆界点") return &lastPoint_;
    if (kind == "筆界線") return &lastLine_;
    if (kind == "筆") return &lastParcel_;
    return nullptr;
  }

  void ReadBoundaryPoints() {
    for (const ChizuXmlNode* node : boundaryPoints_) {
      const std::string* idref = ShapeRef(*node, "GM_Point.idref");
      // FindMutable dereferences the id, so null is handled here first.
      Position* position = idref == nullptr ? nullptr : FindMutable(positions_, idref);
      if (position == nullptr) continue;
      geodata::AttributeMap attributes = OwnAttributes(*node, "筆界点");
      // The name is the point number, else the point name, else the id of the primitive.
      const std::string* number = attributes.Find("点番号");
      if (number == nullptr) number = attributes.Find("点番名");
      GeoPointRecord point = ChizuVertex(position->At);
      // number points into attributes, so its text is copied here, before the map is moved into
      // the feature.
      point.Name = number != nullptr ? *number : *idref;
      point.Attributes = attributes;
      set_.Features.push_back(GeoFeatureRecord(geodata::Geometry<GeoPointRecord>::Point(point), point.Name,
                                               std::move(attributes), std::string("筆界点")));
      position->Used = true;
    }
  }

  void ReadBoundaryLines() {
    for (const ChizuXmlNode* node : boundaryLines_) {
      // Curves carry no Used mark, so one that no boundary line refers to gives no feature of its
      // own.
      const ChizuChain* curve = Find(curves_, ShapeRef(*node, "GM_Curve.idref"));
      if (curve == nullptr || curve->size() < 2) continue;
      geodata::AttributeMap attributes = OwnAttributes(*node, "筆界線");
      const std::string* kind = attributes.Find("線種別");
      std::string name = kind != nullptr ? *kind : std::string("筆界線");
      set_.Features.push_back(GeoFeatureRecord(geodata::Geometry<GeoPointRecord>::Line(ChizuVertices(*curve)),
                                               std::move(name), std::move(attributes), std::string("筆界線")));
    }
  }

  // Copies the rings and leaves the surface intact, since several parcels may refer to the same
  // one.
  static geodata::Geometry<GeoPointRecord> PolygonOf(const ChizuSurface& surface) {
    std::vector<std::vector<GeoPointRecord>> holes;
    holes.reserve(surface.Holes.size());
    for (const ChizuChain& hole : surface.Holes) holes.push_back(ChizuVertices(hole));
    return geodata::Geometry<GeoPointRecord>::Polygon(ChizuVertices(surface.Outer), std::move(holes));
  }

  void ReadParcels() {
    static constexpr std::string_view kNameParts[] = {"大字名", "丁目名", "小字名", "地番"};
    for (const ChizuXmlNode* node : parcels_) {
      const std::string* idref = ShapeRef(*node, "GM_Surface.idref");
      ChizuSurface* surface = idref == nullptr ? nullptr : FindMutable(surfaces_, idref);
      if (surface == nullptr) continue;
      geodata::AttributeMap attributes = OwnAttributes(*node, "筆");
      std::string name;
      // Absent parts leave no gap: with 大字名 "本町", 地番 "5-1" and nothing else the name is "本町 5-1".
      for (std::string_view part : kNameParts) {
        const std::string* value = attributes.Find(part);
        if (value == nullptr) continue;
        if (!name.empty()) name += ' ';
        name += *value;
      }
      if (name.empty()) name = *idref;
      set_.Features.push_back(
          GeoFeatureRecord(PolygonOf(*surface), std::move(name), std::move(attributes), std::string("筆")));
      surface->Used = true;
    }
  }

  // The maps have no fixed iteration order, so the entries are sorted by id to give the same
  // output on each run. The order is ordinal: "P10" comes before "P2". The pointers stay good
  // because the map is not changed meanwhile.
  template <class Map>
  static std::vector<typename Map::const_pointer> Unused(const Map& map) {
    std::vector<typename Map::const_pointer> unused;
    for (const auto& entry : map) {
      if (!entry.second.Used) unused.push_back(&entry);
    }
    std::sort(unused.begin(), unused.end(),
              [](auto a, auto b) { return support::OrdinalCompare(a->first, b->first) < 0; });
    return unused;
  }

  // Only boundary points set Used, so a position that serves just as a curve vertex also becomes a
  // point here.
  void AddUnusedPositions() {
    const geodata::AttributeMap attributes{{"種別", "GM_Point"}};
    for (const auto* entry : Unused(positions_)) {
      GeoPointRecord point = ChizuVertex(entry->second.At);
      point.Name = entry->first;
      point.Attributes = attributes;
      set_.Features.push_back(GeoFeatureRecord(geodata::Geometry<GeoPointRecord>::Point(point), point.Name,
                                               attributes, std::string("空間属性")));
    }
  }

  void AddUnusedSurfaces() {
    const geodata::AttributeMap attributes{{"種別", "GM_Surface"}};
    for (const auto* entry : Unused(surfaces_)) {
      set_.Features.push_back(
          GeoFeatureRecord(PolygonOf(entry->second), std::string(entry->first), attributes, std::string("空間属性")));
    }
  }

  template <class Map>
  static const typename Map::mapped_type* Find(const Map& map, const std::string* id) {
    if (id == nullptr) return nullptr;
    const auto it = map.find(*id);
    return it == map.end() ? nullptr : &it->second;
  }
  // Unlike Find, this needs a non-null id.
  template <class Map>
  static typename Map::mapped_type* FindMutable(Map& map, const std::string* id) {
    const auto it = map.find(*id);
    return it == map.end() ? nullptr : &it->second;
  }
  const Position* PositionOf(const ChizuXmlNode* ref) const {
    return ref == nullptr ? nullptr : Find(positions_, ref->Attribute("idref"));
  }

  const ChizuXmlTree& tree_;
  GeoFeatureSet& set_;
  std::vector<const ChizuXmlNode*> points_, curveNodes_, surfaceNodes_, boundaryPoints_, boundaryLines_, parcels_;
  // Keyed by views of the id attributes, which the tree holds.
  std::unordered_map<std::string_view, Position> positions_;
  std::unordered_map<std::string_view, ChizuChain> curves_;
  std::unordered_map<std::string_view, ChizuSurface> surfaces_;
  geodata::AttributeMap lastPoint_, lastLine_, lastParcel_;
};

// The map documents of the input: the bytes themselves, or the XML entries of
// a ZIP outside any "__MACOSX" folder, in archive order.
std::vector<support::Bytes> ChizuDocuments(support::BytesView bytes, bool& zipped) {
  std::vector<support::Bytes> documents;
  // A ZIP is known by its first two bytes, not by a file name. Other input returns an empty list,
  // and Read then parses the caller's bytes without copying them.
  zipped = bytes.size() > 3 && bytes[0] == 'P' && bytes[1] == 'K';
  if (!zipped) return documents;
  std::vector<support::MiniZip::Entry> entries;
  try {
    entries = support::MiniZip::Unzip(bytes);
  } catch (const support::ZipException& e) {
    // Rethrown as the format's own exception type, so callers have one type to handle.
    throw GeoFileException(GeoFileErrorKind::ZipFailed, e.what());
  }
  for (auto& entry : entries) {
    const std::string_view name = entry.Name;
    // The length test comes first, because size() - 4 would wrap around for a shorter name.
    const bool xml = name.size() >= 4 && support::OrdinalIgnoreCaseEquals(name.substr(name.size() - 4), ".xml");
    if (xml && name.find("__MACOSX") == std::string_view::npos) documents.push_back(std::move(entry.Data));
  }
  return documents;
}

}  // namespace

// Throws ZipFailed for an unreadable archive, ParseFailed when no document has the root "地図", and
// NoPoints when the maps give no feature.
geodata::GeoFeatureSet ChizuXmlFormat::Read(support::BytesView bytes) {
  // Cleared first, so a note from an earlier read cannot show up with this one.
  LastReadNote.clear();
  bool zipped = false;
  std::vector<support::Bytes> documents = ChizuDocuments(bytes, zipped);
  // An archive without XML entries gives 0; the loop is skipped and the read ends in ParseFailed.
  const std::size_t count = zipped ? documents.size() : 1;

  GeoFeatureSet set;
  std::vector<std::string> notes;
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    const support::BytesView document = zipped ? support::BytesView(documents[i]) : bytes;
    std::optional<ChizuXmlTree> tree = ChizuXmlTreeBuilder::Build(document);
    if (zipped) documents[i] = {};  // its tree holds all that is needed now
    // A document that does not parse or is not a map is passed over, so other files in an archive
    // do not fail the read.
    if (!tree || tree->Root().Name() != "地図") continue;
    // Later maps only add features; their own coordinate system is not read, and the set keeps the
    // first map's reference.
    if (first) {
      first = false;
      const ChizuXmlNode& root = tree->Root();
      const std::string system = ChizuTrimmed(root.First("座標系"));
      const std::string datumText = ChizuTrimmed(root.First("測地系判別"));
      // A text that is missing, or that names both 2000 and 2011, counts as JGD2011.
      const bool jgd2000 =
          datumText.find("2000") != std::string::npos && datumText.find("2011") == std::string::npos;
      const geodata::Datum datum = jgd2000 ? geodata::Datum::Jgd2000 : geodata::Datum::Jgd2011;
      if (const auto zone = ChizuPublicZone(system)) {
        set.DeclaredRef = geodata::CoordRef(datum, geodata::Zone::Jp(*zone));
        set.DeclaredRefSource = "地図XML の座標系";
      } else {
        LastReadNote = "任意座標系の地図です。公共座標に合わせるには 2 点以上の対応点が必要です";
        // Without a public zone no DeclaredRef is set. The sidecar records a local system with its
        // datum instead.
        geodata::CrsSidecar sidecar;
        geodata::CrsSidecar::CRS crs;
        crs.Datum = jgd2000 ? "JGD2000" : "JGD2011";
        crs.System = "local";
        sidecar.Crs = std::move(crs);
        set.Sidecar = std::move(sidecar);
      }
      notes.push_back("座標系: " + (system.empty() ? std::string("記載なし") : system) +
                      " / 測地系判別: " + (datumText.empty() ? std::string("記載なし") : datumText));
      for (std::string_view name : {"地図名", "市区町村名", "版番号"}) {
        const std::string text = ChizuTrimmed(root.First(name));
        if (!text.empty()) notes.push_back(std::string(name) + ": " + text);
      }
    }
    notes.push_back(ChizuMapReader(*tree, set).Read());
  }
  if (first) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed,
                           "ルート要素が <地図> の XML がありません（地図XML ではない）");
  }

  set.EncodingLabel = "UTF-8";
  std::unordered_set<std::string> seen;
  std::vector<std::string> keys;
  // Headers follow the first feature that carries them, in ordinal order within that feature: keys
  // b, a and then c, a give a, b, c.
  set.Features.ForEach([&](const GeoFeatureRecord& feature) {
    keys.clear();
    for (const auto& [key, value] : feature.Attributes) keys.push_back(key);
    std::sort(keys.begin(), keys.end(), support::OrdinalLess{});
    for (std::string& key : keys) {
      // insert copies the key into seen, so moving it afterwards is harmless.
      if (seen.insert(key).second) set.Headers.push_back(std::move(key));
    }
  });
  if (set.Features.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");
  // Built last, because it is given the set with its features, headers and encoding label filled
  // in.
  set.Summary = ReaderSummary(set, notes);
  return set;
}

}  // namespace formats
