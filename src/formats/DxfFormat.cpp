/*
 * Reads and writes ASCII DXF. Reading decodes the bytes, cuts the text into code and value pairs,
 * picks out sections and entities as spans over those pairs, and lets DxfReader turn the entities
 * into features; the views point into the decoded text, which must outlive them. The OBJECTS
 * section is evaluated before ENTITIES, because its reference and shift decide how vertices are
 * read. Writing goes twice over the converted features: DxfWriteJob first gathers layers, extents
 * and zone, then emits the sections, and puts the header in front last because it needs the final
 * handle.
 */
#include "formats/DxfFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <span>
#include <unordered_map>
#include <tuple>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "formats/CsvParser.h"
#include "geodata/CrsWkt.h"
#include "geodata/FormatSettings.h"
#include "geodata/GeoFileException.h"
#include "support/FixedDecimal.h"
#include "support/StrictDouble.h"
#include "support/Text.h"
#include "support/TextEncodings.h"

namespace formats {
namespace {

using geodata::GeoFeatureRecord;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeoPointRecord;
using Pair = DxfFormat::Pair;
using Cell = DxfFormat::Cell;

constexpr std::string_view kNoSection =
    "DXF（ASCII）として読み取れません（SECTION がありません）。DWG・バイナリ DXF は対象外です";
constexpr std::string_view kNoGeodata =
    "座標系の宣言（GEODATA）がありません。入力座標系を選ぶか、任意座標として 2 点以上の対応点で位置合わせしてください";
constexpr std::string_view kUnknownGeodata =
    "GEODATA の座標系を判定できませんでした。入力座標系を選ぶか、任意座標として位置合わせしてください";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ---- Decoding and pairs ------------------------------------------------------

// The code page declared by the value line of the "$DWGCODEPAGE" group
// (the name's line and the code line skipped); none when there is none.
std::optional<support::TextEncoding> DeclaredEncoding(support::BytesView bytes) {
  // Only the first 20000 bytes are searched; a declaration further on is not seen and the
  // encodings are then tried in turn.
  const std::string_view head = support::AsChars(bytes.first(std::min<std::size_t>(bytes.size(), 20000)));
  const std::size_t name = head.find("$DWGCODEPAGE");
  if (name == std::string_view::npos) return std::nullopt;
  std::size_t pos = support::LineAt(head, name).Next;  // past the rest of the name's line
  pos = support::LineAt(head, pos).Next;                // past the code line
  if (pos >= head.size()) return std::nullopt;
  const std::string_view line = head.substr(pos, support::LineAt(head, pos).End - pos);
  std::string value;
  std::size_t i = 0;
  // Takes at most 120 code points, so a very long line costs little.
  for (int count = 0; count < 120 && i < line.size(); ++count) {
    support::AppendUtf8(value, support::NextCodePoint(line, i));
  }
  value = support::ToUpperInvariant(value);
  // A substring is enough, so "ANSI_932" selects code page 932. A code page matching neither test
  // counts as undeclared.
  if (value.find("932") != std::string::npos) return support::TextEncodings::Cp932();
  if (value.find("UTF") != std::string::npos) return support::TextEncodings::Utf8();
  return std::nullopt;
}

std::string LabelOf(support::TextEncoding encoding) {
  // The callers pass only UTF-8 or code page 932, so anything else than UTF-8 can be labelled
  // Shift-JIS.
  return encoding == support::TextEncodings::Utf8() ? "UTF-8" : "Shift-JIS";
}

// The code of a code line: blanks and tabs around, an optional sign, 1 to 9 digits.
std::optional<std::int32_t> CodeOf(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  bool negative = false;
  if (!line.empty() && (line.front() == '+' || line.front() == '-')) {
    negative = line.front() == '-';
    line.remove_prefix(1);
  }
  // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits.
  if (line.empty() || line.size() > 9) return std::nullopt;
  std::int32_t code = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
  }
  return negative ? -code : code;
}

// ---- Entities ------------------------------------------------------------------

std::optional<double> Number(std::string_view text) {
  // Trimmed because pair values are kept with the blanks that DXF files put around numbers.
  return support::StrictDouble::Parse(CsvParser::TrimWhitespaces(text));
}

// An entity with the lookups the reader needs.
struct Entity : DxfFormat::Entity {
  // Returns the first value in file order, or null when the code is absent. The pointer leads into
  // the pair list and is good only as long as that list.
  const std::string_view* First(std::int32_t code) const {
    for (const Pair& p : Groups) {
      if (p.Code == code) return &p.Value;
    }
    return nullptr;
  }
  // The first value of the code as a number, when it is there and reads.
  std::optional<double> NumberOf(std::int32_t code) const {
    const std::string_view* v = First(code);
    return v ? Number(*v) : std::nullopt;
  }
  // Bit 1 of the integer part of code 70.
  bool Closed() const {
    const std::optional<double> flags = NumberOf(70);
    // The negated comparison also refuses NaN, so the cast below gets only values that fit 64
    // bits.
    if (!flags || !(std::fabs(*flags) < 9.0e15)) return false;  // larger values are even
    // Other flag bits do not matter: 129 is 128 + 1 and so counts as closed.
    return (static_cast<std::int64_t>(*flags) & 1) != 0;
  }
};

// Point indices by cell: the cells' runs of indices (in index order) in one
// array, found through an open-addressed table, so that a lookup touches one
// or two slots and no node per cell.
class CellGrid {
 public:
  explicit CellGrid(std::vector<std::pair<Cell, std::uint32_t>> entries) {
    // Sorting by cell and then by index makes each cell's entries adjacent, which the run building
    // below depends on.
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
      return std::tie(x.first.A, x.first.B, x.second) < std::tie(y.first.A, y.first.B, y.second);
    });
    std::size_t cells = 0;
    // Counts the distinct cells: an entry adds one when it differs from the one before it.
    for (std::size_t i = 0; i < entries.size(); ++i) cells += i == 0 || !(entries[i].first == entries[i - 1].first);
    // A power of two, so that a mask can replace the remainder, and at least twice the cells, so
    // that empty slots remain to end a search. Nine cells give 32 slots.
    std::size_t capacity = 16;
    while (capacity < 2 * cells) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
    indices_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size();) {
      const Cell cell = entries[i].first;
      const auto begin = static_cast<std::uint32_t>(indices_.size());
      // Gathers one whole cell and moves the outer loop on by that run. A run has at least one
      // entry, so a stored slot never has the count 0 that marks an empty one.
      for (; i < entries.size() && entries[i].first == cell; ++i) indices_.push_back(entries[i].second);
      // A taken slot sends the cell to the next free one, wrapping at the end; Find walks the same
      // path.
      std::size_t slot = Hash(cell) & mask_;
      while (slots_[slot].Count != 0) slot = (slot + 1) & mask_;
      slots_[slot] = {cell, begin, static_cast<std::uint32_t>(indices_.size()) - begin};
    }
  }

  std::span<const std::uint32_t> Find(const Cell& cell) const {
    // Cells are never removed, so the first empty slot proves that the cell is absent.
    for (std::size_t slot = Hash(cell) & mask_; slots_[slot].Count != 0; slot = (slot + 1) & mask_) {
      if (slots_[slot].Key == cell) return std::span<const std::uint32_t>(indices_).subspan(slots_[slot].Begin, slots_[slot].Count);
    }
    return {};
  }

 private:
  struct Slot {
    Cell Key;
    std::uint32_t Begin = 0;
    std::uint32_t Count = 0;  // 0: empty
  };
  // splitmix64 of the pair: neighbouring cells spread over the table.
  static std::size_t Hash(const Cell& c) {
    std::uint64_t z = static_cast<std::uint64_t>(c.A) * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(c.B);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(z ^ (z >> 31));
  }
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> indices_;
  std::size_t mask_ = 0;
};

