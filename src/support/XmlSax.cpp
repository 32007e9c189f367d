#include "support/XmlSax.h"

// The system library is built with DTD support; this declares its
// amplification limits.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "support/Cp932.h"
#include "support/StrictDouble.h"
#include "support/Text.h"

namespace support {

namespace {

// Bytes handed to expat at a time. Expat copies each piece into its own
// buffer, so pieces are small; but it scans a token still open at the end of
// a piece again from its start with each piece that follows, so the piece
// after an open token is at least twice as long as the token so far: an
// attribute value never closed in a broken file of many megabytes then
// takes time growing with its length, not with its square.
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kMostChunk = std::size_t{1} << 30;  // expat takes an int length

// Byte layout of the document's ASCII characters, for looking at raw tags.
enum class Units { Single, Utf16Le, Utf16Be };

Units DetectUnits(BytesView b) {
  if (b.size() < 2) return Units::Single;
  if (b[0] == 0xFE && b[1] == 0xFF) return Units::Utf16Be;
  if (b[0] == 0xFF && b[1] == 0xFE) return Units::Utf16Le;
  if (b[0] == 0x00 && b[1] != 0x00) return Units::Utf16Be;
  if (b[0] != 0x00 && b[1] == 0x00) return Units::Utf16Le;
  return Units::Single;
}

// A raw tag in the document's bytes, seen as ASCII code units (characters
// outside ASCII read as 0x80). Code page 932 never uses ASCII bytes as trail
// bytes of '&', ';', '/' or '>', so single-byte documents are read bytewise.
class RawTag {
 public:
  RawTag(const char* p, int size, Units units)
      : p_(p), size_(static_cast<std::size_t>(size)), units_(units) {}
  std::size_t Length() const { return units_ == Units::Single ? size_ : size_ / 2; }
  char At(std::size_t i) const {
    if (units_ == Units::Single) return p_[i];
    const auto hi = static_cast<unsigned char>(units_ == Units::Utf16Be ? p_[2 * i] : p_[2 * i + 1]);
    const auto lo = static_cast<unsigned char>(units_ == Units::Utf16Be ? p_[2 * i + 1] : p_[2 * i]);
    return hi == 0 && lo < 0x80 ? static_cast<char>(lo) : '\x80';
  }

  // A start tag may hold references only inside attribute values, and there
  // only the predefined entities and character references are accepted.
  bool UsesOtherEntities() const {
    const std::size_t n = Length();
    for (std::size_t i = 0; i < n; ++i) {
      if (At(i) != '&') continue;
      if (i + 1 < n && At(i + 1) == '#') continue;  // character reference, checked by expat
      char name[8];
      std::size_t k = 0;
      std::size_t j = i + 1;
      for (; j < n && At(j) != ';' && k < sizeof name; ++j) name[k++] = At(j);
      if (j >= n || At(j) != ';') return true;
      const std::string_view ref(name, k);
      if (ref != "lt" && ref != "gt" && ref != "amp" && ref != "apos" && ref != "quot") return true;
    }
    return false;
  }

  bool EndsEmpty() const {
    const std::size_t n = Length();
    return n >= 2 && At(n - 1) == '>' && At(n - 2) == '/';
  }

 private:
  const char* p_;
  std::size_t size_;
  Units units_;
};

bool IsCp932Name(const char* name) {
  static constexpr std::string_view kNames[] = {"Shift_JIS", "shift-jis", "sjis", "x-sjis",
                                                "cp932",     "windows-31j", "ms_kanji"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](std::string_view n) { return OrdinalIgnoreCaseEquals(n, name); });
}

int ConvertCp932Pair(void*, const char* s) {
  return cp932::Pair(static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]));
}

int XMLCALL UnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  if (!name || !IsCp932Name(name)) return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    info->map[b] = cp932::IsLeadByte(byte) ? -2 : cp932::SingleByte(byte);
  }
  info->data = nullptr;
  info->convert = ConvertCp932Pair;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// Between the parts of a name with namespace processing on: namespace URI,
// local name and prefix. XML 1.0 allows this character nowhere, not even as
// a reference, so it cannot occur inside any of the parts.
constexpr char kNamespaceSeparator = '\x01';

// The reader's text of a failure: expat's error text with the position,
// line and column counted from 1.
std::string ErrorText(XML_Error code, XML_Size line, XML_Size column) {
  const XML_LChar* text = XML_ErrorString(code);
  return std::string(text ? text : "unknown error") + " (line " + std::to_string(line) + ", column " +
         std::to_string(column + 1) + ")";
}

