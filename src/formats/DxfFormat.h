#pragma once
// ASCII DXF drawings. The reader turns POINT, CIRCLE and INSERT entities into
// points (named from TEXT entities close by), LINE, POLYLINE and LWPOLYLINE
// into lines and polygons, and takes the reference from a GEODATA object;
// its axis order follows FormatSettings::DxfXAxisNorth of its thread. The
// writer draws one AC1015 file in one reference: a POINT with a name and a
// CCQ label per point, a LWPOLYLINE per ring, and the reference's WKT in a
// GEODATA object so that the drawing reads back with it.
//
// Pairs are views into the decoded text, so a caller that rewrites values
// in place finds each value's offset as Value.data() - text.data().

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

// What the last DxfFormat::Write on a thread did.
struct DxfWriteSummary {
  std::int32_t Points = 0;  // POINT entities written
  std::int32_t Lines = 0;  // open LWPOLYLINE entities written
  std::int32_t Polygons = 0;  // closed LWPOLYLINE entities written (outer rings and holes)
  bool Geodata = false;  // a GEODATA object was written
  std::int32_t NoHeightVertices = 0;  // POINT entities written with Z "0.0"
  bool operator==(const DxfWriteSummary&) const = default;
};

struct DxfFormat {
  // One group: the code and its value line verbatim (a view into the text
  // the pairs were scanned from).
  struct Pair {
    std::int32_t Code = 0;
    std::string_view Value;
    bool operator==(const Pair& other) const { return Code == other.Code && Value == other.Value; }
  };

  // A cell of the grid that matches texts to points.
  struct Cell {
    std::int64_t A = 0;
    std::int64_t B = 0;
    bool operator==(const Cell&) const = default;
  };

  // One entity: its type (the value of its code-0 pair) and the pairs after
  // that pair, up to the next code-0 pair.
  struct Entity {
    std::string_view Type;
    std::span<const Pair> Groups;
  };

  struct Decoded {
    std::string Text;
    std::string Label;  // "UTF-8" or "Shift-JIS"
  };

  // Raises GeoFileException: ParseFailed (no SECTION pair), NoPoints.
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  // The text of the bytes: the code page the header declares, else strict
  // UTF-8, else code page 932, else UTF-8 with replacement characters. A
  // byte-order mark stays in the text.
  static Decoded Decode(support::BytesView bytes);
  // The groups of the text; code lines that do not read are skipped one line
  // at a time, a code without its value line at the end is dropped.
  static std::vector<Pair> Pairs(std::string_view text);
  // The groups of a text one at a time, by the rules of Pairs, for walks
  // that need not hold every group.
  class PairCursor {
   public:
    explicit PairCursor(std::string_view text);
    // From the line that starts at offset from, as a walk from the start
    // finds the groups after a value line that ends just before it.
    PairCursor(std::string_view text, std::size_t from) : text_(text), pos_(from) {}
    // The next group; none after the last.
    std::optional<Pair> Next();

   private:
    std::string_view text_;
    std::size_t pos_;
  };
  // The pairs of the last section of that name, after its name pair and up
  // to its ENDSEC (or the next SECTION); empty when there is none.
  static std::span<const Pair> Section(std::span<const Pair> pairs, std::string_view name);
  // The entities of a section's pairs; pairs before the first code-0 pair
  // belong to none.
  static std::vector<Entity> Entities(std::span<const Pair> pairs);
  // Three decimals with an explicit sign: "+0.250", "-1.000".
  static std::string Signed3(double value);

  // The group writer of one output file.
  class Writer {
   public:
    explicit Writer(bool geographic) : geographic_(geographic) {}
    // The code right-aligned to width 3 below 100, CR LF, the value, CR LF.
    void G(std::int32_t code, std::string_view value);
    // G of each group in turn.
    void Groups(std::initializer_list<Pair> groups);
    // A group whose value is Num(value).
    void GNum(std::int32_t code, double value);
    // A group whose value has the decimals given.
    void GFixed(std::int32_t code, double value, int decimals);
    // The next handle, upper-case hexadecimal; the first is "101".
    std::string Nh();
    // "F9" for a geographic output, "F4" otherwise.
    std::string Num(double value) const;
    std::int32_t LastHandle() const { return handle_; }
    std::string& Text() { return text_; }

   private:
    void Code(std::int32_t code);
    std::string text_;
    std::int32_t handle_ = 256;
    bool geographic_;
  };

  // Raises GeoFileException: ParseFailed (no output reference, an automatic
  // zone that does not resolve to one zone), NothingWritable,
  // EncodingConversionFailed.
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The GEODATA warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;
  // How far (in drawing units) a text may lie from the point it names.
  static inline thread_local double TextThreshold = 0.5;

  // The summary of the last successful Write on this thread; none before any write.
  static inline thread_local std::optional<DxfWriteSummary> LastWriteSummary;
};

}  // namespace formats