// A point feature while its name is open.
struct PointItem {
  GeoPointRecord Vertex;
  geodata::AttributeMap Attributes;
  std::optional<std::string> Layer;
};

struct TextItem {
  std::string Text;
  GeoPointRecord Vertex;
};

// Collects points, figures and texts in one pass and joins them afterwards. ReadEntities comes
// first, then Features; Notes and Skipped are complete only after Features, which adds leftover
// texts and unread entities to them.
class DxfReader {
 public:
  DxfReader(bool geographic, double dx, double dy)
      : geographic_(geographic), axisNorth_(geodata::FormatSettings::DxfXAxisNorth), dx_(dx), dy_(dy) {}

  void ReadEntities(std::span<const Pair> pairs);
  // Names points from texts; the features, points first.
  std::vector<GeoFeatureRecord> Features();
  const std::vector<std::string>& Notes() const { return notes_; }
  std::vector<std::string> Headers() const;
  std::int32_t Skipped() const { return skipped_; }

 private:
  GeoPointRecord MakeVertex(double x, double y, std::optional<double> height) const;
  // The vertex of (xCode, yCode, zCode); none when x or y is there but does
  // not read. zCode < 0 gives no height.
  std::optional<GeoPointRecord> VertexOf(const Entity& e, std::int32_t xCode, std::int32_t yCode,
                                         std::int32_t zCode) const;
  std::optional<std::pair<double, double>> Planar(const GeoPointRecord& v) const;
  // The key is a view into the decoded text or a literal, so the text must outlive the reader.
  void NotRead(std::string_view type) { ++unread_[type]; }
  const geodata::AttributeMap& EntityAttributes(std::string_view type);
  std::size_t ReadInsert(const std::vector<Entity>& entities, std::size_t i);
  std::size_t ReadPolyline(const std::vector<Entity>& entities, std::size_t i);
  void ReadLwPolyline(const Entity& e);
  void Figure(std::vector<GeoPointRecord> vertices, bool closed, std::string_view type, std::optional<std::string> layer);
  void NameFromTexts();

  bool geographic_;
  bool axisNorth_;
  double dx_;
  double dy_;
  // One counter for all figure kinds, raised even for an entity that then cannot be read. The
  // numbers in "L3" or "A4" thus follow the order in the drawing and may have gaps.
  std::int32_t figure_ = 0;
  std::int32_t skipped_ = 0;
  std::vector<std::string> notes_;
  std::vector<PointItem> points_;
  std::vector<GeoFeatureRecord> figures_;
  std::vector<TextItem> texts_;
  std::unordered_map<std::string_view, std::int32_t> unread_;
  std::unordered_map<std::string_view, geodata::AttributeMap> typeAttributes_;
  // Attribute tags in order of first appearance, each once; they become the extra headers.
  std::vector<std::string> tags_;
};

std::optional<std::string> LayerOf(const Entity& e) {
  const std::string_view* layer = e.First(8);
  return layer ? std::optional<std::string>(*layer) : std::nullopt;
}

GeoPointRecord DxfReader::MakeVertex(double x, double y, std::optional<double> height) const {
  GeoPointRecord v;
  // The shift is in drawing axes, so it must be added before the axes are assigned below.
  x += dx_;
  y += dy_;
  if (geographic_) {
    v.Lat = y;
    v.Lon = x;
  } else if (axisNorth_) {
    v.X = x;
    v.Y = y;
  } else {
    // A drawing whose x axis points east has its axes swapped: the drawing point (100, 200)
    // becomes X 200 and Y 100.
    v.X = y;
    v.Y = x;
  }
  v.Height = height;
  return v;
}

std::optional<GeoPointRecord> DxfReader::VertexOf(const Entity& e, std::int32_t xCode, std::int32_t yCode,
                                                  std::int32_t zCode) const {
  double xy[2] = {0, 0};
  const std::int32_t codes[2] = {xCode, yCode};
  for (int k = 0; k < 2; ++k) {
    const std::string_view* text = e.First(codes[k]);
    if (!text) continue;  // a missing value counts as 0
    const std::optional<double> value = Number(*text);
    if (!value) return std::nullopt;
    xy[k] = *value;
  }
  // A height that does not read merely leaves the vertex without one; only x and y can make the
  // vertex fail.
  return MakeVertex(xy[0], xy[1], zCode >= 0 ? e.NumberOf(zCode) : std::nullopt);
}

std::optional<std::pair<double, double>> DxfReader::Planar(const GeoPointRecord& v) const {
  if (geographic_) {
    if (!v.Lat || !v.Lon) return std::nullopt;
    // Degrees are scaled by a fixed factor for each axis, so that the text distance threshold can
    // be applied to them as to projected coordinates.
    return std::pair(*v.Lat * 111000.0, *v.Lon * 91000.0);
  }
  if (!v.X || !v.Y) return std::nullopt;
  return std::pair(*v.X, *v.Y);
}

// One map per entity type, made at first use and reused by each entity of that type. The returned
// reference stays valid when more types are added, since an unordered_map does not move its
// elements.
const geodata::AttributeMap& DxfReader::EntityAttributes(std::string_view type) {
  auto it = typeAttributes_.find(type);
  if (it == typeAttributes_.end()) {
    it = typeAttributes_.emplace(type, geodata::AttributeMap{{"entity", std::string(type)}}).first;
  }
  return it->second;
}