struct ParseState {
  XML_Parser parser;
  XmlSaxHandler& handler;
  Units units;
  bool namespaces = false;  // names arrive as URI, local name and prefix
  bool halted = false;      // no further event is delivered
  bool refused = false;     // the document uses an entity we do not accept
  bool inCdata = false;
  std::exception_ptr error{};
  std::string refusal{};    // the failure text of a refused document
  std::string name{};       // the qualified name of the current event
  std::vector<std::string> attributeNames{};
  std::vector<const char*> attributes{};

  void Halt() {
    if (!halted) {
      halted = true;
      XML_StopParser(parser, XML_FALSE);
    }
  }
  void Refuse() {
    if (!refused && !halted) {
      refusal = ErrorText(XML_ERROR_UNDEFINED_ENTITY, XML_GetCurrentLineNumber(parser),
                          XML_GetCurrentColumnNumber(parser));
    }
    refused = true;
    Halt();
  }

  // The name as written, "prefix:local" or "local", from expat's triplet.
  static void Qualified(const char* triplet, std::string& out) {
    out.clear();
    const std::string_view all(triplet);
    const std::size_t first = all.find(kNamespaceSeparator);
    if (first == std::string_view::npos) {
      out.assign(all);
      return;
    }
    const std::string_view rest = all.substr(first + 1);
    const std::size_t second = rest.find(kNamespaceSeparator);
    if (second != std::string_view::npos) out.append(rest.substr(second + 1)).push_back(':');
    out.append(rest.substr(0, second));
  }
  std::string_view NameOf(const char* raw) {
    if (!namespaces) return raw;
    Qualified(raw, name);
    return name;
  }
  // The attribute list with qualified names; the list as given when no name
  // carries a namespace (the common case costs nothing).
  const char** AttributesOf(const char** atts, std::size_t count) {
    if (!namespaces) return atts;
    bool any = false;
    for (std::size_t i = 0; i < count && !any; ++i) {
      any = std::string_view(atts[2 * i]).find(kNamespaceSeparator) != std::string_view::npos;
    }
    if (!any) return atts;
    if (attributeNames.size() < count) attributeNames.resize(count);
    attributes.assign(atts, atts + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
      Qualified(atts[2 * i], attributeNames[i]);
      attributes[2 * i] = attributeNames[i].c_str();
    }
    return attributes.data();
  }
  // Runs a handler call; an exception is kept to be raised again after
  // expat has returned, since it must not unwind through expat's frames.
  template <typename F>
  void Deliver(F f) {
    if (halted) return;
    try {
      f();
    } catch (...) {
      error = std::current_exception();
      Halt();
      return;
    }
    if (handler.Stop) Halt();
  }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& s = *static_cast<ParseState*>(data);
  if (s.halted) return;
  bool isEmpty = false;
  int offset = 0, size = 0;
  const char* buffer = XML_GetInputContext(s.parser, &offset, &size);
  const int count = XML_GetCurrentByteCount(s.parser);
  if (buffer && count > 0 && offset >= 0 && count <= size - offset) {
    const RawTag tag(buffer + offset, count, s.units);
    if (tag.UsesOtherEntities()) {
      s.Refuse();
      return;
    }
    isEmpty = tag.EndsEmpty();
  }
  const int specified = XML_GetSpecifiedAttributeCount(s.parser);
  const auto attributeCount = static_cast<std::size_t>(std::max(specified, 0) / 2);
  const XmlElementReader reader(s.AttributesOf(const_cast<const char**>(atts), attributeCount), attributeCount,
                                isEmpty);
  s.Deliver([&] { s.handler.StartElement(s.NameOf(name), reader); });
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  auto& s = *static_cast<ParseState*>(data);
  s.Deliver([&] { s.handler.EndElement(s.NameOf(name)); });
}

void XMLCALL OnCharacters(void* data, const XML_Char* text, int len) {
  auto& s = *static_cast<ParseState*>(data);
  if (s.inCdata && !s.namespaces) return;
  s.Deliver([&] {
    if (std::string* buffer = s.handler.Text()) buffer->append(text, static_cast<std::size_t>(len));
  });
}

void XMLCALL OnCdataStart(void* data) { static_cast<ParseState*>(data)->inCdata = true; }
void XMLCALL OnCdataEnd(void* data) { static_cast<ParseState*>(data)->inCdata = false; }

