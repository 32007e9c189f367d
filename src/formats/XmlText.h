#pragma once
// Text written into the XML documents of the writers (KML, GPX, LandXML).
// A name may come from any input (DBF, CSV, DXF values, file names) and may
// hold characters that XML 1.0 forbids (C0 controls other than tab, line
// feed and carriage return; U+FFFE, U+FFFF): written as they are they make
// the document ill-formed, and no reader opens it. They become U+FFFD here;
// everything a valid document can hold is kept as it is.

#include <string>
#include <string_view>

namespace formats {

struct XmlText {
  // Appends text with every character XML 1.0 forbids replaced by U+FFFD.
  // Bytes that are no valid UTF-8 are kept, so that the strict encoder of
  // the output still refuses them.
  static void AppendAllowed(std::string& out, std::string_view text);

  // Appends text with "&", "<", ">", the double quote and "'" replaced by
  // their entity references, and forbidden characters as AppendAllowed.
  static void AppendEscaped(std::string& out, std::string_view text);
  static std::string Escape(std::string_view text);
  // As AppendEscaped with "'" kept as it is: for attribute values in double
  // quotes and text, where it needs no reference (LandXML writes it so).
  static void AppendEscapedInDoubleQuotes(std::string& out, std::string_view text);
};

}  // namespace formats