void DxfReader::ReadEntities(std::span<const Pair> pairs) {
  std::vector<Entity> entities;
  std::size_t points = 0, texts = 0;
  for (const DxfFormat::Entity& e : DxfFormat::Entities(pairs)) {
    entities.push_back({e});
    points += e.Type == "POINT" || e.Type == "CIRCLE" || e.Type == "INSERT" ? 1 : 0;
    texts += e.Type == "TEXT" || e.Type == "MTEXT" ? 1 : 0;
  }
  points_.reserve(points);  // counted from the entities present, never from a count in the file
  texts_.reserve(texts);
  // ReadInsert and ReadPolyline return the index of the last entity they used, and the loop's own
  // step then moves past it.
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    if (e.Type == "LINE") {
      // Raised before the ends are read, so an unreadable line still uses its number.
      ++figure_;
      const auto a = VertexOf(e, 10, 20, 30);
      const auto b = VertexOf(e, 11, 21, 31);
      if (!a || !b) {
        NotRead(e.Type);
        continue;
      }
      figures_.emplace_back(geodata::Geometry<GeoPointRecord>::Line({*a, *b}), "L" + std::to_string(figure_),
                            *EntityAttributes(e.Type), LayerOf(e));
    } else if (e.Type == "TEXT" || e.Type == "MTEXT") {
      // The negative code asks for no height, as a text's position serves only to find its point.
      const auto vertex = VertexOf(e, 10, 20, -1);
      if (!vertex) {
        NotRead(e.Type);
        continue;
      }
      std::string text;
      for (const Pair& p : e.Groups) {
        // Long texts come as code 3 chunks followed by the rest in code 1, so "AB", "CD" and then
        // "E" give "ABCDE".
        if (p.Code == 3) text.append(p.Value);
      }
      if (const std::string_view* one = e.First(1)) text.append(*one);
      texts_.push_back({std::string(CsvParser::TrimWhitespaces(text)), *vertex});
    } else if (e.Type == "POINT" || e.Type == "CIRCLE") {
      ++figure_;
      auto vertex = VertexOf(e, 10, 20, 30);
      if (!vertex) {
        NotRead(e.Type);
        continue;
      }
      points_.push_back({std::move(*vertex), EntityAttributes(e.Type), LayerOf(e)});
    } else if (e.Type == "INSERT") {
      i = ReadInsert(entities, i);
    } else if (e.Type == "POLYLINE") {
      i = ReadPolyline(entities, i);
    } else if (e.Type == "LWPOLYLINE") {
      ReadLwPolyline(e);
    } else if (e.Type != "SEQEND") {
      NotRead(e.Type);
    }
  }
}

std::size_t DxfReader::ReadInsert(const std::vector<Entity>& entities, std::size_t i) {
  const Entity& e = entities[i];
  ++figure_;
  // A copy, because tags are added to it and the map of the type is shared by the other inserts.
  geodata::AttributeMap attributes = *EntityAttributes(e.Type);
  if (const std::string_view* block = e.First(2)) attributes.Set("block", std::string(*block));
  std::size_t next = i + 1;
  for (; next < entities.size() && entities[next].Type == "ATTRIB"; ++next) {
    const Entity& attrib = entities[next];
    const std::string_view* tagText = attrib.First(2);
    const std::string_view tag = tagText ? CsvParser::TrimWhitespaces(*tagText) : std::string_view();
    // The first value of a tag wins, and a tag called "entity" cannot replace the entry already
    // there.
    if (tag.empty() || attributes.Contains(tag)) continue;
    const std::string_view* value = attrib.First(1);
    attributes.Set(std::string(tag), value ? std::string(*value) : std::string());
    if (std::find(tags_.begin(), tags_.end(), tag) == tags_.end()) tags_.emplace_back(tag);
  }
  // The closing SEQEND belongs to this insert and is used up with it.
  if (next < entities.size() && entities[next].Type == "SEQEND") ++next;
  // Read after the attributes, so that these are consumed even when the insertion point is
  // unusable.
  auto vertex = VertexOf(e, 10, 20, 30);
  if (!vertex) {
    NotRead(e.Type);
  } else {
    points_.push_back({std::move(*vertex), std::move(attributes), LayerOf(e)});
  }
  return next - 1;
}

std::size_t DxfReader::ReadPolyline(const std::vector<Entity>& entities, std::size_t i) {
  const Entity& e = entities[i];
  ++figure_;
  std::vector<GeoPointRecord> vertices;
  std::size_t next = i + 1;
  for (; next < entities.size() && entities[next].Type == "VERTEX"; ++next) {
    auto vertex = VertexOf(entities[next], 10, 20, 30);
    if (vertex) {
      vertices.push_back(std::move(*vertex));
    } else {
      // An unreadable vertex is counted and left out; the polyline goes on with the others.
      NotRead("VERTEX");
    }
  }
  if (next < entities.size() && entities[next].Type == "SEQEND") ++next;
  Figure(std::move(vertices), e.Closed(), e.Type, LayerOf(e));
  return next - 1;
}

void DxfReader::ReadLwPolyline(const Entity& e) {
  ++figure_;
  // The x and y values are gathered in two lists and matched by position, so the groups between
  // them do not matter.
  std::vector<std::string_view> xs;
  std::vector<std::string_view> ys;
  bool bulge = false;
  for (const Pair& p : e.Groups) {
    if (p.Code == 10) {
      xs.push_back(p.Value);
    } else if (p.Code == 20) {
      ys.push_back(p.Value);
    } else if (p.Code == 42 && !bulge) {
      // Once a non-zero bulge has been seen, the rest need no parsing; the arc itself is not kept,
      // only a note about it.
      const std::optional<double> b = Number(p.Value);
      bulge = b && *b != 0;
    }
  }
  // A lightweight polyline has a single elevation, which is given to each of its vertices.
  const std::optional<double> elevation = e.NumberOf(38);
  std::vector<GeoPointRecord> vertices;
  // An x without its y at the end, or the reverse, is dropped.
  const std::size_t n = std::min(xs.size(), ys.size());
  vertices.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::optional<double> x = Number(xs[k]);
    const std::optional<double> y = Number(ys[k]);
    if (x && y) vertices.push_back(MakeVertex(*x, *y, elevation));
  }
  if (bulge) notes_.push_back("LWPOLYLINE " + std::to_string(figure_) + ": 円弧（bulge）は頂点だけ");
  Figure(std::move(vertices), e.Closed(), e.Type, LayerOf(e));
}

// Settles what a vertex list becomes: a closed one with three or more vertices is a polygon, a
// list of two or more otherwise is a line, and anything shorter is counted as skipped.
void DxfReader::Figure(std::vector<GeoPointRecord> vertices, bool closed, std::string_view type,
                       std::optional<std::string> layer) {
  if (vertices.size() > 1) {
    const GeoPointRecord& first = vertices.front();
    const GeoPointRecord& last = vertices.back();
    // Only the horizontal position is compared, so a last vertex that differs in height alone
    // still closes the figure. A, B, C, A thus becomes a polygon of three, and A, B, A a line of
    // two.
    if (first.Lat == last.Lat && first.Lon == last.Lon && first.X == last.X && first.Y == last.Y) {
      vertices.pop_back();
      closed = true;
    }
  }
  if (closed && vertices.size() >= 3) {
    figures_.emplace_back(geodata::Geometry<GeoPointRecord>::Polygon(std::move(vertices)),
                          "A" + std::to_string(figure_), *EntityAttributes(type), std::move(layer));
  } else if (vertices.size() <= 1) {
    ++skipped_;
  } else {
    figures_.emplace_back(geodata::Geometry<GeoPointRecord>::Line(std::move(vertices)),
                          "L" + std::to_string(figure_), *EntityAttributes(type), std::move(layer));
  }
}

