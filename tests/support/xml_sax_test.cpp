/*
 * Drives the XML event parser over small in-memory documents and compares what reaches a recording
 * handler with literal event lists. The recorder turns callbacks into strings, gathers character
 * data between element events, and can stop or throw at a chosen element. ParseDoc serves the
 * tests that need only events and text, while ParseFailure runs either parsing mode and keeps the
 * message. Tests that call the parser directly must flush the recorder themselves before they read
 * trailing text.
 */
#include "support/XmlSax.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {
namespace {

// Records events as "start NAME", "end NAME" and "text T" (the text gathered
// since the last element event).
class Recorder : public XmlSaxHandler {
 public:
  std::vector<std::string> events;
  std::string text;
  // Grows only when FlushText runs, so it is complete only after a flush that follows the parse.
  std::string allText;
  std::string stopAtStartOf;
  std::string throwAtStartOf;
  std::vector<std::string> attributes;
  // One entry per start event, in document order, so it can be compared without looking at events.
  std::vector<bool> empties;

  void StartElement(std::string_view name, const XmlElementReader& reader) override {
    // Text gathered so far came before this tag, so it must be recorded first to keep document
    // order.
    FlushText();
    events.push_back("start " + std::string(name));
    empties.push_back(reader.IsEmptyElement());
    for (std::size_t i = 0; i < reader.AttributeCount(); ++i)
      attributes.push_back(std::string(reader.AttributeName(i)) + "=" + std::string(reader.AttributeValue(i)));
    // Comes after the recording above, so the element that throws or stops still shows in events,
    // empties and attributes.
    if (name == throwAtStartOf) throw std::runtime_error("handler failed");
    if (name == stopAtStartOf) Stop = true;
  }
  void EndElement(std::string_view name) override {
    FlushText();
    events.push_back("end " + std::string(name));
  }
  // The parser appends straight into this string. FlushText clears it in place, so the address
  // stays good for the whole parse.
  std::string* Text() override { return &text; }

  // Adjacent tags leave the text empty and so add no event. Character data and CDATA that meet
  // without a tag between them come out as one event.
  void FlushText() {
    if (!text.empty()) events.push_back("text " + text);
    allText += text;
    text.clear();
  }
};

struct Result {
  bool ok;
  std::vector<std::string> events;
  std::string allText;
};

// The recorder is taken by value: a caller's own recorder lends its settings but stays empty, and
// the outcome is only in the Result.
Result ParseDoc(std::string_view doc, Recorder r = {}) {
  const bool ok = XmlSax::Parse(AsBytes(doc), r);
  // Picks up text that no later element event flushed, as when a document breaks off inside an
  // element.
  r.FlushText();
  return {ok, r.events, r.allText};
}

struct Failure {
  bool ok;
  std::string message;
};

Failure ParseFailure(std::string_view doc, bool namespaces) {
  Recorder r;
  // A marker no parser message equals, so a test can tell a message that was written from one left
  // alone.
  std::string message = "(untouched)";
  const bool ok = namespaces ? XmlSax::ParseNamespaces(AsBytes(doc), r, &message)
                             : XmlSax::Parse(AsBytes(doc), r, &message);
  return {ok, message};
}

using Events = std::vector<std::string>;

TEST(XmlSax, ElementsTextAndCdata) {
  const auto r = ParseDoc("<a><b/>x<![CDATA[y]]></a>");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.events, (Events{"start a", "start b", "end b", "text x", "end a"}));
}

TEST(XmlSax, StopEndsTheParseAtOnce) {
  Recorder rec;
  rec.stopAtStartOf = "b";
  const auto r = ParseDoc("<a><b/>x<![CDATA[y]]></a>", rec);
  // A stop asked for by the handler counts as success, not as a failed parse.
  EXPECT_TRUE(r.ok);
  // Even the end event of the empty element b is withheld once its start has asked to stop.
  EXPECT_EQ(r.events, (Events{"start a", "start b"}));

  // Stopping in a large document leaves the rest unread, even malformed.
  std::string big = "<r><s/>";
  // Eight bytes a turn, 800,000 in all, so the malformed tail lies far behind the stopping point.
  for (int i = 0; i < 100000; ++i) big += "<p>1</p>";
  big += "<broken";
  Recorder early;
  early.stopAtStartOf = "s";
  const auto r2 = ParseDoc(big, early);
  EXPECT_TRUE(r2.ok);
  EXPECT_EQ(r2.events, (Events{"start r", "start s"}));
}

