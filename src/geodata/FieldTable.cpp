/*
 * Stores rows of texts in one buffer with two offset lists, and gives them back as views. A
 * Builder takes pieces through Write, closes them with EndField and EndRow, and hands its three
 * containers to the table in Finish. A field begins where the one before it ended, so only ends
 * are stored. Views point into the buffer and hold only while it is neither changed nor freed.
 */
#include "geodata/FieldTable.h"

#include "support/HugePages.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace geodata {

FieldTable::Builder::Builder(std::string text) : text_(std::move(text)) {}

void FieldTable::Builder::Reserve(std::size_t rows, std::size_t fields) {
  // One more than the rows, because the list starts with a 0 before any row ends.
  support::ReserveLarge(rowStarts_, rows + 1);
  support::ReserveLarge(ends_, fields);
}

void FieldTable::Builder::Write(std::string_view piece) {
  if (piece.empty()) return;
  const char* base = text_.data();
  // Decides between moving text within the buffer and copying it in from elsewhere.
  const bool inside = piece.data() >= base && piece.data() < base + text_.size();
  if (inside) {
    // In place: never ahead of the text still to be read.
    if (piece.data() < base + written_) throw std::logic_error("FieldTable::Builder: write past the read position");
    // Source and target may overlap when only a few characters were dropped, so memcpy would not
    // do here.
    std::memmove(text_.data() + written_, piece.data(), piece.size());
  } else {
    // Growing can move the buffer, which ends the life of views taken earlier from CurrentField,
    // FieldOfRow or Text.
    if (written_ + piece.size() > text_.size()) text_.resize(written_ + piece.size());
    std::memcpy(text_.data() + written_, piece.data(), piece.size());
  }
  written_ += piece.size();
}

std::string_view FieldTable::Builder::CurrentField() const {
  const std::size_t start = ends_.empty() ? 0 : static_cast<std::size_t>(ends_.back());
  return std::string_view(text_).substr(start, written_ - start);
}

void FieldTable::Builder::KeepOfField(std::string_view part) {
  const std::size_t start = ends_.empty() ? 0 : static_cast<std::size_t>(ends_.back());
  const std::size_t offset = static_cast<std::size_t>(part.data() - text_.data());
  // Trimming the front slides the kept part down to the field's start, so no gap is left between
  // fields. The part must lie within the current field, as its offset is taken from the buffer's
  // start.
  if (offset != start) std::memmove(text_.data() + start, part.data(), part.size());
  written_ = start + part.size();
}

// With nothing written since the last call this repeats the previous offset, which makes an empty
// field.
void FieldTable::Builder::EndField() { ends_.push_back(written_); }

std::string_view FieldTable::Builder::FieldOfRow(std::size_t i) const {
  const std::size_t index = static_cast<std::size_t>(rowStarts_.back()) + i;
  const std::size_t begin = index == 0 ? 0 : static_cast<std::size_t>(ends_[index - 1]);
  return std::string_view(text_).substr(begin, static_cast<std::size_t>(ends_[index]) - begin);
}

void FieldTable::Builder::DiscardRow() {
  // Dropping the open row's ends puts the write position back to the end of the last finished row.
  ends_.resize(static_cast<std::size_t>(rowStarts_.back()));
  written_ = ends_.empty() ? 0 : static_cast<std::size_t>(ends_.back());
}

void FieldTable::Builder::EndRow() { rowStarts_.push_back(ends_.size()); }

std::shared_ptr<const FieldTable> FieldTable::Builder::Finish() {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<FieldTable> table(new FieldTable());
  text_.resize(written_);
  // The separators and quotes that were dropped stay as spare capacity; it
  // is given back only when it is a large part of the text, since that costs
  // a copy of the text.
  if (text_.capacity() > text_.size() + text_.size() / 4) text_.shrink_to_fit();
  table->text_ = std::move(text_);
  table->ends_ = std::move(ends_);
  table->rowStarts_ = std::move(rowStarts_);
  text_.clear();
  written_ = 0;
  ends_.clear();
  // Restores the leading 0 that RowCount, FieldsInRow and DiscardRow rely on, so the builder can
  // be used again.
  rowStarts_.assign(1, 0);
  return table;
}

std::shared_ptr<const FieldTable> FieldTable::OfRows(const std::vector<std::vector<std::string>>& rows) {
  Builder b;
  for (const auto& row : rows) {
    for (const std::string& field : row) {
      b.Write(field);
      b.EndField();
    }
    b.EndRow();
  }
  return b.Finish();
}

std::string_view FieldTable::Field(std::size_t row, std::size_t column) const {
  // Rows {"a", "bc"} and {"d"} give the text "abcd", ends 1, 3, 4 and row starts 0, 2, 3. Field(1,
  // 0) has index 2 + 0 and runs from 3 to 4, which is "d". Neither row nor column is checked
  // against the table.
  const std::size_t index = static_cast<std::size_t>(rowStarts_[row]) + column;
  const std::size_t begin = index == 0 ? 0 : static_cast<std::size_t>(ends_[index - 1]);
  return std::string_view(text_).substr(begin, static_cast<std::size_t>(ends_[index]) - begin);
}

std::size_t FieldTable::MemoryBytes() const {
  return sizeof(FieldTable) + text_.capacity() + ends_.capacity() * sizeof(std::uint64_t) +
         rowStarts_.capacity() * sizeof(std::uint64_t);
}

FieldRow::FieldRow(const std::vector<std::string>& fields) {
  // An empty list gets no table, so it equals a default-constructed row.
  if (fields.empty()) return;
  table_ = FieldTable::OfRows({fields});
}

std::vector<std::string> FieldRow::ToVector() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::string_view f : *this) out.emplace_back(f);
  return out;
}

bool operator==(const FieldRow& a, const FieldRow& b) {
  // Copies of one row, and two rows without a table, are equal without comparing texts.
  if (a.Pointer() == b.Pointer()) return true;
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool operator==(const FieldRow& a, const std::vector<std::string>& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace geodata