void DxfReader::NameFromTexts() {
  const double threshold = DxfFormat::TextThreshold;
  // Cells as wide as the threshold guarantee that a point within reach lies in the text's own cell
  // or one of its eight neighbours. A threshold of 0 or less would break the division, so 1 takes
  // its place there while the distance test keeps the real value.
  const double size = threshold > 0 ? threshold : 1;
  auto cellOf = [size](std::pair<double, double> p) -> std::optional<Cell> {
    // floor, not truncation, so that cells have equal width on both sides of zero: with size 2, -1
    // falls in cell -1 and 1 in cell 0.
    const double a = std::floor(p.first / size);
    const double b = std::floor(p.second / size);
    // Keeps the casts and the neighbour offsets within 64 bits and refuses NaN; such a point
    // simply takes no part in the naming.
    if (!(std::fabs(a) < 1e15) || !(std::fabs(b) < 1e15)) return std::nullopt;
    return Cell{static_cast<std::int64_t>(a), static_cast<std::int64_t>(b)};
  };
  // Indexed like points_, so that an index from the grid serves both.
  std::vector<std::optional<std::pair<double, double>>> planar(points_.size());
  std::vector<std::pair<Cell, std::uint32_t>> cells;
  cells.reserve(points_.size());
  for (std::size_t i = 0; i < points_.size(); ++i) {
    planar[i] = Planar(points_[i].Vertex);
    if (!planar[i]) continue;
    if (const auto cell = cellOf(*planar[i])) cells.emplace_back(*cell, static_cast<std::uint32_t>(i));
  }
  const CellGrid grid(std::move(cells));
  std::int64_t leftOver = 0;
  for (TextItem& text : texts_) {
    const auto position = Planar(text.Vertex);
    const auto cell = position ? cellOf(*position) : std::nullopt;
    std::optional<std::uint32_t> best;
    double bestDistance = 0;
    if (cell) {
      for (std::int64_t da = -1; da <= 1; ++da) {
        for (std::int64_t db = -1; db <= 1; ++db) {
          for (const std::uint32_t k : grid.Find(Cell{cell->A + da, cell->B + db})) {
            const double ea = planar[k]->first - position->first;
            const double eb = planar[k]->second - position->second;
            const double distance = std::sqrt(ea * ea + eb * eb);
            // Equal distances go to the lower index, so the result does not depend on the order in
            // which cells are visited.
            if (!best || distance < bestDistance || (distance == bestDistance && k < *best)) {
              best = k;
              bestDistance = distance;
            }
          }
        }
      }
    }
    // Only the nearest point is considered. If an earlier text has named it, this one is counted
    // as left over and not passed to the next nearest.
    if (best && bestDistance <= threshold && points_[*best].Vertex.Name.empty()) {
      points_[*best].Vertex.Name = std::move(text.Text);  // an empty text leaves it unnamed
    } else {
      ++leftOver;
    }
  }
  if (leftOver > 0) notes_.push_back("点名にしなかった文字 " + std::to_string(leftOver));
}

std::vector<GeoFeatureRecord> DxfReader::Features() {
  // Must run before the default names are given, because a point that has a name is no longer open
  // to a text.
  NameFromTexts();
  std::vector<GeoFeatureRecord> features;
  features.reserve(points_.size() + figures_.size());
  for (std::size_t i = 0; i < points_.size(); ++i) {
    PointItem& item = points_[i];
    // Numbered by position among the points, not by the figure counter, so the third point is "P3"
    // when no text named it.
    if (item.Vertex.Name.empty()) item.Vertex.Name = "P" + std::to_string(i + 1);
    item.Vertex.Attributes = item.Attributes;
    GeoFeatureRecord& feature = features.emplace_back();
    feature.Name = item.Vertex.Name;
    feature.Attributes = *item.Attributes;
    feature.Layer = std::move(item.Layer);
    // The vertex is moved last, after its name has been copied to the feature.
    feature.Geometry = geodata::Geometry<GeoPointRecord>::Point(std::move(item.Vertex));
  }
  // Releases the point storage before the figures are moved over, which keeps the peak memory
  // lower.
  points_.clear();
  points_.shrink_to_fit();
  for (GeoFeatureRecord& f : figures_) features.push_back(std::move(f));
  figures_.clear();
  // Hash order is arbitrary, so the entries are sorted to give the same note for the same drawing.
  std::vector<std::pair<std::string_view, std::int32_t>> unread(unread_.begin(), unread_.end());
  std::sort(unread.begin(), unread.end(),
            [](const auto& a, const auto& b) { return support::OrdinalCompare(a.first, b.first) < 0; });
  if (!unread.empty()) {
    std::string note = "読まない要素: ";
    for (std::size_t k = 0; k < unread.size(); ++k) {
      if (k > 0) note += ", ";
      note.append(unread[k].first).append(" ").append(std::to_string(unread[k].second));
      // Unread entities join the figures that were too short in one skipped total.
      skipped_ += unread[k].second;
    }
    notes_.push_back(std::move(note));
  }
  return features;
}

std::vector<std::string> DxfReader::Headers() const {
  std::vector<std::string> headers{"entity", "block"};
  for (const std::string& tag : tags_) {
    // The two fixed headers are already in the list, so tags of the same name must not add them
    // again.
    if (tag != "entity" && tag != "block") headers.push_back(tag);
  }
  return headers;
}

// The declared reference and the shift of the OBJECTS section's GEODATA.
struct Geodata {
  std::optional<geodata::CoordRef> Ref;
  double Dx = 0;
  double Dy = 0;
};

Geodata ReadGeodata(std::span<const Pair> objects) {
  std::string wkt;
  std::optional<double> values[4];  // codes 10, 11, 20, 21
  bool on = false;
  for (const Pair& p : objects) {
    if (p.Code == 0) {
      // Each code 0 starts a new object, so this switches collecting on for GEODATA and off again
      // for whatever follows.
      on = p.Value == "GEODATA";
    } else if (!on) {
      continue;
    } else if (p.Code == 303 || p.Code == 301) {
      // The coordinate system text is split over several groups, which are joined in file order
      // without anything between them.
      wkt.append(p.Value);
    } else if (p.Code == 10 || p.Code == 11 || p.Code == 20 || p.Code == 21) {
      // Maps codes 10, 11, 20 and 21 to 0, 1, 2 and 3: for 21, (2 - 1) * 2 + 1 = 3. A value that
      // does not read leaves the slot as it was.
      if (const auto v = Number(p.Value)) values[(p.Code / 10 - 1) * 2 + p.Code % 10] = v;
    }
  }
  Geodata g;
  if (wkt.empty()) {
    // Read clears the note beforehand, so it stays empty when a reference is found.
    DxfFormat::LastReadNote = kNoGeodata;
  } else {
    g.Ref = geodata::CrsWkt::CoordRefFromWkt(wkt);
    if (!g.Ref) DxfFormat::LastReadNote = kUnknownGeodata;
  }
  // Moves the point of codes 10 and 20 onto the point of codes 11 and 21: with 100 in code 10 and
  // 5100 in code 11, each x is raised by 5000. Missing values count as 0.
  g.Dx = values[1].value_or(0) - values[0].value_or(0);
  g.Dy = values[3].value_or(0) - values[2].value_or(0);
  return g;
}

}  // namespace

// ---- Reading -------------------------------------------------------------------

DxfFormat::Decoded DxfFormat::Decode(support::BytesView bytes) {
  // A declaration is only tried first: if the bytes do not decode that way, the search below goes
  // on as if there were none.
  const std::optional<support::TextEncoding> declared = DeclaredEncoding(bytes);
  if (declared) {
    if (auto text = declared->Decode(bytes)) return {std::move(*text), LabelOf(*declared)};
  }
  // UTF-8 comes first because its byte patterns are strict and text in Shift-JIS rarely fits them
  // by chance.
  for (const support::TextEncoding encoding : {support::TextEncodings::Utf8(), support::TextEncodings::Cp932()}) {
    if (auto text = encoding.Decode(bytes)) return {std::move(*text), LabelOf(encoding)};
  }
  const std::string_view raw = support::AsChars(bytes);
  std::string text;
  text.reserve(raw.size());
  // The last resort rebuilds the text one code point at a time, so a damaged file still gets as
  // far as the section check.
  for (std::size_t i = 0; i < raw.size();) support::AppendUtf8(text, support::NextCodePoint(raw, i));
  return {std::move(text), "UTF-8"};
}

