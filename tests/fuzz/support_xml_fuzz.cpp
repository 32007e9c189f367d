// libFuzzer target: XmlSax::Parse and ParseNamespaces on arbitrary documents
// (any declared encoding, Shift_JIS included), with a handler that reads
// every attribute and every piece of text, and the coordinate-number reader
// on the texts.
// The XML fixtures of the format tests make useful seeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/XmlSax.h"

namespace {

class VisitAll final : public support::XmlSaxHandler {
 public:
  void StartElement(std::string_view name, const support::XmlElementReader& reader) override {
    Flush();
    sum_ += support::XmlSax::Local(name).size() + (reader.IsEmptyElement() ? 1 : 0);
    for (std::size_t i = 0; i < reader.AttributeCount(); ++i) {
      const std::string_view n = reader.AttributeName(i);
      sum_ += n.size() + reader.AttributeValue(i).size();
      if (!reader.GetAttribute(n)) __builtin_trap();  // an attribute that is there must be found
      (void)support::XmlSax::Numbers(reader.AttributeValue(i));
    }
    (void)reader.GetAttribute("gml:id");
    ++depth_;
  }
  void EndElement(std::string_view name) override {
    Flush();
    sum_ += support::XmlSax::Local(name).size();
    if (depth_-- == 0) __builtin_trap();  // more ends than starts
  }
  std::string* Text() override { return &text_; }

 private:
  void Flush() {
    (void)support::XmlSax::Numbers(text_);
    text_.clear();
  }
  std::string text_;
  std::size_t sum_ = 0;
  std::size_t depth_ = 0;
};

// Stops after a number of events, to exercise the early end.
class StopEarly final : public support::XmlSaxHandler {
 public:
  explicit StopEarly(unsigned after) : left_(after) {}
  void StartElement(std::string_view, const support::XmlElementReader&) override { Count(); }
  void EndElement(std::string_view) override { Count(); }
  std::string* Text() override { return nullptr; }

 private:
  void Count() {
    if (Stop) __builtin_trap();  // no event after a stop
    if (left_-- == 0) Stop = true;
  }
  unsigned left_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const support::BytesView bytes(data, size);
  VisitAll all;
  std::string message;
  if (!support::XmlSax::Parse(bytes, all, &message) && message.empty()) __builtin_trap();  // a failure says why
  VisitAll namespaced;
  (void)support::XmlSax::ParseNamespaces(bytes, namespaced);
  StopEarly early(size == 0 ? 0 : data[0] % 8);
  (void)support::XmlSax::Parse(bytes, early);
  return 0;
}
