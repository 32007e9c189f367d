#pragma once
// How text files are decoded and how output text is encoded. Decoding tries
// a UTF-8 byte-order mark, a UTF-16 byte-order mark, strict UTF-8 and code
// page 932 (the Windows form of Shift_JIS) in turn and labels the result;
// encoding never replaces a character silently.

#include <optional>
#include <string>
#include <string_view>

#include "support/Bytes.h"

namespace support {

// A text encoding without state: strict UTF-8 (no byte-order mark written,
// invalid bytes refused) or code page 932 (Windows-31J) with refusal in both
// directions.
class TextEncoding {
 public:
  enum class Id { Utf8, Cp932 };

  constexpr explicit TextEncoding(Id id) : id_(id) {}
  constexpr Id GetId() const { return id_; }
  // A copy of this encoding that writes "?" for each character it cannot
  // hold (one "?" also for a character outside the Basic Multilingual Plane);
  // text that is not valid UTF-8 is still refused.
  constexpr TextEncoding Replacing() const {
    TextEncoding copy = *this;
    copy.replaces_ = true;
    return copy;
  }
  constexpr bool IsReplacing() const { return replaces_; }
  // "UTF-8" or "CP932".
  std::string_view Name() const;

  // The UTF-8 text of the bytes, or none when a byte sequence is invalid.
  std::optional<std::string> Decode(BytesView bytes) const;
  // The bytes of the whole text, or none when a character has no form in this
  // encoding (or the text is not valid UTF-8).
  std::optional<Bytes> Encode(std::string_view text) const;

  friend constexpr bool operator==(TextEncoding a, TextEncoding b) = default;

 private:
  Id id_;
  bool replaces_ = false;
};

struct DecodedText {
  std::optional<std::string> Text;  // none when nothing decodes
  std::string Label;
};

namespace TextEncodings {

inline constexpr TextEncoding Utf8() { return TextEncoding(TextEncoding::Id::Utf8); }
inline constexpr TextEncoding Cp932() { return TextEncoding(TextEncoding::Id::Cp932); }

// Labels: "UTF-8 (BOM あり)", "UTF-16", "UTF-8", "CP932 (Windows Shift-JIS)",
// "Shift-JIS", or "不明" with no text.
DecodedText DecodeData(BytesView bytes);

// True when the bytes use the NEC or IBM extensions of code page 932 or one
// of its single bytes outside Shift_JIS (80, A0, FD-FF).
bool UsesCp932Extensions(BytesView bytes);

std::optional<Bytes> Encode(std::string_view text, TextEncoding encoding);

// The bytes of Encode; when a character cannot be encoded, those of the
// encoding's Replacing copy; none only for text that is not valid UTF-8.
std::optional<Bytes> EncodeLossy(std::string_view text, TextEncoding encoding);

}  // namespace TextEncodings

}  // namespace support
