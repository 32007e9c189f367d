#pragma once
// The in-place coordinate rewrite: a file converted into another plane
// reference by rewriting only its coordinate numbers, so that everything else
// in it (names, layers, blocks, encodings, line ends) stays byte for byte.
//
// One protocol for every format that can do this: the format's rewriter
// reads the bytes into a plan of plane points, the caller converts those
// points itself (the formats never see the engine), and the rewriter puts the
// converted numbers back. Rewriters are registered by format the way
// GeoFileIO registers readers; SIMA, J-LandXML and DXF are built in.

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geodata/CoordRef.h"
#include "geodata/GeoFileFormat.h"
#include "support/Bytes.h"

namespace formats {

// One coordinate place as plane coordinates: X north, Y east.
struct PlanePoint {
  double X = 0;
  double Y = 0;
  std::optional<double> Z;
  bool operator==(const PlanePoint&) const = default;
};

// The converted entry of one plan point, in the plan's order; an entry that
// was not converted (Converted false, zeros) leaves its numbers unchanged.
struct ConvertedPlanePoint {
  bool Converted = false;
  double X = 0;
  double Y = 0;
  std::optional<double> Height;  // orthometric, in the target reference
  bool operator==(const ConvertedPlanePoint&) const = default;
};

// What a rewrite needs beside the file's bytes.
struct RewriteTarget {
  geodata::CoordRef Ref;      // a fixed plane rectangular or UTM zone
  bool DxfXAxisNorth = true;  // how the drawing's X axis was read
};

struct RewritePlan {
  std::vector<PlanePoint> Points;     // to convert, north first
  std::string Summary;                // what will be rewritten, logged before converting
  std::string Kept;                   // what stays as it was, logged with the counts
  std::vector<std::string> Warnings;  // logged after the rewrite
  std::any Detail;                    // the format's own plan, for Apply
};

struct RewriteResult {
  support::Bytes Data;
  std::int32_t Rewritten = 0;  // places rewritten
  std::int32_t Failed = 0;     // places left as they were
  bool operator==(const RewriteResult&) const = default;
};

class InPlaceRewrite {
 public:
  struct Rewriter {
    // What the counts count (" 件", " か所"), written after each number.
    std::string Unit;
    // Logged when MakePlan gives none: why the writer rebuilds the file.
    std::string NoPlanNote;
    // Logged when the plan finds no point to rewrite: the writer rebuilds
    // the file rather than copy it unchanged under a new reference.
    std::string NoPointNote;
    // The plan of the file, or none when this file cannot be rewritten.
    std::function<std::optional<RewritePlan>(support::BytesView bytes, const RewriteTarget& target)>
        MakePlan;
    // The new bytes: one converted entry per plan point, in the plan's order.
    std::function<RewriteResult(const RewritePlan& plan,
                                const std::vector<ConvertedPlanePoint>& converted)>
        Apply;
  };

  // Replaces the format's rewriter (a built-in one included) and returns the
  // one it replaced (empty functions when there was none), so that a caller
  // (a test with a stand-in) can put it back. A rewriter with empty
  // functions removes the registration. Safe while other threads rewrite.
  static Rewriter Register(geodata::GeoFileFormat format, Rewriter rewriter);
  // The format's rewriter, or none when the format has none.
  static std::optional<Rewriter> Find(geodata::GeoFileFormat format);
};

}  // namespace formats
