/*
 * Builds the bytes of an encrypted pack: a 16-byte header of nonce and length, the encrypted JSON
 * directory, then one encrypted blob per section, padded to a whole number of units. The Encode
 * functions lay out section bodies beforehand. WritePack compresses and encrypts the bodies first,
 * because DirectoryJson needs the blobs' sizes and hashes, then settles the directory's length,
 * encrypts it and joins the parts. PackFaults can alter values at several of these steps.
 */
#include "PackWriter.h"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <memory>
#include <stdexcept>

#include "packdata/Crypto.h"
#include "packdata/PackFormat.h"
#include "packdata/PackReader.h"
#include "packdata/SecureBuffer.h"

namespace packtool {

namespace {

// Another quality gives other compressed bytes, and with them other hashes and nonces.
constexpr int kBrotliQuality = 6;

void AppendInt32(std::vector<std::uint8_t>& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  out.push_back(static_cast<std::uint8_t>(u));
  out.push_back(static_cast<std::uint8_t>(u >> 8));
  out.push_back(static_cast<std::uint8_t>(u >> 16));
  out.push_back(static_cast<std::uint8_t>(u >> 24));
}

}  // namespace

std::vector<std::uint8_t> BrotliCompress(std::span<const std::uint8_t> body) {
  std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
  // Brotli returns 0 when its bound does not fit in size_t. In the call below, size is first the
  // room offered and then the length written, to which out is cut.
  if (size == 0) size = body.size() + 1024;
  std::vector<std::uint8_t> out(size);
  if (BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                            body.data(), &size, out.data()) != BROTLI_TRUE) {
    throw std::runtime_error("Brotli で圧縮できません");
  }
  out.resize(size);
  return out;
}

namespace {

// First 12 bytes of HMAC-SHA256(key, "nonce" || context || plaintext).
std::vector<std::uint8_t> Nonce(std::span<const std::uint8_t> key, std::span<const std::uint8_t> context,
                                std::span<const std::uint8_t> plain) {
  // GCM needs a different nonce for each plaintext under one key. A keyed hash of the content
  // gives that without a counter or random source, short of a 96-bit collision, and lets the same
  // input produce the same pack bytes again.
  std::vector<std::uint8_t> message{'n', 'o', 'n', 'c', 'e'};
  message.insert(message.end(), context.begin(), context.end());
  message.insert(message.end(), plain.begin(), plain.end());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), mac,
           &macLen) == nullptr) {
    throw std::runtime_error("HMAC を計算できません");
  }
  return {mac, mac + 12};
}

// Ciphertext followed by the 16-byte tag.
std::vector<std::uint8_t> Encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plain) {
  // OpenSSL takes these lengths as int, so larger input is refused before the casts below.
  if (plain.size() > static_cast<std::size_t>(INT_MAX - 32)) throw std::runtime_error("区画が大きすぎます");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                       &EVP_CIPHER_CTX_free);
  std::vector<std::uint8_t> out(plain.size() + 16);
  int len = 0;
  // OpenSSL needs this order: cipher, nonce length, key and nonce, then the associated data (null
  // output buffer), then the plaintext, and the tag after Final. A failure clears ok and skips the
  // steps that follow, so one check at the end covers them.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1;
  if (ok && !aad.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
  }
  if (ok && !plain.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), static_cast<int>(plain.size())) == 1;
  }
  // GCM puts out no bytes in Final, so finalBlock merely satisfies the call. The ciphertext is as
  // long as the plaintext, which is why the tag goes at plain.size(); empty input gives the tag
  // alone.
  std::uint8_t finalBlock[16];
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), finalBlock, &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size()) == 1;
  if (!ok) throw std::runtime_error("AES-GCM で暗号化できません");
  return out;
}

// Bytes is nonce, ciphertext and tag, 28 bytes more than the data encrypted. PlainSha256 is taken
// over the compressed bytes, BodySha256 and BodyLength over the uncompressed body.
struct Blob {
  std::vector<std::uint8_t> Bytes;
  std::string DataVersion;
  std::string PlainSha256;
  std::string BodySha256;
  std::int32_t BodyLength = 0;
};