TEST(XmlSax, TruncatedAndInvalidDocumentsKeepTheirEvents) {
  const auto truncated = ParseDoc("<a><b>");
  EXPECT_FALSE(truncated.ok);
  EXPECT_EQ(truncated.events, (Events{"start a", "start b"}));

  // The byte FF cannot occur in UTF-8, the encoding assumed when nothing is declared. Events
  // before it must still have been delivered.
  const auto badByte = ParseDoc("<r><a>x</a>\xFF");
  EXPECT_FALSE(badByte.ok);
  EXPECT_EQ(badByte.events, (Events{"start r", "start a", "text x", "end a"}));

  // Three ways to fail without a truncated element: no input at all, an end tag of another name,
  // and text outside a root element.
  EXPECT_FALSE(ParseDoc("").ok);
  EXPECT_FALSE(ParseDoc("<a></b>").ok);
  EXPECT_FALSE(ParseDoc("not xml").ok);
}

// Values and texts far longer than the pieces the parser is fed, closed or
// not, and the elements after a long one: every piece boundary falls inside
// a token somewhere. (Compared whole, not printed: they are megabytes.)
TEST(XmlSax, TokensLongerThanThePiecesTheParserIsFed) {
  const std::string value(3'000'000, 'v');
  const std::string text(200'000, 't');
  Recorder rec;
  // The joined document is a temporary that lives until the full expression ends, which covers the
  // whole Parse call that views it.
  EXPECT_TRUE(XmlSax::Parse(AsBytes("<r><a v=\"" + value + "\"/><b>" + text + "</b><c w=\"1\"/></r>"), rec));
  rec.FlushText();
  EXPECT_TRUE(rec.events == (Events{"start r", "start a", "end a", "start b", "text " + text, "end b", "start c",
                                    "end c", "end r"}));
  EXPECT_TRUE(rec.attributes == (std::vector<std::string>{"v=" + value, "w=1"}));
  // An attribute value never closed: refused at the token where it starts.
  for (const bool namespaces : {false, true}) {
    const Failure f = ParseFailure("<r>\n<a v=\"" + value, namespaces);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.message, "unclosed token (line 2, column 1)") << namespaces;
  }
}

TEST(XmlSax, WhiteSpaceIsText) {
  const auto r = ParseDoc("<a>\n <b>t</b>\n</a>");
  EXPECT_TRUE(r.ok);
  // The line feed and space before b, the t inside it and the line feed after it add up to this.
  EXPECT_EQ(r.allText, "\n t\n");
}

TEST(XmlSax, NamesKeepTheirPrefix) {
  Recorder rec;
  // In this mode xmlns:g is reported like any other attribute. The references give "<", "A" and
  // U+1F600, whose leading zeros are accepted and which becomes four UTF-8 bytes.
  EXPECT_TRUE(XmlSax::Parse(AsBytes("<g:p xmlns:g=\"u\" g:x=\"1\" y='&lt;&#65;&#x0001F600;'/>"), rec));
  EXPECT_EQ(rec.events, (Events{"start g:p", "end g:p"}));
  EXPECT_EQ(rec.attributes, (Events{"xmlns:g=u", "g:x=1", "y=<A\xF0\x9F\x98\x80"}));
  EXPECT_EQ(rec.empties, (std::vector<bool>{true}));
}

TEST(XmlSax, EmptyElementFlag) {
  Recorder rec;
  // The flag must come from the tag's own ending: the slash inside a's value does not count, a
  // space before the slash does no harm, and c is not flagged although it has no content.
  EXPECT_TRUE(XmlSax::Parse(AsBytes("<a x=\"a/\"><b /><c></c></a>"), rec));
  EXPECT_EQ(rec.empties, (std::vector<bool>{false, true, false}));
}

