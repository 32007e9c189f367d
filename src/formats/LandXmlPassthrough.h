#pragma once
// LandXML to LandXML without rebuilding the file: only the coordinate numbers
// and the reference attributes of its CoordinateSystem element change; every
// other character (elements not read, attributes, comments, white space,
// line ends, a byte-order mark) stays. Registered as the in-place rewriter of
// J-LandXML.
//
// The text is searched, not parsed: a hand-written scanner finds elements
// without child elements whose text holds coordinates,
//   <CgPoint|Start|End|Center|PI|P ...>N E [H]</same name>   one point each,
//   <PntList2D|PntList3D ...>N E [H] N E [H] ...</same name>  one per group,
// and the number tokens inside them ([-+]?[0-9]*\.?[0-9]+ with an optional
// exponent; an integer directly followed by a "." that no digit follows
// takes the "." into its token, "123." being a number the readers accept).
// A name is followed by a character that is no letter, digit or "_"; it
// matches exactly (no namespace prefix; "CgPoints" is no "CgPoint", "PI" and
// "Pnts" are no "P"). The scan runs in linear time and never recurses.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/InPlaceRewrite.h"
#include "support/Bytes.h"

namespace formats {

struct LandXmlPassthrough {
  // X north, Y east: the order LandXML writes them in.
  using PlanePoint = formats::PlanePoint;
  // One coordinate number in the text: its byte offset and byte length, the
  // index of its point in Plan::Points, and its role (0 the first
  // coordinate, 1 the second, 2 the height).
  struct Token {
    std::int32_t Start = 0;
    std::int32_t Length = 0;
    std::int32_t Key = 0;
    std::int32_t Role = 0;
    bool operator==(const Token&) const = default;
  };
  // Where one point stands in the text: the offset of its first number,
  // its count of numbers (2 or 3) and the index of its point. The numbers
  // after the first are found again from there, so that a place costs 8
  // bytes, not 16 for each of its numbers. A text below 2^31 bytes holds
  // fewer than 2^30 points (each takes 3 bytes at least).
  struct Place {
    std::int32_t Start = 0;
    std::uint32_t Key : 30 = 0;
    std::uint32_t Count : 2 = 0;
    bool operator==(const Place&) const = default;
  };
  struct Plan {
    std::string_view Text;           // the planned UTF-8 bytes: they outlive the plan
    std::vector<Place> Places;       // in text order
    // Distinct by their number texts, first seen first: those of the
    // single-point elements, then those of the lists. Apply reads only the
    // places.
    std::vector<PlanePoint> Points;
    std::int32_t ElementCount = 0;  // coordinate elements found

    // The numbers of every place, in text order.
    std::vector<Token> Tokens() const;
  };
  // One converted point per plan point, in the same order.
  using ConvertedPoint = ConvertedPlanePoint;
  using ApplyResult = RewriteResult;

  // None when the bytes are not strict UTF-8 (or too long for the offsets
  // of a token): the writer then rebuilds the file.
  static std::optional<Plan> MakePlan(support::BytesView bytes);
  // The target reference as its CRS name, datum name and EPSG code (the
  // attribute is removed without one). Never fails; the counts are of
  // distinct points. An entry that did not convert, or whose coordinates are
  // not finite, leaves its numbers; one without a finite height leaves the
  // height number.
  static ApplyResult Apply(const Plan& plan, const std::vector<ConvertedPoint>& points,
                           const std::string& crsName, const std::string& datumName,
                           std::optional<std::int32_t> epsg);
  // The new number in the style of the old one: its decimals when 3 to 10,
  // 10 when more, at most 3 when fewer; never an exponent.
  static std::string NumberText(std::string_view oldText, double value);

  // The rewriter over the two steps given; the one registered for J-LandXML
  // runs MakePlan and Apply above.
  using MakePlanStep = std::function<std::optional<Plan>(support::BytesView bytes)>;
  using ApplyStep = std::function<ApplyResult(
      const Plan& plan, const std::vector<ConvertedPoint>& points, const std::string& crsName,
      const std::string& datumName, std::optional<std::int32_t> epsg)>;
  static InPlaceRewrite::Rewriter AsRewriter(MakePlanStep makePlan = &MakePlan,
                                             ApplyStep apply = &Apply);
};

}  // namespace formats
