/*
 * Converts between raw file bytes and UTF-8 text, and finds out which encoding a file uses.
 * DecodeData tries the candidates in a fixed order and takes the first strict decoding that
 * succeeds, so each decoder must refuse bad input rather than repair it. Encoding checks the whole
 * text first, then copies ASCII runs as they are and looks up the other characters singly for
 * CP932.
 */
#include "support/TextEncodings.h"

#include "support/Cp932.h"
#include "support/HugePages.h"
#include "support/Text.h"

namespace support {

namespace {

bool IsValidUtf8Bytes(BytesView bytes) {
  // Everything before the first non-ASCII byte is valid, and that byte starts
  // a sequence, so the strict check need only see the rest.
  const std::size_t ascii = AsciiPrefixLength(bytes.data(), bytes.size());
  return IsValidUtf8(AsChars(bytes.subspan(ascii)));
}

std::optional<std::string> DecodeUtf16(BytesView bytes, bool bigEndian) {
  // An odd byte count cannot be whole UTF-16 units. Building each unit by shifts makes the result
  // independent of the machine's byte order: 30 42 read as big-endian is 0x3042.
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t k = 0; k < units.size(); ++k) {
    const std::uint8_t a = bytes[2 * k], b = bytes[2 * k + 1];
    units[k] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  return Utf16ToUtf8(units);
}

}  // namespace

std::string_view TextEncoding::Name() const { return id_ == Id::Utf8 ? "UTF-8" : "CP932"; }

std::optional<std::string> TextEncoding::Decode(BytesView bytes) const {
  if (id_ == Id::Utf8) {
    // A byte-order mark is valid UTF-8 and stays in the text here; DecodeData cuts it off before
    // calling.
    if (!IsValidUtf8Bytes(bytes)) return std::nullopt;
    std::string text;
    ReserveLarge(text, bytes.size());
    text.append(AsChars(bytes));
    return text;
  }
  std::string out;
  if (!cp932::Decode(bytes, out)) return std::nullopt;
  return out;
}

std::optional<Bytes> TextEncoding::Encode(std::string_view text) const {
  const BytesView raw = AsBytes(text);
  // Checked for CP932 too, so that a U+FFFD read in the loop below is a real character and not a
  // damaged byte.
  if (!IsValidUtf8Bytes(raw)) return std::nullopt;
  if (id_ == Id::Utf8) return Bytes(raw.begin(), raw.end());
  Bytes out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ascii = AsciiPrefixLength(raw.data() + i, raw.size() - i);
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(i),
               raw.begin() + static_cast<std::ptrdiff_t>(i + ascii));
    i += ascii;
    if (i >= text.size()) break;
    const int code = cp932::Encode(NextCodePoint(text, i));
    if (code < 0) {
      if (!replaces_) return std::nullopt;
      out.push_back('?');
      continue;
    }
    // Two-byte codes go out lead byte first: U+3042 has code 0x82A0 and is written as 82 A0.
    if (code > 0xFF) out.push_back(static_cast<std::uint8_t>(code >> 8));
    out.push_back(static_cast<std::uint8_t>(code & 0xFF));
  }
  return out;
}

namespace TextEncodings {

DecodedText DecodeData(BytesView bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    if (auto text = Utf8().Decode(bytes.subspan(3))) return {std::move(text), "UTF-8 (BOM あり)"};
  }
  if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    if (auto text = DecodeUtf16(bytes.subspan(2), bytes[0] == 0xFE)) return {std::move(text), "UTF-16"};
  }
  // UTF-8 must come before CP932, because many UTF-8 byte sequences also decode as CP932, to the
  // wrong characters. Empty input ends here as empty text labelled "UTF-8".
  if (auto text = Utf8().Decode(bytes)) return {std::move(text), "UTF-8"};
  if (auto text = Cp932().Decode(bytes)) {
    return {std::move(text), UsesCp932Extensions(bytes) ? "CP932 (Windows Shift-JIS)" : "Shift-JIS"};
  }
  return {std::nullopt, "不明"};
}

bool UsesCp932Extensions(BytesView bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i += AsciiPrefixLength(bytes.data() + i, bytes.size() - i);
    if (i >= bytes.size()) break;
    const std::uint8_t b = bytes[i];
    if (cp932::IsLeadByte(b)) {
      if (b == 0x87 || b == 0xED || b == 0xEE || b >= 0xFA) return true;
      // The trail byte is stepped over untested, since it may equal one of the listed lead bytes:
      // in 83 87 the 87 is no extension.
      i += 2;
    } else {
      if (b == 0x80 || b == 0xA0 || b >= 0xFD) return true;
      ++i;
    }
  }
  return false;
}

std::optional<Bytes> Encode(std::string_view text, TextEncoding encoding) { return encoding.Encode(text); }

std::optional<Bytes> EncodeLossy(std::string_view text, TextEncoding encoding) {
  if (auto bytes = encoding.Encode(text)) return bytes;
  // For CP932, "a", U+3042 and U+1F600 fail the strict attempt and come out here as 61 82 A0 3F.
  return encoding.Replacing().Encode(text);
}

}  // namespace TextEncodings

}  // namespace support
