/*
 * Inflates a Brotli stream to a length known in advance, and turns plain body bytes into a mesh
 * table or a grid table. The functions keep no state between calls: each works on a span it only
 * reads and returns a new object. The parsers take the column count, scale and record count from
 * the caller and compare them with what the body itself says. Sizes read from the body are checked
 * before they drive an allocation or a read, and a table is returned only when every byte is
 * accounted for.
 */
#include "packdata/PackedReader.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/HugePages.h"
#include "packdata/PackedDataException.h"

namespace packdata {

namespace {

constexpr char kTooShort[] = "本体が短すぎます";
constexpr char kHeaderMismatch[] = "本体とヘッダーが一致しません";
constexpr char kBadValue[] = "本体の値が不正です";
constexpr char kBadLayerOrder[] = "層の並びが不正です";
constexpr char kBadCodeOrder[] = "メッシュコードの並びが不正です";
constexpr char kBadCount[] = "本体の件数が合いません";
constexpr char kBadBodyLength[] = "本体の長さが合いません";

// The output is taken as the stream produces it, in pieces of kChunk, never
// beyond the body length of the directory. A first reservation of at most
// kFirstReservation holds a usual section whole, so that it is neither grown
// (copied) nor zero-filled before it is written.
constexpr std::size_t kChunk = std::size_t{1} << 16;
constexpr std::size_t kFirstReservation = std::size_t{64} << 20;

// Little-endian, put together in unsigned arithmetic so that the host's byte order and alignment
// do not matter: 2C 01 00 00 gives 300, FF FF FF FF gives -1. There is no bounds check here; the
// caller must know that pos + 4 lies within the body.
std::int32_t ReadInt32At(std::span<const std::uint8_t> body, std::size_t pos) {
  const std::uint32_t u = static_cast<std::uint32_t>(body[pos]) |
                          (static_cast<std::uint32_t>(body[pos + 1]) << 8) |
                          (static_cast<std::uint32_t>(body[pos + 2]) << 16) |
                          (static_cast<std::uint32_t>(body[pos + 3]) << 24);
  return static_cast<std::int32_t>(u);
}

// Reads a body front to back. pos_ must never pass the end, since both subtractions from the size
// are unsigned and would wrap to a huge remainder. The bytes are borrowed, so they must outlive
// the cursor.
class BodyCursor {
 public:
  explicit BodyCursor(std::span<const std::uint8_t> body) : body_(body) {}
  std::int32_t Int() {
    if (body_.size() - pos_ < 4) throw PackedDataException(kTooShort);
    const std::int32_t v = ReadInt32At(body_, pos_);
    pos_ += 4;
    return v;
  }
  // `count` integers; the caller has checked that they fit.
  std::vector<std::int32_t> Ints(std::size_t count) {
    std::vector<std::int32_t> out;
    support::ReserveLarge(out, count);
    for (std::size_t i = 0; i < count; ++i, pos_ += 4) out.push_back(ReadInt32At(body_, pos_));
    return out;
  }
  std::size_t Remaining() const { return body_.size() - pos_; }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::uint8_t> PackedReader::Decompress(std::span<const std::uint8_t> compressed,
                                                   std::int32_t expectedLength) {
  if (expectedLength < 0) throw PackedDataException(kBadBodyLength);
  const auto expected = static_cast<std::size_t>(expectedLength);
  // Owned by a smart pointer because the loop below leaves by exception in several places.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) throw std::bad_alloc();

  // Advised for huge pages before it is filled: the data sets are loaded at
  // every start, and their fresh pages would otherwise be most of a short
  // run's time.
  std::vector<std::uint8_t> out;
  support::ReserveLarge(out, std::min(expected, kFirstReservation));
  std::vector<std::uint8_t> chunk(kChunk);
  const std::uint8_t* nextIn = compressed.data();
  std::size_t availIn = compressed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* nextOut = chunk.data();
    std::size_t availOut = chunk.size();
    // The decoder advances nextIn and lowers availIn itself, so the next round continues where
    // this one stopped; only the output window is reset.
    result = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
    if (result == BROTLI_DECODER_RESULT_ERROR) throw PackedDataException("圧縮データが壊れています");
    const std::size_t produced = chunk.size() - availOut;
    // This check keeps out.size() at or below expected, so the subtraction cannot wrap. With
    // 100000 bytes expected and 65536 taken in the first round, the second may add at most 34464.
    if (produced > expected - out.size()) throw PackedDataException(kBadBodyLength);
    out.insert(out.end(), chunk.data(), chunk.data() + produced);
    // All the input was offered at the first call, so a wish for more means a truncated stream.
    // Without this throw the loop would end normally, and a stream cut just after its last data
    // byte could pass the length check below.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) throw PackedDataException(kBadBodyLength);
  }
  if (out.size() != expected) throw PackedDataException(kBadBodyLength);
  if (availIn != 0) throw PackedDataException(kBadBodyLength);
  return out;
}

// Layout: layer count, column count, scale, then for each layer its key, a count n, n codes and
// one run of n values per column.
MeshTable PackedReader::ParseMeshBody(std::int32_t columnCount, std::int32_t scale, std::int64_t records,
                                      std::span<const std::uint8_t> body) {
  BodyCursor cur(body);
  const std::int32_t layerCount = cur.Int();
  const std::int32_t c = cur.Int();
  const std::int32_t s = cur.Int();
  if (c != columnCount || s != scale) throw PackedDataException(kHeaderMismatch);
  if (c < 1 || c > 3 || layerCount < 1 || layerCount > 1024) throw PackedDataException(kBadValue);

  std::vector<MeshTable::Layer> layers;
  layers.reserve(static_cast<std::size_t>(layerCount));
  std::int64_t total = 0;
  // Keys must rise strictly, so a repeated key is refused, and the first one must be above
  // INT32_MIN.
  std::int64_t previousKey = INT32_MIN;
  for (std::int32_t l = 0; l < layerCount; ++l) {
    MeshTable::Layer layer;
    layer.Key = cur.Int();
    if (layer.Key <= previousKey) throw PackedDataException(kBadLayerOrder);
    previousKey = layer.Key;
    const std::int32_t n = cur.Int();
    // Refused before the cast below, which would turn a negative count into a huge unsigned one.
    if (n < 0) throw PackedDataException(kTooShort);
    // Codes plus C value arrays, checked in 64 bits before anything is allocated.
    const std::uint64_t need = static_cast<std::uint64_t>(n) * 4u * (1u + static_cast<std::uint64_t>(c));
    // Ints does no checking of its own and relies on this test for the codes and all columns
    // together: n = 10 with c = 2 needs 120 bytes. A layer with n = 0 passes.
    if (need > cur.Remaining()) throw PackedDataException(kTooShort);
    layer.Codes = cur.Ints(static_cast<std::size_t>(n));
    for (std::size_t i = 1; i < layer.Codes.size(); ++i) {
      if (layer.Codes[i] <= layer.Codes[i - 1]) throw PackedDataException(kBadCodeOrder);
    }
    layer.Values.reserve(static_cast<std::size_t>(c));
    for (std::int32_t col = 0; col < c; ++col) layer.Values.push_back(cur.Ints(static_cast<std::size_t>(n)));
    total += n;
    layers.push_back(std::move(layer));
  }
  if (cur.Remaining() != 0 || total != records) throw PackedDataException(kBadCount);
  return MeshTable(c, s, std::move(layers));
}

// Layout: six integers (24 bytes), then one integer per cell. The row and column bounds are
// inclusive.
GridTable PackedReader::ParseGridBody(std::int32_t scale, std::int64_t records,
                                      std::span<const std::uint8_t> body) {
  if (body.size() < 24) throw PackedDataException(kTooShort);
  const std::int32_t firstRow = ReadInt32At(body, 0);
  const std::int32_t lastRow = ReadInt32At(body, 4);
  const std::int32_t firstColumn = ReadInt32At(body, 8);
  const std::int32_t lastColumn = ReadInt32At(body, 12);
  const std::int32_t s = ReadInt32At(body, 16);
  const std::int32_t noData = ReadInt32At(body, 20);
  // Reversed bounds have to be caught here, before the extents below become unsigned.
  if (s != scale || noData != GridTable::kNoData || lastRow < firstRow || lastColumn < firstColumn) {
    throw PackedDataException(kHeaderMismatch);
  }
  // Widened first because the difference of two 32-bit values may not fit in 32 bits. Rows 5 to 7
  // give 3.
  const std::uint64_t rows = static_cast<std::uint64_t>(static_cast<std::int64_t>(lastRow) - firstRow + 1);
  const std::uint64_t cols =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(lastColumn) - firstColumn + 1);
  constexpr std::uint64_t kMaxCells = 0x1FFFFFFFu;
  // Each extent is limited before they are multiplied, so the product stays below 2^58 and cannot
  // wrap past the check on cells.
  if (rows > kMaxCells || cols > kMaxCells) throw PackedDataException(kBadBodyLength);
  const std::uint64_t cells = rows * cols;
  // The length must match exactly, which also makes the unchecked reads below stay inside the
  // body: 3 rows by 4 columns need 24 + 48 = 72 bytes.
  if (cells > kMaxCells || body.size() != 24 + 4 * cells) throw PackedDataException(kBadBodyLength);
  std::vector<std::int32_t> values;
  support::ReserveLarge(values, static_cast<std::size_t>(cells));
  for (std::size_t i = 0; i < cells; ++i) values.push_back(ReadInt32At(body, 24 + 4 * i));
  GridTable table(firstRow, lastRow, firstColumn, lastColumn, s, std::move(values));
  // The record count is held against the table's ValidCount, not against the number of cells, so
  // it can be checked only once the table is built.
  if (table.ValidCount() != records) throw PackedDataException(kBadCount);
  return table;
}

}  // namespace packdata