// With a default handler installed expat does not expand internal entities
// in content; it reports them here instead, as it does references to
// entities it has no declaration of.
void XMLCALL OnSkippedEntity(void* data, const XML_Char*, int) { static_cast<ParseState*>(data)->Refuse(); }

// A reference to an external entity in content is refused; nothing is
// fetched. (The external DTD subset never gets here: parameter entity
// parsing is off.)
int XMLCALL OnExternalEntity(XML_Parser p, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<ParseState*>(XML_GetUserData(p))->Refuse();
  return XML_STATUS_ERROR;
}

// Everything else (comments, processing instructions, the document type,
// white space outside the root) is passed over.
void XMLCALL OnDefault(void*, const XML_Char*, int) {}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

std::optional<std::string_view> XmlElementReader::GetAttribute(std::string_view qualifiedName) const {
  for (std::size_t i = 0; i < count_; ++i)
    if (AttributeName(i) == qualifiedName) return AttributeValue(i);
  return std::nullopt;
}

namespace {

bool Run(BytesView bytes, XmlSaxHandler& handler, std::string* message, bool namespaces) {
  const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
      namespaces ? XML_ParserCreateNS(nullptr, kNamespaceSeparator) : XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  XML_Parser p = parser.get();
  ParseState state{p, handler, DetectUnits(bytes)};
  state.namespaces = namespaces;
  if (handler.Stop) return true;
  if (namespaces) XML_SetReturnNSTriplet(p, XML_TRUE);
  XML_SetUserData(p, &state);
  XML_SetElementHandler(p, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p, OnCharacters);
  XML_SetCdataSectionHandler(p, OnCdataStart, OnCdataEnd);
  XML_SetDefaultHandler(p, OnDefault);
  XML_SetSkippedEntityHandler(p, OnSkippedEntity);
  XML_SetExternalEntityRefHandler(p, OnExternalEntity);
  XML_SetUnknownEncodingHandler(p, UnknownEncoding, nullptr);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  // Entity expansion is refused anyway; in attribute values expat expands
  // before we see the tag, so its amplification guard is tightened too.
  XML_SetBillionLaughsAttackProtectionActivationThreshold(p, 64 * 1024);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, 4.0f);

  bool ok = true;
  std::size_t offset = 0;
  std::size_t piece = kChunkSize;
  do {
    const std::size_t len = std::min(piece, bytes.size() - offset);
    const bool last = offset + len == bytes.size();
    const char* chunk = reinterpret_cast<const char*>(bytes.data()) + offset;
    if (XML_Parse(p, chunk, static_cast<int>(len), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      ok = false;
      break;
    }
    offset += len;
    // Where expat stopped: the start of the token it waits to see closed.
    const XML_Index at = XML_GetCurrentByteIndex(p);
    const std::size_t open = at >= 0 && static_cast<std::size_t>(at) <= offset ? offset - static_cast<std::size_t>(at) : 0;
    piece = std::clamp(2 * open, kChunkSize, kMostChunk);
  } while (offset < bytes.size());

  if (state.error) std::rethrow_exception(state.error);
  if (state.refused) {
    if (message) *message = state.refusal;
    return false;
  }
  if (state.halted) return true;  // the handler stopped the parse
  if (!ok && message) *message = ErrorText(XML_GetErrorCode(p), XML_GetCurrentLineNumber(p), XML_GetCurrentColumnNumber(p));
  return ok;
}

}  // namespace

bool XmlSax::Parse(BytesView bytes, XmlSaxHandler& handler, std::string* message) {
  return Run(bytes, handler, message, false);
}

bool XmlSax::ParseNamespaces(BytesView bytes, XmlSaxHandler& handler, std::string* message) {
  return Run(bytes, handler, message, true);
}

std::string_view XmlSax::Local(std::string_view qualifiedName) {
  const std::size_t colon = qualifiedName.rfind(':');
  return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

std::vector<double> XmlSax::Numbers(std::string_view text) {
  std::vector<double> values;
  std::size_t i = 0, start = 0;
  const auto flush = [&](std::size_t end) {
    if (end > start)
      if (const auto v = StrictDouble::Parse(text.substr(start, end - start))) values.push_back(*v);
  };
  while (i < text.size()) {
    const std::size_t before = i;
    const char32_t cp = NextCodePoint(text, i);
    if (IsWhiteSpace(cp)) {
      flush(before);
      start = i;
    }
  }
  flush(text.size());
  return values;
}

}  // namespace support
