#pragma once
// The files of the in-place rewrite tests, as the CP932 bytes a surveyor's
// software writes: a drawing (tests/data/dxf, in the DXF notation) and a
// SIMA file (tests/data/sima/rewrite.txt, each line marked with its own
// line end, "[CRLF]" or "[LF]"; an unmarked last line has none).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DxfFixture.h"
#include "support/Bytes.h"
#include "support/TextEncodings.h"
#include "support/scratch_folder.h"

namespace formats::testing {

inline support::Bytes Cp932Bytes(std::string_view text) {
  return *support::TextEncodings::Encode(text, support::TextEncodings::Cp932());
}

// The drawing with lineEnd after every line but the final "EOF".
inline std::string DxfRewriteText(const std::string& name, std::string_view lineEnd = "\r\n") {
  std::string text = DxfText(DxfNotation(name), lineEnd);
  text.resize(text.size() - lineEnd.size());
  return text;
}

inline std::string SimaRewriteText() {
  const std::string marked =
      support::testing::ReadBytes(std::string(TOVC_TEST_DATA_DIR) + "/sima/rewrite.txt");
  std::string text;
  std::size_t pos = 0;
  while (pos < marked.size()) {
    std::size_t end = marked.find('\n', pos);
    if (end == std::string::npos) end = marked.size();
    std::string_view line(marked.data() + pos, end - pos);
    pos = end + 1;
    if (line.ends_with("[CRLF]")) {
      text.append(line.substr(0, line.size() - 6)).append("\r\n");
    } else if (line.ends_with("[LF]")) {
      text.append(line.substr(0, line.size() - 4)).append("\n");
    } else {
      text.append(line);
    }
  }
  return text;
}

// The text with each (old, new) replaced once, in order: the expected output
// of a rewrite, spelled as the edits it makes.
inline std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  std::size_t from = 0;
  for (const auto& [old, now] : edits) {
    const std::size_t at = text.find(old, from);
    EXPECT_NE(at, std::string::npos) << old;
    if (at == std::string::npos) continue;
    text.replace(at, old.size(), now);
    from = at + now.size();
  }
  return text;
}

// Every CR LF and LF of the text as a lone CR.
inline std::string WithLoneCr(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\n' ? '\r' : text[i];
  }
  return out;
}

}  // namespace formats::testing