TEST(XmlSax, ShiftJisDocuments) {
  // あ① in code page 932: 82 A0 87 40.
  for (const char* name : {"Shift_JIS", "SHIFT_JIS", "shift-jis", "sjis", "x-sjis", "cp932", "Windows-31J", "MS_Kanji"}) {
    const std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?><a>\x82\xA0\x87\x40</a>";
    const auto r = ParseDoc(doc);
    EXPECT_TRUE(r.ok) << name;
    // 82 A0 becomes U+3042 and 87 40 becomes U+2460, three UTF-8 bytes each. The second pair is a
    // vendor extension, so even the plain Shift_JIS label must use the code page 932 table.
    EXPECT_EQ(r.allText, "\xE3\x81\x82\xE2\x91\xA0") << name;
  }
  // A lead byte with a trail byte outside the table.
  EXPECT_FALSE(ParseDoc("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\x20</a>").ok);
}

TEST(XmlSax, OtherEncodings) {
  EXPECT_FALSE(ParseDoc("<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a/>").ok);
  const auto latin = ParseDoc("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
  EXPECT_TRUE(latin.ok);
  EXPECT_EQ(latin.allText, "\xC3\xA9");
  // UTF-16LE with a byte-order mark: <a x="&amp;">t</a>
  const std::u16string u = u"<a x=\"&amp;\">\u6F22</a>";
  std::string le = "\xFF\xFE";
  for (const char16_t c : u) {
    // Low byte first: U+6F22 is stored as 22 6F. The low byte equals an ASCII quote, so the input
    // has to be read in 16-bit units.
    le.push_back(static_cast<char>(c & 0xFF));
    le.push_back(static_cast<char>(c >> 8));
  }
  const auto r = ParseDoc(le);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.allText, "\xE6\xBC\xA2");
}

TEST(XmlSax, EntitiesAreNeverExpanded) {
  // The start tag is complete before the reference is met, so its event is delivered and only then
  // does the parse fail.
  const auto used = ParseDoc("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>");
  EXPECT_FALSE(used.ok);
  EXPECT_EQ(used.events, (Events{"start a"}));

  // Declaring an entity is harmless as long as it is not used, and the predefined ones still work
  // beside it.
  const auto unused = ParseDoc("<!DOCTYPE a [<!ENTITY e \"x\">]><a>t&lt;</a>");
  EXPECT_TRUE(unused.ok);
  EXPECT_EQ(unused.events, (Events{"start a", "text t<", "end a"}));

  EXPECT_FALSE(ParseDoc("<a>&undeclared;</a>").ok);
  EXPECT_FALSE(ParseDoc("<!DOCTYPE a [<!ENTITY e \"x\">]><a v=\"&e;\"/>").ok);
  // XML lets a parser skip an unknown entity when an external DTD was left unread. Here the
  // reference must fail instead of silently dropping text.
  EXPECT_FALSE(ParseDoc("<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a>&e;</a>").ok);
  EXPECT_FALSE(ParseDoc("<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a v=\"&e;\"/>").ok);
  // An external entity is neither fetched nor expanded.
  EXPECT_FALSE(ParseDoc("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>").ok);
}

