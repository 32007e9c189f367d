/*
 * Loads a pack file into memory, confirms that it is the expected one and opens single sections on
 * request. Open checks the file's hash and length, decrypts and parses the directory, checks the
 * section bounds and derives one key per section; the order matters because later steps index with
 * values that earlier ones have checked. OpenBody decrypts, decompresses and verifies one section
 * from the kept bytes, and OpenMesh and OpenGrid parse the result into a table.
 */
#include "packdata/PackReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/HugePages.h"
#include "packdata/Crypto.h"
#include "packdata/PackFormat.h"
#include "packdata/PackedDataException.h"
#include "packdata/PackedReader.h"

namespace packdata {

namespace {

constexpr char kNotFound[] = "同梱データを開けません（パックが見つかりません）";
constexpr char kWrongPack[] = "同梱データを開けません（パックが違います）";
constexpr char kBadPackLength[] = "同梱データを開けません（パックの長さ）";
constexpr char kBadDirectoryLength[] = "同梱データを開けません（目次の長さ）";
constexpr char kDirectory[] = "同梱データを開けません（目次）";
constexpr char kFormat[] = "同梱データを開けません（形式の版）";
// Deliberately says nothing about keys, labels or the text itself.
constexpr char kCipherFailure[] = "暗号の認証に失敗しました";

std::string SectionMessage(std::int32_t index) {
  return "同梱データを開けません（区画 " + std::to_string(index) + "）";
}

// Lets hex digests differ in case. Folding only A to Z by hand keeps the result independent of the
// locale.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Closes the descriptor on every way out of ReadPackFile, exceptions included. Copying is disabled
// because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void ThrowNotFound(std::exception_ptr cause) { throw PackedDataException(kNotFound, cause); }

// Takes the error number as an argument so that errno is read before path.string() or an
// allocation can change it.
[[noreturn]] void ThrowNotFoundErrno(int err, const std::filesystem::path& path) {
  ThrowNotFound(std::make_exception_ptr(
      std::system_error(err, std::generic_category(), path.string())));
}

}  // namespace

std::vector<std::uint8_t> PackReader::ReadPackFile(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) ThrowNotFoundErrno(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowNotFoundErrno(errno, path);
  // A directory can also be opened read-only, so a successful open does not yet mean a readable
  // file.
  if (!S_ISREG(st.st_mode)) {
    ThrowNotFound(std::make_exception_ptr(PackedDataException("通常のファイルではありません")));
  }
  // The largest accepted size is 2147483647 bytes, which still fits a signed 32-bit integer.
  if (st.st_size < 0 || st.st_size >= (std::int64_t{1} << 31)) {
    ThrowNotFound(std::make_exception_ptr(PackedDataException("ファイルが大きすぎます")));
  }
  std::vector<std::uint8_t> bytes;
  support::ReserveLarge(bytes, static_cast<std::size_t>(st.st_size));
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  // read may return fewer bytes than asked, so `done` advances by what arrived and an interrupted
  // call is repeated. The size from fstat sets the end; bytes appended later are not read.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowNotFoundErrno(errno, path);
    }
    if (n == 0) {
      ThrowNotFound(std::make_exception_ptr(PackedDataException("読んでいる間にファイルが短くなりました")));
    }
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

PackReader PackReader::Open(const std::filesystem::path& path, std::span<const std::uint8_t> masterKey,
                            std::string_view packId, std::string_view expectedSha256) {
  return Open(ReadPackFile(path), masterKey, packId, expectedSha256);
}

PackReader PackReader::Open(std::vector<std::uint8_t> bytes, std::span<const std::uint8_t> masterKey,
                            std::string_view packId, std::string_view expectedSha256) {
  // The hash covers the whole file and comes first, so no field of a wrong file is interpreted. An
  // expected text that is not 64 characters long fails by its length alone.
  if (!EqualsIgnoreAsciiCase(Sha256Hex(bytes), expectedSha256)) throw PackedDataException(kWrongPack);
  const std::int64_t length = static_cast<std::int64_t>(bytes.size());
  // The minimum length also guarantees that bytes 12 to 15, read next, exist.
  if (length < 32 || length % kPackUnit != 0) throw PackedDataException(kBadPackLength);

  // Assembled as little-endian: the bytes 40 01 00 00 (hex) give 64 + 256 = 320. A set top bit
  // makes the value negative, which the next test refuses.
  const std::int32_t d = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[12]) | (static_cast<std::uint32_t>(bytes[13]) << 8) |
      (static_cast<std::uint32_t>(bytes[14]) << 16) | (static_cast<std::uint32_t>(bytes[15]) << 24));
  // `d` is the offset where the directory's ciphertext ends and its tag begins. The ciphertext
  // starts at 16, so 17 leaves at least one byte; with d = 320 it fills bytes 16 to 319 and the
  // tag 320 to 335.
  if (d < 17 || d > kMaxDirectoryEnd || length < static_cast<std::int64_t>(d) + 16) {
    throw PackedDataException(kBadDirectoryLength);
  }

  PackReader reader;
  {
    // The enclosing block ends the life of the deciphered text as soon as it is parsed, and the
    // inner one ends the directory key's even earlier.
    SecureBuffer plain(static_cast<std::size_t>(d) - 16);
    {
      const SecureBuffer key = PackFormat::Derive(masterKey, PackFormat::DirectoryLabel(packId));
      const std::span<const std::uint8_t> all(bytes);
      // The nonce is the first 12 bytes. The first 16 serve as authenticated data, so the length
      // field is covered by the tag as well.
      if (!AesGcmDecrypt(key.span(), all.subspan(0, 12), all.subspan(0, 16),
                         all.subspan(16, static_cast<std::size_t>(d) - 16),
                         all.subspan(static_cast<std::size_t>(d), 16), plain.span())) {
        throw PackedDataException(kDirectory,
                                  std::make_exception_ptr(PackedDataException(kCipherFailure)));
      }
    }
    reader.directory_ = PackDirectory::Parse(
        std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  }

  const PackDirectory& dir = reader.directory_;
  if (dir.Format != 2) throw PackedDataException(kFormat);
  // The id stored inside must equal the one asked for, in addition to its part in the key label.
  if (dir.PackId != packId) throw PackedDataException(kWrongPack);
  // A Length of 29 is a 12-byte nonce, a 16-byte tag and one byte of ciphertext. OpenBody slices
  // the file by these fields without testing them again, so they must all be checked here.
  for (const auto& s : dir.Sections) {
    // Written so that no sum can overflow: offset + length <= file length.
    const bool ok = s.Offset >= static_cast<std::int64_t>(d) + 16 && s.Length >= 29 &&
                    s.Offset <= length - s.Length && s.BodyLength >= 1;
    if (!ok) throw PackedDataException(SectionMessage(s.Index));
  }
  // The section keys lie end to end in directory order, 32 bytes each; the key of section 2 takes
  // bytes 64 to 95.
  reader.keys_ = SecureBuffer(dir.Sections.size() * 32);
  for (std::size_t i = 0; i < dir.Sections.size(); ++i) {
    const auto& s = dir.Sections[i];
    const SecureBuffer key = PackFormat::Derive(masterKey, PackFormat::SectionLabel(s.Name, s.DataVersion));
    std::copy(key.data(), key.data() + 32, reader.keys_.data() + i * 32);
  }
  reader.bytes_ = std::move(bytes);
  return reader;
}

