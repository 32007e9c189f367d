#pragma once
// Event reading of XML documents: element starts and ends and character
// data, one pass, constant memory. Parse serves the readers of the Japanese
// XML formats (map XML, CityGML, fundamental geospatial data GML): namespace
// processing is off (names keep their prefix as written, declarations or
// not) and CDATA sections are not delivered. ParseNamespaces serves KML and
// GPX: namespace processing is on (an undeclared prefix is an error; names
// are still handed over as written, "prefix:local" or "local") and CDATA
// sections are delivered as text. In both, document type declarations are
// not processed, nothing outside the bytes is ever fetched and no entity
// other than the five predefined ones (and character references) is
// accepted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Bytes.h"

namespace support {

// The element a StartElement call stands on: its attributes as written
// (attribute defaults of a DTD are not added).
class XmlElementReader {
 public:
  XmlElementReader(const char** attributes, std::size_t count, bool isEmpty)
      : attributes_(attributes), count_(count), isEmpty_(isEmpty) {}

  std::size_t AttributeCount() const { return count_; }
  std::string_view AttributeName(std::size_t i) const { return attributes_[2 * i]; }
  std::string_view AttributeValue(std::size_t i) const { return attributes_[2 * i + 1]; }
  // The value of the attribute with this qualified name, if present.
  std::optional<std::string_view> GetAttribute(std::string_view qualifiedName) const;
  // Written as a single tag (<a/>); its end follows at once.
  bool IsEmptyElement() const { return isEmpty_; }

 private:
  const char** attributes_;
  std::size_t count_;
  bool isEmpty_;
};

class XmlSaxHandler {
 public:
  virtual ~XmlSaxHandler() = default;

  // Set to end the parse early; no further event is delivered.
  bool Stop = false;

  virtual void StartElement(std::string_view name, const XmlElementReader& reader) = 0;
  virtual void EndElement(std::string_view name) = 0;
  // The buffer character data is appended to, or nullptr to discard it.
  // Asked for each piece of character data. CDATA sections are delivered
  // by ParseNamespaces only.
  virtual std::string* Text() = 0;
};

struct XmlSax {
  // True when the document was read to its end or the handler stopped it;
  // false for malformed XML, entities other than the predefined ones,
  // unknown encodings and bytes invalid in the document's encoding (the
  // handler keeps the events delivered before). An exception raised by the
  // handler is passed on. On failure, message (when given) receives the
  // reader's text: expat's error text and " (line L, column C)", both
  // counted from 1; an entity refused here reads "undefined entity", as the
  // document type that would define it is not processed.
  static bool Parse(BytesView bytes, XmlSaxHandler& handler, std::string* message = nullptr);

  // As Parse with namespace processing on and CDATA delivered as text.
  static bool ParseNamespaces(BytesView bytes, XmlSaxHandler& handler, std::string* message = nullptr);

  // The part after the last ":", or the whole name.
  static std::string_view Local(std::string_view qualifiedName);

  // The numbers of a coordinate text separated by white space; pieces that
  // are no strict number are skipped.
  static std::vector<double> Numbers(std::string_view text);
};

}  // namespace support