// firstOffset is where the first blob will start, and the others follow without gaps: blobs of 300
// and 200 bytes from 1000 get offsets 1000 and 1300. sections and blobs are matched by index.
nlohmann::ordered_json DirectoryJson(std::string_view packId, std::string_view edition,
                                     std::string_view created, const std::vector<SectionInput>& sections,
                                     const std::vector<Blob>& blobs, std::int64_t firstOffset,
                                     const PackFaults& faults) {
  nlohmann::ordered_json root;
  root["format"] = 2;
  // This fault replaces the id in the text alone; WritePack still uses its own packId for labels
  // and associated data.
  root["packId"] = faults.DirectoryPackId ? *faults.DirectoryPackId : std::string(packId);
  root["edition"] = std::string(edition);
  root["created"] = std::string(created);
  auto list = nlohmann::ordered_json::array();
  std::int64_t offset = firstOffset;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto& s = sections[i];
    const auto& b = blobs[i];
    nlohmann::ordered_json o;
    o["kind"] = s.Kind == packdata::PackSectionKind::Grid ? "grid" : "mesh";
    auto tags = nlohmann::ordered_json::array();
    for (const auto& [k, v] : s.Tags) tags.push_back(nlohmann::ordered_json::array({k, v}));
    o["tags"] = tags;
    o["name"] = s.Name;
    o["dataVersion"] = b.DataVersion;
    o["columns"] = s.Columns;
    o["columnCount"] = s.ColumnCount;
    o["scale"] = s.Scale;
    o["layers"] = s.Layers;
    o["records"] = s.Records;
    o["bodyLength"] = b.BodyLength;
    o["offset"] = offset;
    o["length"] = b.Bytes.size();
    o["plainSha256"] = b.PlainSha256;
    o["bodySha256"] = b.BodySha256;
    list.push_back(std::move(o));
    offset += static_cast<std::int64_t>(b.Bytes.size());
  }
  root["sections"] = std::move(list);
  // Edits come last and in order, so they override computed values, offsets and hashes included.
  for (const auto& edit : faults.Edits) {
    nlohmann::ordered_json* target = &root;
    if (edit.Section) {
      if (*edit.Section < 0 || static_cast<std::size_t>(*edit.Section) >= sections.size()) {
        throw std::invalid_argument("faults: 区画の番号が範囲外です");
      }
      target = &root["sections"][static_cast<std::size_t>(*edit.Section)];
    }
    if (edit.Value) {
      (*target)[edit.Key] = *edit.Value;
    } else {
      target->erase(edit.Key);
    }
  }
  return root;
}

}  // namespace

// WritePack lifts the directory size limit when this is true, so a new fault field has to be added
// here as well.
bool PackFaults::Any() const {
  return DirectoryText || D || !Edits.empty() || !Bodies.empty() || !AfterBrotli.empty() ||
         FlipDirectory || !FlipSection.empty() || DirectoryPackId || Trailing != 0;
}

std::vector<std::uint8_t> EncodeInts(std::span<const std::int32_t> values) {
  std::vector<std::uint8_t> out;
  out.reserve(values.size() * 4);
  for (std::int32_t v : values) AppendInt32(out, v);
  return out;
}

// A layer is its key, its code count, the codes and then the columns one after another. One layer
// with 2 codes and 2 columns takes 12 + 8 + 8 + 16 = 44 bytes. Column lengths are not stored, so
// layer.Values must hold columnCount columns of Codes.size() values each.
std::vector<std::uint8_t> EncodeMeshBody(std::int32_t columnCount, std::int32_t scale,
                                         const std::vector<MeshLayerData>& layers) {
  std::vector<std::uint8_t> out;
  AppendInt32(out, static_cast<std::int32_t>(layers.size()));
  AppendInt32(out, columnCount);
  AppendInt32(out, scale);
  for (const auto& layer : layers) {
    AppendInt32(out, layer.Key);
    AppendInt32(out, static_cast<std::int32_t>(layer.Codes.size()));
    for (std::int32_t code : layer.Codes) AppendInt32(out, code);
    for (const auto& column : layer.Values) {
      for (std::int32_t v : column) AppendInt32(out, v);
    }
  }
  return out;
}

// Six int32 fields, 24 bytes, come before the values; the last, INT32_MIN, marks a cell without a
// value.
std::vector<std::uint8_t> EncodeGridBody(std::int32_t firstRow, std::int32_t lastRow,
                                         std::int32_t firstColumn, std::int32_t lastColumn,
                                         std::int32_t scale, std::span<const std::int32_t> values) {
  std::vector<std::uint8_t> out;
  out.reserve(24 + values.size() * 4);
  for (std::int32_t v : {firstRow, lastRow, firstColumn, lastColumn, scale, INT32_MIN}) AppendInt32(out, v);
  for (std::int32_t v : values) AppendInt32(out, v);
  return out;
}