std::vector<std::uint8_t> PackReader::OpenBody(const PackSection& section) const {
  const std::int32_t index = section.Index;
  // The address comparison admits only an element of this reader's own directory. Even an equal
  // copy is refused, since only the entries held here went through the checks in Open.
  if (index < 0 || static_cast<std::size_t>(index) >= directory_.Sections.size() ||
      static_cast<std::size_t>(index) * 32 >= keys_.size() ||
      &directory_.Sections[static_cast<std::size_t>(index)] != &section) {
    throw PackedDataException("同梱データを開けません（区画）");
  }
  const std::span<const std::uint8_t> blob(bytes_.data() + section.Offset,
                                           static_cast<std::size_t>(section.Length));
  // Nonce and tag take 28 bytes, and Open's minimum of 29 keeps the subtraction from wrapping. A
  // Length of 100 gives the nonce bytes 0 to 11, 72 bytes of ciphertext from 12 and the tag from
  // 84.
  const std::size_t cipherLength = blob.size() - 28;
  SecureBuffer plain(cipherLength);
  const std::vector<std::uint8_t> aad = PackFormat::SectionAad(directory_.PackId, section.Name);
  const std::span<const std::uint8_t> key(keys_.data() + static_cast<std::size_t>(index) * 32, 32);
  if (!AesGcmDecrypt(key, blob.subspan(0, 12), aad, blob.subspan(12, cipherLength),
                     blob.subspan(12 + cipherLength, 16), plain.span())) {
    throw PackedDataException(SectionMessage(index),
                              std::make_exception_ptr(PackedDataException(kCipherFailure)));
  }
  std::vector<std::uint8_t> body;
  try {
    body = PackedReader::Decompress(plain.span(), section.BodyLength);
  } catch (const PackedDataException&) {
    throw PackedDataException(SectionMessage(index), std::current_exception());
  }
  // The tag vouches only for the compressed bytes; this comparison covers what decompression made
  // of them.
  if (!EqualsIgnoreAsciiCase(Sha256Hex(body), section.BodySha256)) {
    throw PackedDataException(SectionMessage(index), std::make_exception_ptr(PackedDataException(
                                                         "本体の SHA-256 が目次と合いません")));
  }
  return body;
}

MeshTable PackReader::OpenMesh(const PackSection& section) const {
  // Tested before OpenBody, so a section of the wrong kind costs no decryption.
  if (section.Kind != PackSectionKind::Mesh) throw PackedDataException(SectionMessage(section.Index));
  const std::vector<std::uint8_t> body = OpenBody(section);
  // OpenBody stays outside the try because its exceptions already carry a section message and
  // would otherwise be wrapped twice.
  try {
    return PackedReader::ParseMeshBody(section.ColumnCount, section.Scale, section.Records, body);
  } catch (const PackedDataException&) {
    throw PackedDataException(SectionMessage(section.Index), std::current_exception());
  }
}

GridTable PackReader::OpenGrid(const PackSection& section) const {
  if (section.Kind != PackSectionKind::Grid) throw PackedDataException(SectionMessage(section.Index));
  const std::vector<std::uint8_t> body = OpenBody(section);
  // As in OpenMesh, only parse failures are wrapped here; the grid parser is given no column
  // count.
  try {
    return PackedReader::ParseGridBody(section.Scale, section.Records, body);
  } catch (const PackedDataException&) {
    throw PackedDataException(SectionMessage(section.Index), std::current_exception());
  }
}

}  // namespace packdata