TEST(XmlSax, ExternalDtdIsNotFetched) {
  const auto r = ParseDoc("<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.events, (Events{"start a", "end a"}));
  // Defaults of a DTD's attribute list are not added.
  Recorder rec;
  EXPECT_TRUE(XmlSax::Parse(AsBytes("<!DOCTYPE a [<!ATTLIST a d CDATA \"dflt\">]><a/>"), rec));
  EXPECT_TRUE(rec.attributes.empty());
}

// Builds nested entities in which each level names the one below ten times. Fully expanded, lol9
// would be 10^9 copies of "lol", about 3 GB. The reference is placed in an attribute or in
// content, since the two are parsed along different paths.
std::string BillionLaughs(bool inAttribute) {
  std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    doc += "<!ENTITY lol" + std::to_string(i) + " \"";
    // Level 1 refers to the base entity, which carries no number; level 2 refers to lol1, and so
    // on.
    for (int k = 0; k < 10; ++k) doc += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  doc += "]>";
  doc += inAttribute ? "<lolz a=\"&lol9;\"/>" : "<lolz>&lol9;</lolz>";
  return doc;
}

TEST(XmlSax, BillionLaughsFailsAtOnce) {
  // The text collected stays empty: nothing was expanded into it.
  const auto content = ParseDoc(BillionLaughs(false));
  EXPECT_FALSE(content.ok);
  EXPECT_TRUE(content.allText.empty());
  EXPECT_FALSE(ParseDoc(BillionLaughs(true)).ok);
}

TEST(XmlSax, ManyPredefinedEntitiesAreFine) {
  std::string doc = "<a v=\"";
  // Two references a turn make 100,000 in the value, and the loop below adds as many in the
  // content. Refusing declared entities must not become a limit on the number of references.
  for (int i = 0; i < 50000; ++i) doc += "&lt;&#x41;";
  doc += "\">";
  for (int i = 0; i < 50000; ++i) doc += "&amp;&#26157;";
  doc += "</a>";
  EXPECT_TRUE(ParseDoc(doc).ok);
}

TEST(XmlSax, HandlerExceptionsPassThrough) {
  Recorder rec;
  rec.throwAtStartOf = "b";
  try {
    XmlSax::Parse(AsBytes("<a><b/></a>"), rec);
    // Reached only if Parse returns normally, which would mean the exception was swallowed.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "handler failed");
  }
  // The recorder was passed by reference, so what it noted before the throw can still be read.
  EXPECT_EQ(rec.events, (Events{"start a", "start b"}));
}

TEST(XmlSax, TheSameExceptionObjectIsRaisedAgain) {
  struct Thrower : XmlSaxHandler {
    std::exception_ptr thrown;
    void StartElement(std::string_view, const XmlElementReader&) override {
      try {
        throw std::logic_error("x");
      } catch (...) {
        // The pointer keeps the exception object alive, and the bare throw below sends on that
        // same object, not a copy.
        thrown = std::current_exception();
        throw;
      }
    }
    void EndElement(std::string_view) override {}
    std::string* Text() override { return nullptr; }
  } handler;
  try {
    XmlSax::Parse(AsBytes("<a/>"), handler);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    try {
      std::rethrow_exception(handler.thrown);
    } catch (const std::logic_error& original) {
      // Equal addresses show that the exception leaving Parse is the very object the handler
      // threw, not a new one of the same type.
      EXPECT_EQ(&e, &original);
    }
  }
}

TEST(XmlSax, FailureMessageIsExpatsTextWithThePosition) {
  struct Case {
    std::string_view doc;
    // Compared as a prefix, so a case may leave the column open. In the first case the second line
    // has two spaces and "<b>", so "</a>" begins at column 6 and its name at column 8.
    std::string_view message;
  };
  // Lines and columns count from 1, at the token expat stopped on (the
  // name inside a mismatched end tag).
  const Case cases[] = {
      {"<a>\n  <b></a>", "mismatched tag (line 2, column 8)"},
      {"", "no element found (line 1, column 1)"},
      {"<r><a>x</a>\xFF", "not well-formed (invalid token) (line 1, column 12)"},
      {"<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a/>", "unknown encoding (line 1, column "},
      {"<a>&undeclared;</a>", "undefined entity (line 1, column 4)"},
      // Entities the document declares are refused the same way: the
      // document type that would define them is not processed.
      {"<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>&e;</a>", "undefined entity (line 2, column 4)"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a v=\"&e;\"/>", "undefined entity"},
  };
  // Both modes must report the same text and position for the same document.
  for (const bool namespaces : {false, true}) {
    for (const Case& c : cases) {
      const Failure f = ParseFailure(c.doc, namespaces);
      EXPECT_FALSE(f.ok) << c.doc;
      EXPECT_TRUE(f.message.starts_with(c.message)) << c.doc << ": " << f.message;
    }
  }
  // Success leaves the message alone.
  const Failure fine = ParseFailure("<a/>", false);
  EXPECT_TRUE(fine.ok);
  EXPECT_EQ(fine.message, "(untouched)");
}

TEST(XmlSax, BillionLaughsFailsAtOnceWithNamespaces) {
  Recorder r;
  std::string message;
  EXPECT_FALSE(XmlSax::ParseNamespaces(AsBytes(BillionLaughs(false)), r, &message));
  EXPECT_TRUE(message.starts_with("undefined entity")) << message;
  // Read without a flush: still empty, so no part of the expansion was appended after the start
  // tag.
  EXPECT_TRUE(r.text.empty());
  EXPECT_FALSE(XmlSax::ParseNamespaces(AsBytes(BillionLaughs(true)), r));
}

TEST(XmlSax, NamespacesGiveNamesAsWrittenAndDeliverCdata) {
  Recorder rec;
  const std::string doc =
      "<kml xmlns='http://www.opengis.net/kml/2.2' xmlns:gx='http://www.google.com/kml/ext/2.2'>"
      "<gx:Track gx:id='t' v='1'/><d>a<![CDATA[<b>]]>c</d><n xmlns='urn:other'/></kml>";
  ASSERT_TRUE(XmlSax::ParseNamespaces(AsBytes(doc), rec));
  rec.FlushText();
  // The "<b>" inside the CDATA section stays text and joins its neighbours, giving one event and
  // no element b.
  EXPECT_EQ(rec.events, (Events{"start kml", "start gx:Track", "end gx:Track", "start d", "text a<b>c", "end d",
                                "start n", "end n", "end kml"}));
  // Namespace declarations are consumed; other attributes keep their prefix.
  EXPECT_EQ(rec.attributes, (Events{"gx:id=t", "v=1"}));
  // In order kml, gx:Track, d and n. The flag of n holds although its only attribute, a namespace
  // declaration, is not reported.
  EXPECT_EQ(rec.empties, (std::vector<bool>{false, true, false, true}));
}

TEST(XmlSax, NamespacesRefuseUndeclaredPrefixes) {
  // One undeclared prefix on an element and one on an attribute, as both have to be resolved.
  for (const char* doc : {"<kml><g:Placemark/></kml>", "<a g:x='1'/>"}) {
    const Failure f = ParseFailure(doc, true);
    EXPECT_FALSE(f.ok) << doc;
    EXPECT_TRUE(f.message.starts_with("unbound prefix")) << f.message;
    // Without namespace processing the prefix is just part of the name.
    EXPECT_TRUE(ParseFailure(doc, false).ok) << doc;
  }
}

TEST(XmlSax, NamespacesKeepShiftJisStopAndExceptions) {
  Recorder sjis;
  ASSERT_TRUE(XmlSax::ParseNamespaces(
      AsBytes("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a xmlns='u'>\x93\xB9</a>"), sjis));
  sjis.FlushText();
  EXPECT_EQ(sjis.allText, "\xE9\x81\x93");  // 道

  Recorder stopping;
  stopping.stopAtStartOf = "b";
  // The unfinished tag after b would fail the parse if it were reached.
  EXPECT_TRUE(XmlSax::ParseNamespaces(AsBytes("<a><b/><broken"), stopping));
  EXPECT_EQ(stopping.events, (Events{"start a", "start b"}));

  Recorder throwing;
  throwing.throwAtStartOf = "p:b";
  // The prefix is declared here, as otherwise the parse would fail before the handler sees p:b.
  // The match also relies on the name arriving as written.
  EXPECT_THROW(XmlSax::ParseNamespaces(AsBytes("<a xmlns:p='u'><p:b/></a>"), throwing), std::runtime_error);
}

// The part after the last colon is returned: the whole name when there is none, nothing when the
// colon ends it.
TEST(XmlSax, LocalName) {
  EXPECT_EQ(XmlSax::Local("gml:posList"), "posList");
  EXPECT_EQ(XmlSax::Local("name"), "name");
  EXPECT_EQ(XmlSax::Local("a:b:c"), "c");
  EXPECT_EQ(XmlSax::Local("a:"), "");
}

TEST(XmlSax, Numbers) {
  // A comma does not separate numbers, and "1,2" is dropped whole instead of yielding its leading
  // 1.
  EXPECT_EQ(XmlSax::Numbers("35.1\t139.7\n 12 1,2"), (std::vector<double>{35.1, 139.7, 12}));
  EXPECT_EQ(XmlSax::Numbers(""), std::vector<double>{});
  EXPECT_EQ(XmlSax::Numbers("  \r\n "), std::vector<double>{});
  // Ideographic space (U+3000) and no-break space separate too.
  EXPECT_EQ(XmlSax::Numbers("1\xE3\x80\x80" "2\xC2\xA0-3e1"), (std::vector<double>{1, 2, -30}));
}

}  // namespace
}  // namespace support