std::vector<std::uint8_t> WritePack(std::span<const std::uint8_t> masterKey, std::string_view packId,
                                    std::string_view edition, std::string_view created,
                                    const std::vector<SectionInput>& sections, const PackFaults& faults) {
  std::vector<Blob> blobs;
  blobs.reserve(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto& s = sections[i];
    const auto index = static_cast<std::int32_t>(i);
    Blob b;
    // Without a given version, the first 16 hex digits of the body's SHA-256 serve, so a changed
    // body gets a new version and with it another key label. The hash is of s.Body even when a
    // fault replaces the body.
    b.DataVersion = s.DataVersion.empty() ? packdata::Sha256Hex(s.Body).substr(0, 16) : s.DataVersion;
    auto faultBody = faults.Bodies.find(index);
    const std::vector<std::uint8_t>& body = faultBody != faults.Bodies.end() ? faultBody->second : s.Body;
    if (body.size() > static_cast<std::size_t>(INT32_MAX)) throw std::runtime_error("区画の本体が大きすぎます");
    b.BodyLength = static_cast<std::int32_t>(body.size());
    b.BodySha256 = packdata::Sha256Hex(body);
    std::vector<std::uint8_t> compressed = BrotliCompress(body);
    // Added before hashing and encryption, so PlainSha256 and the GCM tag cover the extra bytes
    // too.
    if (auto extra = faults.AfterBrotli.find(index); extra != faults.AfterBrotli.end()) {
      compressed.insert(compressed.end(), extra->second.begin(), extra->second.end());
    }
    b.PlainSha256 = packdata::Sha256Hex(compressed);
    const packdata::SecureBuffer key =
        packdata::PackFormat::Derive(masterKey, packdata::PackFormat::SectionLabel(s.Name, b.DataVersion));
    const std::vector<std::uint8_t> aad = packdata::PackFormat::SectionAad(packId, s.Name);
    const std::vector<std::uint8_t> nonce = Nonce(key.span(), aad, compressed);
    const std::vector<std::uint8_t> sealed = Encrypt(key.span(), nonce, aad, compressed);
    b.Bytes = nonce;
    b.Bytes.insert(b.Bytes.end(), sealed.begin(), sealed.end());
    blobs.push_back(std::move(b));
  }

  // The directory holds the blobs' offsets, which depend on its own length:
  // settle D by iteration, padding the text with blanks if it shrinks.
  std::string text;
  // d counts the 16 header bytes and the directory text but not its tag, so the first blob starts
  // at d + 16. Say one section's text is 484 characters with offset 33: d becomes 500, offset 516
  // adds a digit, d becomes 501, and the next round agrees.
  std::int64_t d = 17;
  if (faults.DirectoryText) {
    text = *faults.DirectoryText;
    d = 16 + static_cast<std::int64_t>(text.size());
  } else {
    for (int round = 0;; ++round) {
      text = DirectoryJson(packId, edition, created, sections, blobs, d + 16, faults).dump();
      const std::int64_t need = 16 + static_cast<std::int64_t>(text.size());
      if (need == d) break;
      // The offsets in this text were computed for d, so the text is stretched to fit them; JSON
      // allows trailing blanks.
      if (need < d && round > 0) {
        text.append(static_cast<std::size_t>(d - need), ' ');
        break;
      }
      d = need;
      if (round > 16) throw std::runtime_error("目次の長さが定まりません");
    }
  }
  if (!faults.Any() && d > packdata::PackReader::kMaxDirectoryEnd) {
    throw std::runtime_error("目次が長すぎます（1,048,560 バイトまで）");
  }

  std::vector<std::uint8_t> file(16);
  // A D fault changes the four length bytes alone; the layout goes on using d.
  const std::int64_t writtenD = faults.D ? *faults.D : d;
  for (int k = 0; k < 4; ++k) file[12 + k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(writtenD) >> (8 * k));
  {
    const packdata::SecureBuffer key =
        packdata::PackFormat::Derive(masterKey, packdata::PackFormat::DirectoryLabel(packId));
    // The length bytes must be in place by now, as the nonce is computed over them. The nonce then
    // fills bytes 0 to 11, and after that the whole header becomes the associated data, so the tag
    // covers the header as written.
    const std::vector<std::uint8_t> nonce =
        Nonce(key.span(), std::span<const std::uint8_t>(file).subspan(12, 4), packdata::AsBytes(text));
    std::copy(nonce.begin(), nonce.end(), file.begin());
    const std::vector<std::uint8_t> aad(file.begin(), file.begin() + 16);
    const std::vector<std::uint8_t> sealed = Encrypt(key.span(), nonce, aad, packdata::AsBytes(text));
    file.insert(file.end(), sealed.begin(), sealed.end());
  }
  std::vector<std::int64_t> offsets;
  for (const auto& b : blobs) {
    offsets.push_back(static_cast<std::int64_t>(file.size()));
    file.insert(file.end(), b.Bytes.begin(), b.Bytes.end());
  }
  const std::size_t unit = static_cast<std::size_t>(packdata::PackReader::kPackUnit);
  file.resize((file.size() + unit - 1) / unit * unit, 0);

  // Flips come after encryption, so the GCM tag no longer matches. 0 means the first ciphertext
  // byte, at 16, and the limit d keeps the flip out of the tag.
  if (faults.FlipDirectory) {
    const std::int64_t at = 16 + *faults.FlipDirectory;
    if (at < 16 || at >= d) throw std::invalid_argument("faults: 目次の位置が範囲外です");
    file[static_cast<std::size_t>(at)] ^= 0xFF;
  }
  // Here `at` counts from the blob's start, so 0 to 11 hit the nonce and the last 16 bytes are the
  // tag.
  for (const auto& [section, at] : faults.FlipSection) {
    if (section < 0 || static_cast<std::size_t>(section) >= blobs.size() || at < 0 ||
        static_cast<std::size_t>(at) >= blobs[static_cast<std::size_t>(section)].Bytes.size()) {
      throw std::invalid_argument("faults: 区画の位置が範囲外です");
    }
    file[static_cast<std::size_t>(offsets[static_cast<std::size_t>(section)] + at)] ^= 0xFF;
  }
  // Appended after the padding, so the final size need not be a whole number of units.
  file.resize(file.size() + static_cast<std::size_t>(faults.Trailing), 0);
  return file;
}

}  // namespace packtool