DxfFormat::PairCursor::PairCursor(std::string_view text)
    : text_(text), pos_(text.starts_with(kBom) ? kBom.size() : 0) {}

std::optional<Pair> DxfFormat::PairCursor::Next() {
  while (pos_ < text_.size()) {
    const support::TextLine codeLine = support::LineAt(text_, pos_);
    const std::optional<std::int32_t> code = CodeOf(text_.substr(pos_, codeLine.End - pos_));
    pos_ = codeLine.Next;
    // Only the one line is skipped when it holds no code, so reading can fall back into step after
    // a stray line.
    if (!code) continue;
    if (pos_ >= text_.size()) break;  // no value line: the code is dropped
    const support::TextLine valueLine = support::LineAt(text_, pos_);
    // The value is a view of its line and is not trimmed here; number readers trim for themselves,
    // while entity and section names are compared as they stand.
    const Pair pair{*code, text_.substr(pos_, valueLine.End - pos_)};
    pos_ = valueLine.Next;
    return pair;
  }
  // Makes each later call end at once with none.
  pos_ = text_.size();
  return std::nullopt;
}

std::vector<Pair> DxfFormat::Pairs(std::string_view text) {
  std::vector<Pair> pairs;
  // Only a size estimate to save reallocations; the vector grows when the lines are shorter.
  pairs.reserve(text.size() / 12 + 1);
  PairCursor cursor(text);
  while (const std::optional<Pair> pair = cursor.Next()) pairs.push_back(*pair);
  return pairs;
}

// Returns the pairs between a section's name and its end, found in one pass. When the name occurs
// more than once, the last such section is returned, and when it does not occur, an empty span.
std::span<const Pair> DxfFormat::Section(std::span<const Pair> pairs, std::string_view name) {
  std::span<const Pair> section;
  // Set between the start of a section and the code 2 pair that names it.
  bool armed = false;
  std::optional<std::size_t> openStart;
  auto close = [&](std::size_t end) {
    if (openStart) section = pairs.subspan(*openStart, end - *openStart);
    openStart.reset();
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    if (p.Code == 0 && p.Value == "SECTION") {
      close(i);  // the pairs up to the next name are nobody's
      armed = true;
    } else if (armed) {
      if (p.Code == 2) {
        armed = false;
        // Starts behind the name pair: with SECTION at index 0, the name at 1 and ENDSEC at 7, the
        // section is pairs 2 to 6.
        if (p.Value == name) openStart = i + 1;
      } else if (p.Code == 0 && p.Value == "ENDSEC") {
        armed = false;
      }
    } else if (p.Code == 0 && p.Value == "ENDSEC") {
      close(i);
    }
  }
  // A section without its ENDSEC runs to the end of the file.
  close(pairs.size());
  return section;
}

std::vector<DxfFormat::Entity> DxfFormat::Entities(std::span<const Pair> pairs) {
  std::vector<Entity> entities;
  std::optional<std::size_t> start;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].Code != 0) continue;
    // An entity's groups are known only when the next code 0 turns up: with entities at 0 and 5,
    // the first owns pairs 1 to 4. Pairs ahead of the first code 0 belong to nobody.
    if (start) entities.back().Groups = pairs.subspan(*start + 1, i - *start - 1);
    entities.push_back({pairs[i].Value, {}});
    start = i;
  }
  if (start) entities.back().Groups = pairs.subspan(*start + 1);
  return entities;
}

std::string DxfFormat::Signed3(double value) {
  std::string text = support::FormatFixed(value, 3);
  // A value without a minus gets a plus, zero included: 1.5 gives "+1.500".
  if (!text.starts_with('-')) text.insert(text.begin(), '+');
  return text;
}

geodata::GeoFeatureSet DxfFormat::Read(support::BytesView bytes) {
  LastReadNote.clear();
  // Must stay alive to the end of the function, since the pairs, spans and entities below are all
  // views into its text.
  const Decoded decoded = Decode(bytes);
  const std::vector<Pair> pairs = Pairs(decoded.Text);
  if (std::none_of(pairs.begin(), pairs.end(), [](const Pair& p) { return p.Code == 0 && p.Value == "SECTION"; })) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, std::string(kNoSection));
  }
  // Read ahead of the entities although OBJECTS usually stands after them in the file, because
  // each vertex needs the shift and the kind of reference.
  const Geodata geo = ReadGeodata(Section(pairs, "OBJECTS"));
  // Without a reference the coordinates are treated as plane ones.
  const bool geographic = geo.Ref && !geo.Ref->IsProjected();

  std::vector<std::string> notes;
  notes.emplace_back(geodata::FormatSettings::DxfXAxisNorth ? "X 方向＝北（測量 CAD 流儀）" : "X 方向＝東（数学座標）");
  if (geo.Ref) notes.push_back("GEODATA: " + geo.Ref->DisplayName());
  if (geo.Dx != 0 || geo.Dy != 0) {
    notes.push_back("GEODATA の参照点で平行移動 (" + Signed3(geo.Dx) + ", " + Signed3(geo.Dy) + ")");
  }

  DxfReader reader(geographic, geo.Dx, geo.Dy);
  reader.ReadEntities(Section(pairs, "ENTITIES"));
  geodata::GeoFeatureSet set;
  // Has to come before the notes and the skipped count are fetched, as both are completed in it.
  set.Features = reader.Features();
  notes.insert(notes.end(), reader.Notes().begin(), reader.Notes().end());
  set.SkippedCount = reader.Skipped();
  set.Headers = reader.Headers();
  set.EncodingLabel = decoded.Label;
  if (geo.Ref) {
    set.DeclaredRef = geo.Ref;
    set.DeclaredRefSource = "GEODATA";
  }
  if (set.Features.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");
  set.Summary = set.GeometrySummary();
  set.Summary += "（";
  for (std::size_t k = 0; k < notes.size(); ++k) {
    if (k > 0) set.Summary += "・";
    set.Summary += notes[k];
  }
  set.Summary += "）";
  return set;
}

// ---- Writing -------------------------------------------------------------------

namespace {

using geodata::ConvertedFeature;
using geodata::ConvertedPoint;
using geodata::GeometryKind;

constexpr std::string_view kCrLf = "\r\n";

std::string UpperHex(std::uint32_t value) {
  char hex[16];
  const auto [end, ec] = std::to_chars(hex, hex + sizeof hex, value, 16);
  std::string text(hex, end);
  // to_chars writes lower-case digits, so 255 comes out as "ff" and is turned into "FF".
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return text;
}

// A text value on one line: CR LF, CR, LF and every other C0 control
// character become one blank, so that no value can split the group structure.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Steps over the CR, so that the pair gives one blank and not two: "A\r\nB" becomes "A B".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(c < 0x20 ? ' ' : static_cast<char>(c));
  }
  return out;
}

