/*
 * Pins down the key derivation, labels, authenticated data and id shape of the pack format. The
 * expected keys and strings are literals, so a change to any of these shows up here instead of
 * passing because writer and reader changed together.
 */
#include "packdata/PackFormat.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "packdata/Crypto.h"
#include "support/Hex.h"

namespace {

using packdata::PackFormat;

std::vector<std::uint8_t> Key0To31(std::size_t size = 32) {
  std::vector<std::uint8_t> key(size);
  for (std::size_t i = 0; i < size; ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

// Expected keys: `openssl kdf -keylen 32 -kdfopt digest:SHA256
// -kdfopt hexkey:000102…1f -kdfopt info:<label> HKDF`.
TEST(PackFormat, DeriveMatchesHkdfSha256) {
  struct Case {
    const char* label;
    const char* key;
  };
  // The same master key gives an unrelated key for each label, and the last two labels are the
  // directory and section forms built in the next test.
  const Case cases[] = {
      {"label", "479dd84d163df1782566e1803faf199e24d3af4dcc119c299dc0190b1c46198f"},
      {"velkor-pack/2/dir/0123456789abcdef", "c703feaf8fd860887d9b8234b4c8380d8e83ce295ac4f5ddc877cce4826da487"},
      {"velkor-pack/2/sec/TKY2JGD:v1", "4418aa12298216b87b8e85ab60dc440898738e384c7eb30eb00405b7cf60e956"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::HexLower(PackFormat::Derive(Key0To31(), c.label).span()), c.key) << c.label;
  }
}

TEST(PackFormat, LabelsAreBuiltFromTheSharedParts) {
  EXPECT_EQ(PackFormat::DirectoryLabel("0123456789abcdef"), "velkor-pack/2/dir/0123456789abcdef");
  EXPECT_EQ(PackFormat::SectionLabel("TKY2JGD", "v1"), "velkor-pack/2/sec/TKY2JGD:v1");
}

TEST(PackFormat, ShortMasterKeyIsAnArgumentError) {
  try {
    // 31 bytes is one short of the minimum; FAIL is reached only when nothing is thrown.
    PackFormat::Derive(Key0To31(31), "label");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "マスター鍵は 32 バイト以上");
  }
}

TEST(PackFormat, SectionAadIsIdThenName) {
  const auto aad = PackFormat::SectionAad("0123456789abcdef", "名前");
  // The two are joined as raw bytes with no separator or length between them.
  EXPECT_EQ(std::string(aad.begin(), aad.end()), "0123456789abcdef名前");
}

TEST(PackFormat, PackIdShape) {
  EXPECT_TRUE(PackFormat::IsPackIdShape("0123456789abcdef"));
  // Upper case is refused; the id goes into the directory label as text, so another spelling would
  // derive another key.
  EXPECT_FALSE(PackFormat::IsPackIdShape("0123456789ABCDEF"));
  EXPECT_FALSE(PackFormat::IsPackIdShape("0123456789abcde"));
  EXPECT_FALSE(PackFormat::IsPackIdShape("0123456789abcdef0"));
  EXPECT_FALSE(PackFormat::IsPackIdShape("0123456789abcdeg"));
  EXPECT_FALSE(PackFormat::IsPackIdShape(""));
}

}  // namespace
