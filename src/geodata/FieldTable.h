#pragma once
// Rows of field texts held compactly: the texts of all fields of all rows in
// one buffer, one after another, and one end offset per field, instead of
// one string object per field. A reader of one record per row (CSV) builds
// one table; each record refers to its row through a FieldRow, which shares
// the table. A field costs its text and 8 bytes; a row 8 bytes more.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace geodata {

class FieldTable {
 public:
  // Builds a table in a text buffer that becomes the table's own: each field
  // is written at the write position, right after the previous field. A
  // parser that only shortens its text (drops separators and quotes) writes
  // into the same buffer it reads from, never past what it has read.
  class Builder {
   public:
    explicit Builder(std::string text = {});

    // The buffer; a parser reads its input from here.
    const std::string& Text() const { return text_; }
    std::size_t WritePosition() const { return written_; }
    // Capacity for the expected numbers of rows and fields (an estimate).
    void Reserve(std::size_t rows, std::size_t fields);

    // Writes the piece at the write position; the piece may lie in the
    // buffer itself at or after the write position.
    void Write(std::string_view piece);
    // The text written since the end of the last field.
    std::string_view CurrentField() const;
    // Keeps only a part of CurrentField (a view into it) as its text.
    void KeepOfField(std::string_view part);
    // The text written since the last field ends a field.
    void EndField();
    void EndRow();
    // Field i of the row not yet ended.
    std::string_view FieldOfRow(std::size_t i) const;
    // Forgets the row not yet ended; its room is written again.
    void DiscardRow();
    std::size_t FieldsInRow() const { return ends_.size() - rowStarts_.back(); }
    std::size_t RowCount() const { return rowStarts_.size() - 1; }

    // The table; the builder is empty afterwards.
    std::shared_ptr<const FieldTable> Finish();

   private:
    std::string text_;
    std::size_t written_ = 0;
    std::vector<std::uint64_t> ends_;
    std::vector<std::uint64_t> rowStarts_{0};
  };

  // A table of the given rows (texts copied).
  static std::shared_ptr<const FieldTable> OfRows(const std::vector<std::vector<std::string>>& rows);

  std::size_t RowCount() const { return rowStarts_.size() - 1; }
  std::size_t FieldCount(std::size_t row) const {
    return static_cast<std::size_t>(rowStarts_[row + 1] - rowStarts_[row]);
  }
  std::string_view Field(std::size_t row, std::size_t column) const;

  // Bytes held by the table, for the benchmarks' accounting.
  std::size_t MemoryBytes() const;

 private:
  FieldTable() = default;

  std::string text_;
  std::vector<std::uint64_t> ends_;       // end of each field's text in text_
  std::vector<std::uint64_t> rowStarts_;  // each row's first field in ends_, then the field count
};

// The fields of one row: a row of a shared FieldTable (or no row: no
// fields). Copies share the table. It reads like the pointer to a shared
// list that it stands for: *row and row-> give the list itself.
class FieldRow {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const FieldRow* row, std::size_t i) : row_(row), i_(i) {}
    std::string_view operator*() const { return (*row_)[i_]; }
    std::string_view operator[](difference_type n) const { return (*row_)[i_ + static_cast<std::size_t>(n)]; }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { auto old = *this; ++i_; return old; }
    const_iterator& operator--() { --i_; return *this; }
    const_iterator operator--(int) { auto old = *this; --i_; return old; }
    const_iterator& operator+=(difference_type n) { i_ += static_cast<std::size_t>(n); return *this; }
    const_iterator& operator-=(difference_type n) { i_ -= static_cast<std::size_t>(n); return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

   private:
    const FieldRow* row_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;
  using size_type = std::size_t;

  FieldRow() = default;
  FieldRow(std::shared_ptr<const FieldTable> table, std::size_t row) : table_(std::move(table)), row_(row) {}
  // A row of its own (the texts copied into a table of one row).
  FieldRow(const std::vector<std::string>& fields);  // NOLINT: implicit, as the list it stands for
  FieldRow(std::initializer_list<std::string> fields) : FieldRow(std::vector<std::string>(fields)) {}

  std::size_t size() const { return table_ ? table_->FieldCount(row_) : 0; }
  bool empty() const { return size() == 0; }
  std::string_view operator[](std::size_t i) const { return table_->Field(row_, i); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  const FieldRow& operator*() const { return *this; }
  const FieldRow* operator->() const { return this; }
  // The table and the row: equal for copies of one row.
  std::pair<const FieldTable*, std::size_t> Pointer() const { return {table_.get(), row_}; }

  std::vector<std::string> ToVector() const;

  // Equal texts, field by field.
  friend bool operator==(const FieldRow& a, const FieldRow& b);
  friend bool operator==(const FieldRow& a, const std::vector<std::string>& b);

 private:
  std::shared_ptr<const FieldTable> table_;
  std::size_t row_ = 0;
};

}  // namespace geodata