// Used both when the layers are gathered and when features are written, so the names in the
// entities match those in the layer table. A missing or empty name becomes layer "0".
std::string LayerName(const std::optional<std::string>& layer) {
  if (!layer) return "0";
  std::string name = OneLine(*layer);
  return name.empty() ? "0" : name;
}

// The text cut after every 250 user-perceived characters.
std::vector<std::string> GraphemePieces(std::string_view text, std::int32_t size) {
  std::vector<std::string> pieces;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator the text goes out as one uncut piece.
  if (U_FAILURE(status) || !it) {
    pieces.emplace_back(text);
    return pieces;
  }
  it->setText(u);
  std::int32_t start = it->first();
  std::int32_t count = 0;
  for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
    if (++count == size) {
      std::string piece;
      u.tempSubStringBetween(start, end).toUTF8String(piece);
      pieces.push_back(std::move(piece));
      start = end;
      count = 0;
    }
  }
  // Adds the remainder, or a single empty piece for an empty text, so there is always a last
  // piece. With a size of 250, 600 characters give 250, 250 and 100; 500 give just two pieces.
  if (count > 0 || pieces.empty()) {
    std::string piece;
    u.tempSubStringBetween(start, u.length()).toUTF8String(piece);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// A position in drawing axes: X goes to code 10 and Y to code 20, with the swap between survey and
// drawing axes already done.
struct DrawingPosition {
  double X = 0;
  double Y = 0;
  std::optional<double> Height;
};

// One ring or line of a feature and whether it is written closed.
struct Ring {
  // Borrowed from the feature's geometry, so a ring must not outlive it.
  const std::vector<ConvertedPoint>* Points;
  bool Closed;
};

std::vector<Ring> RingsOf(const geodata::Geometry<ConvertedPoint>& g) {
  std::vector<Ring> rings;
  switch (g.Kind) {
    case GeometryKind::Line:
      rings.push_back({&g.Coordinates, false});
      break;
    case GeometryKind::MultiLine:
      for (const auto& line : g.Lines) rings.push_back({&line, false});
      break;
    case GeometryKind::Polygon:
    case GeometryKind::MultiPolygon:
      for (const auto& polygon : g.Polygons) {
        // The outer ring goes in ahead of its holes, which also puts it first for the name text in
        // WriteFeature.
        rings.push_back({&polygon.Outer, true});
        for (const auto& hole : polygon.Holes) rings.push_back({&hole, true});
      }
      break;
    case GeometryKind::Point:
    case GeometryKind::MultiPoint:
      break;
  }
  return rings;
}

// Writes one drawing for one output reference. The object keeps references to the results and
// gathers its state while writing, so it is made for a single Write call.
class DxfWriteJob {
 public:
  DxfWriteJob(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options,
              std::size_t target)
      : results_(results),
        target_(target),
        geographic_(!results.OutputRefs[target].IsProjected()),
        axisNorth_(options.DxfXAxisNorth),
        w_(geographic_) {}

  support::Bytes Write(const geodata::FileWriteOptions& options);

 private:
  std::optional<DrawingPosition> PositionOf(const ConvertedPoint& p) const;
  void Prepare();
  void WriteTables();
  void WriteFeature(const ConvertedFeature& feature);
  void WritePoint(const DrawingPosition& p, std::string_view name, std::string_view layer, std::string_view label);
  void WriteText(const DrawingPosition& p, std::string_view layer, std::string_view height, std::string_view text,
                 double dy = 0);
  bool WriteRing(const Ring& ring, std::string_view layer);
  void WriteGeodata(std::string_view wkt, const std::string& extension, const std::string& geodataHandle,
                    const std::string& model);
  std::string Header(bool cp932) const;

  const geodata::ConversionResultSet& results_;
  std::size_t target_;
  // Must stay declared before w_, whose constructor takes it, because members are initialised in
  // the order of their declaration.
  bool geographic_;
  bool axisNorth_;
  DxfFormat::Writer w_;
  // Filled only when the output reference picks its zone automatically; it then goes into the
  // coordinate system text.
  std::optional<std::int32_t> zone_;
  double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  std::vector<std::string> layers_;
  DxfWriteSummary summary_;
  std::vector<DrawingPosition> ring_;  // reused per ring
};

std::optional<DrawingPosition> DxfWriteJob::PositionOf(const ConvertedPoint& p) const {
  // A vertex may have no value for this output, which counts as no position and not as zero.
  if (target_ >= p.Values.size() || !p.Values[target_]) return std::nullopt;
  const geodata::CoordinateValue& v = *p.Values[target_];
  if (geographic_) {
    if (!v.Latitude || !v.Longitude) return std::nullopt;
    return DrawingPosition{*v.Longitude, *v.Latitude, v.OrthometricHeight()};
  }
  if (!v.X || !v.Y) return std::nullopt;
  // The reverse of the axis choice made in reading: with north on x, X and Y go out as they are,
  // otherwise they are exchanged.
  return axisNorth_ ? DrawingPosition{*v.X, *v.Y, v.OrthometricHeight()} : DrawingPosition{*v.Y, *v.X, v.OrthometricHeight()};
}

// First pass over the features. It gathers what must be known before any entity is written and
// throws when the drawing cannot be made, so nothing has been written by then.
void DxfWriteJob::Prepare() {
  const geodata::CoordRef& ref = results_.OutputRefs[target_];
  std::vector<std::int32_t> zones;
  bool anyPosition = false;
  results_.Features.ForEach([&](const ConvertedFeature& feature) {
    // Features with a failed vertex are left out here exactly as in Write, so that they add
    // neither layers nor extents.
    if (feature.FailedVertexCount != 0) return;
    const std::string layer = LayerName(feature.Source.Layer);
    if (std::find(layers_.begin(), layers_.end(), layer) == layers_.end()) layers_.push_back(layer);
    feature.Geometry.ForEachVertex([&](const ConvertedPoint& p) {
      if (ref.Zone.IsAuto() && target_ < p.Values.size() && p.Values[target_] && p.Values[target_]->ZoneNumber > 0 &&
          std::find(zones.begin(), zones.end(), p.Values[target_]->ZoneNumber) == zones.end()) {
        zones.push_back(p.Values[target_]->ZoneNumber);
      }
      const std::optional<DrawingPosition> pos = PositionOf(p);
      if (!pos) return;
      // The first position sets all four bounds; starting from the initial zeros would pull the
      // origin into the extents.
      if (!anyPosition) {
        minX_ = maxX_ = pos->X;
        minY_ = maxY_ = pos->Y;
        anyPosition = true;
      }
      minX_ = std::min(minX_, pos->X);
      minY_ = std::min(minY_, pos->Y);
      maxX_ = std::max(maxX_, pos->X);
      maxY_ = std::max(maxY_, pos->Y);
    });
  });
  if (ref.Zone.IsAuto()) {
    std::sort(zones.begin(), zones.end());
    // A drawing declares one reference, so an automatic zone must come out the same for all
    // vertices. No zone at all is refused as well.
    if (zones.size() != 1) {
      std::string list;
      for (std::size_t k = 0; k < zones.size(); ++k) {
        if (k > 0) list += ", ";
        list += std::to_string(zones[k]);
      }
      throw GeoFileException(GeoFileErrorKind::ParseFailed,
                             "DXF は 1 ファイル 1 座標参照系です。系を固定してください（頂点ごとに系が変わる: [" + list +
                                 "]）");
    }
    zone_ = zones.front();
  }
  if (!anyPosition) throw GeoFileException(GeoFileErrorKind::NothingWritable, "");
  // These layers are used regardless of the features: "0" by the blocks and unnamed layers, "TEXT"
  // and "CCQ" by the texts. They are added only when no feature has brought the same name.
  for (const char* fixed : {"0", "TEXT", "CCQ"}) {
    if (std::find(layers_.begin(), layers_.end(), fixed) == layers_.end()) layers_.emplace_back(fixed);
  }
}

std::string DxfWriteJob::Header(bool cp932) const {
  // A writer of its own, so the header text can be put in front of the body; it draws no handles.
  DxfFormat::Writer h(geographic_);
  h.Groups({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {9, "$DWGCODEPAGE"},
            {3, cp932 ? "ANSI_932" : "UTF-8"}, {9, "$INSUNITS"}, {70, "6"}, {9, "$EXTMIN"}});
  h.GNum(10, minX_);
  h.GNum(20, minY_);
  h.Groups({{30, "0.0"}, {9, "$EXTMAX"}});
  h.GNum(10, maxX_);
  h.GNum(20, maxY_);
  h.Groups({{30, "0.0"}, {9, "$HANDSEED"}});
  // Past every handle drawn, so that an editor never hands out one in use.
  const std::int32_t last = w_.LastHandle();
  // Never lower than FFFF; when the last handle is 65535 the seed becomes "10000", the next one in
  // hexadecimal.
  h.G(5, last < 0xFFFF ? std::string("FFFF") : UpperHex(static_cast<std::uint32_t>(last) + 1U));
  h.G(0, "ENDSEC");
  return std::move(h.Text());
}

void DxfWriteJob::WriteText(const DrawingPosition& p, std::string_view layer, std::string_view height,
                            std::string_view text, double dy) {
  // The groups hold views, and the string returned by Nh lives until the end of this statement,
  // which is long enough because Groups writes at once.
  w_.Groups({{0, "TEXT"}, {5, w_.Nh()}, {100, "AcDbEntity"}, {8, layer}, {100, "AcDbText"}});
  w_.GNum(10, p.X);
  // A positive dy moves the text down the drawing, which WritePoint uses to keep the label clear
  // of the name.
  w_.GNum(20, p.Y - dy);
  w_.Groups({{30, "0.0"}, {40, height}, {1, OneLine(text)}, {100, "AcDbText"}});
}

void DxfWriteJob::WritePoint(const DrawingPosition& p, std::string_view name, std::string_view layer,
                             std::string_view label) {
  w_.Groups({{0, "POINT"}, {5, w_.Nh()}, {100, "AcDbEntity"}, {8, layer}, {100, "AcDbPoint"}});
  w_.GNum(10, p.X);
  w_.GNum(20, p.Y);
  if (p.Height) {
    w_.GFixed(30, *p.Height, 3);
  } else {
    w_.G(30, "0.0");
    ++summary_.NoHeightVertices;
  }
  if (!name.empty()) WriteText(p, "TEXT", "0.5", name);
  WriteText(p, "CCQ", "0.3", label, 0.7);
  ++summary_.Points;
}

bool DxfWriteJob::WriteRing(const Ring& ring, std::string_view layer) {
  ring_.clear();
  for (const ConvertedPoint& p : *ring.Points) {
    const std::optional<DrawingPosition> pos = PositionOf(p);
    // One vertex without a position drops the whole ring. Positions are gathered before any group
    // is written, so nothing half-done stays in the text.
    if (!pos) return false;
    ring_.push_back(*pos);
  }
  // A ring stored closed is written without its closing vertex.
  if (ring.Closed && ring_.size() > 1 && ring_.front().X == ring_.back().X && ring_.front().Y == ring_.back().Y) {
    ring_.pop_back();
  }
  if (ring_.size() < 2) return false;
  const std::optional<double> first = ring_.front().Height;
  // A lightweight polyline has one elevation for all vertices, so it is written only when each has
  // a height within 0.0005 of the first: 12.0000 and 12.0004 count as level, while a single
  // missing height leaves it out.
  const bool level = std::all_of(ring_.begin(), ring_.end(), [&](const DrawingPosition& p) {
    return first && p.Height && std::fabs(*p.Height - *first) <= 0.0005;
  });
  w_.Groups({{0, "LWPOLYLINE"}, {5, w_.Nh()}, {100, "AcDbEntity"}, {8, layer}, {100, "AcDbPolyline"},
             {90, std::to_string(ring_.size())}, {70, ring.Closed ? "1" : "0"}});
  if (level) w_.GFixed(38, *first, 3);
  for (const DrawingPosition& p : ring_) {
    w_.GNum(10, p.X);
    w_.GNum(20, p.Y);
  }
  ++(ring.Closed ? summary_.Polygons : summary_.Lines);
  return true;
}

void DxfWriteJob::WriteFeature(const ConvertedFeature& feature) {
  const std::string layer = LayerName(feature.Source.Layer);
  const std::string label = feature.Ccq.DisplayPlain();
  const auto& g = feature.Geometry;
  if (g.Kind == GeometryKind::Point) {
    if (g.Coordinates.empty()) return;
    if (const auto pos = PositionOf(g.Coordinates.front())) WritePoint(*pos, feature.Source.Name, layer, label);
    return;
  }
  if (g.Kind == GeometryKind::MultiPoint) {
    for (std::size_t i = 0; i < g.Coordinates.size(); ++i) {
      if (const auto pos = PositionOf(g.Coordinates[i])) {
        // Numbered by place in the geometry, so when the second of three points has no position
        // the others are still "#1" and "#3".
        WritePoint(*pos, feature.Source.Name + "#" + std::to_string(i + 1), layer, label);
      }
    }
    return;
  }
  const std::vector<Ring> rings = RingsOf(g);
  for (const Ring& ring : rings) WriteRing(ring, layer);
  if (!rings.empty() && !rings.front().Points->empty()) {
    // Rings carry no name of their own, so the feature's name is set as a text at the first vertex
    // of the first ring.
    if (const auto pos = PositionOf(rings.front().Points->front())) WriteText(*pos, "TEXT", "0.5", feature.Source.Name);
  }
}

void DxfWriteJob::WriteTables() {
  // Opens the TABLES section without closing it; Write adds the block records and then the end of
  // the section. Prepare must have completed the layer list, as its size is written here.
  w_.Groups({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {5, w_.Nh()}, {100, "AcDbSymbolTable"},
             {70, std::to_string(layers_.size())}});
  for (const std::string& layer : layers_) {
    w_.Groups({{0, "LAYER"}, {5, w_.Nh()}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"},
               {2, layer}, {70, "0"}, {62, "7"}, {6, "Continuous"}});
  }
  w_.G(0, "ENDTAB");
}

void DxfWriteJob::WriteGeodata(std::string_view wkt, const std::string& extension, const std::string& geodataHandle,
                               const std::string& model) {
  // Geographic drawings have longitude on x, so north lies along x only for plane coordinates with
  // that option. Codes 12 and 22 then give the direction (1, 0), otherwise (0, 1).
  const bool northOnX = !geographic_ && axisNorth_;
  w_.Groups({{0, "DICTIONARY"}, {5, extension}, {330, model}, {100, "AcDbDictionary"}, {281, "1"},
             {3, "ACAD_GEOGRAPHICDATA"}, {360, geodataHandle},
             {0, "GEODATA"}, {5, geodataHandle}, {330, extension}, {100, "AcDbGeoData"}, {90, "3"}, {330, model},
             {70, geographic_ ? "3" : "2"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {11, "0.0"}, {21, "0.0"},
             {31, "0.0"}, {40, "1.0"}, {91, "6"}, {41, "1.0"}, {92, "6"}, {210, "0.0"}, {220, "0.0"}, {230, "1.0"},
             {12, northOnX ? "1.0" : "0.0"}, {22, northOnX ? "0.0" : "1.0"}, {95, "3"}});
  const std::vector<std::string> pieces = GraphemePieces(wkt, 250);
  // All pieces but the last go out under 303 and the last under 301, so a short text uses 301
  // alone. ReadGeodata joins them again in the same order.
  for (std::size_t k = 0; k < pieces.size(); ++k) w_.G(k + 1 < pieces.size() ? 303 : 301, pieces[k]);
}

support::Bytes DxfWriteJob::Write(const geodata::FileWriteOptions& options) {
  Prepare();
  WriteTables();
  // Drawn ahead of their use, because the block records, the dictionary and the GEODATA object
  // name one another by handle and some of these references come before the object itself.
  const std::string extension = w_.Nh();
  const std::string geodataHandle = w_.Nh();
  const std::string model = w_.Nh();
  const std::string paper = w_.Nh();
  w_.Groups({{0, "TABLE"}, {2, "BLOCK_RECORD"}, {5, w_.Nh()}, {100, "AcDbSymbolTable"}, {70, "2"},
             {0, "BLOCK_RECORD"}, {5, model}, {102, "{ACAD_XDICTIONARY"}, {360, extension}, {102, "}"},
             {100, "AcDbSymbolTableRecord"}, {100, "AcDbBlockTableRecord"}, {2, "*Model_Space"},
             {0, "BLOCK_RECORD"}, {5, paper}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbBlockTableRecord"},
             {2, "*Paper_Space"}, {0, "ENDTAB"}, {0, "ENDSEC"}});

  w_.Groups({{0, "SECTION"}, {2, "BLOCKS"}});
  // Each block and its end mark name the block record that owns them, so the handles written above
  // are used again here.
  for (const auto& [name, owner] : {std::pair<std::string_view, const std::string*>{"*Model_Space", &model},
                                    std::pair<std::string_view, const std::string*>{"*Paper_Space", &paper}}) {
    w_.Groups({{0, "BLOCK"}, {5, w_.Nh()}, {330, *owner}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockBegin"},
               {2, name}, {70, "0"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {3, name}, {1, ""}});
    w_.Groups({{0, "ENDBLK"}, {5, w_.Nh()}, {330, *owner}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockEnd"}});
  }
  w_.Groups({{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
  results_.Features.ForEach([&](const ConvertedFeature& feature) {
    // The same condition as in Prepare, so each layer used below is in the table.
    if (feature.FailedVertexCount == 0) WriteFeature(feature);
  });
  w_.Groups({{0, "ENDSEC"}, {0, "SECTION"}, {2, "OBJECTS"}, {0, "DICTIONARY"}, {5, w_.Nh()}, {330, "0"},
             {100, "AcDbDictionary"}, {281, "1"}});
  const std::optional<std::string> wkt = geodata::CrsWkt::Wkt(results_.OutputRefs[target_], zone_);
  // When no text can be made for the reference, the drawing goes out without GEODATA and the
  // summary flag keeps its initial value.
  if (wkt) {
    WriteGeodata(*wkt, extension, geodataHandle, model);
    summary_.Geodata = true;
  }
  w_.Groups({{0, "ENDSEC"}, {0, "EOF"}});

  const bool cp932 = options.Encoding == support::TextEncodings::Cp932();
  std::string& text = w_.Text();
  // Inserted only now, because the header states the first free handle and the body has just drawn
  // the last one.
  text.insert(0, Header(cp932));
  // Set before encoding, so the summary is there even when the conversion below fails.
  DxfFormat::LastWriteSummary = summary_;
  // Any choice other than code page 932 is written as UTF-8, in line with the code page named in
  // the header.
  auto bytes = support::TextEncodings::EncodeLossy(text, cp932 ? support::TextEncodings::Cp932() : support::TextEncodings::Utf8());
  if (!bytes) throw GeoFileException(GeoFileErrorKind::EncodingConversionFailed, cp932 ? "Shift_JIS" : "UTF-8");
  return std::move(*bytes);
}

}  // namespace

void DxfFormat::Writer::Code(std::int32_t code) {
  char digits[12];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, code);
  const auto n = static_cast<std::size_t>(end - digits);
  // Codes below 100 are right-aligned to three characters, so 0 is written as two blanks and "0";
  // longer codes go out as they are.
  if (code < 100 && n < 3) text_.append(3 - n, ' ');
  text_.append(digits, n);
  text_.append(kCrLf);
}

void DxfFormat::Writer::G(std::int32_t code, std::string_view value) {
  Code(code);
  // The value is written unchanged, so a line break in it would shift the pairs that follow; free
  // text and layer names pass through OneLine first.
  text_.append(value);
  text_.append(kCrLf);
}

void DxfFormat::Writer::Groups(std::initializer_list<Pair> groups) {
  for (const Pair& g : groups) G(g.Code, g.Value);
}

// Nine decimals for degrees and four for plane coordinates, because one degree spans a far greater
// distance than one plane unit.
void DxfFormat::Writer::GNum(std::int32_t code, double value) { GFixed(code, value, geographic_ ? 9 : 4); }

void DxfFormat::Writer::GFixed(std::int32_t code, double value, int decimals) {
  Code(code);
  support::AppendFixed(text_, value, decimals);
  text_.append(kCrLf);
}

std::string DxfFormat::Writer::Nh() {
  // Raised before it is used, so no two calls on one writer return the same handle.
  ++handle_;
  return UpperHex(static_cast<std::uint32_t>(handle_));
}

std::string DxfFormat::Writer::Num(double value) const { return support::FormatFixed(value, geographic_ ? 9 : 4); }

support::Bytes DxfFormat::Write(const geodata::ConversionResultSet& results,
                                const geodata::FileWriteOptions& options) {
  // Must come before the clamp below, whose upper limit would be -1 for an empty list.
  if (results.OutputRefs.empty()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "出力座標系が指定されていません");
  }
  const auto last = static_cast<std::int64_t>(results.OutputRefs.size()) - 1;
  // An index out of range falls to the nearest valid one: with two references 5 becomes 1, and -1
  // becomes 0.
  const auto target = static_cast<std::size_t>(std::clamp<std::int64_t>(options.TargetRefIndex, 0, last));
  return DxfWriteJob(results, options, target).Write(options);
}

}  // namespace formats
