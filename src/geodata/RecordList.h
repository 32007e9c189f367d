#pragma once
// A list of records that may hold its elements compactly, in a table that
// makes each record on demand. A reader or a conversion that produces very
// many uniform records (a point per CSV row) gives such a table instead of
// a record object per element, which would cost several times the data.
//
// Callers that go through every element use ForEach: it makes one record at
// a time into one reused object and never keeps them. Element access
// (operator[], iteration, front; also a range-for) makes all the records once
// and keeps them, which for a large table costs what the table saves;
// changing the list (push_back, non-const access) turns it into an ordinary
// list of records. Records made from the table are the same whichever way
// they are reached.
//
// Like a std::vector, a list may be read by several threads at once and is
// changed by one thread alone; making the records for const access happens
// once, under its own lock.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace geodata {

// The compact form of a list's elements.
template <class T>
class RecordTable {
 public:
  virtual ~RecordTable() = default;
  virtual std::size_t Count() const = 0;
  // Makes record i in out, which holds an earlier record of this table or a
  // default-constructed one; reusing its memory is allowed.
  virtual void Make(std::size_t i, T& out) const = 0;
};

template <class T>
class RecordList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;
  using reference = T&;
  using const_reference = const T&;

  RecordList() = default;
  RecordList(std::vector<T> records) : records_(std::move(records)) {}  // NOLINT: implicit, as a vector
  RecordList(std::initializer_list<T> records) : records_(records) {}
  explicit RecordList(std::shared_ptr<const RecordTable<T>> table) : table_(std::move(table)) {
    if (table_) made_ = std::make_unique<Made>();
  }

  RecordList(const RecordList& other) : records_(other.records_), table_(other.table_) {
    if (table_) made_ = std::make_unique<Made>();
  }
  RecordList(RecordList&&) noexcept = default;
  RecordList& operator=(const RecordList& other) {
    if (this != &other) *this = RecordList(other);
    return *this;
  }
  RecordList& operator=(RecordList&&) noexcept = default;
  RecordList& operator=(std::vector<T> records) {
    table_.reset();
    made_.reset();
    records_ = std::move(records);
    return *this;
  }
  RecordList& operator=(std::initializer_list<T> records) { return *this = std::vector<T>(records); }

  // The table while the elements are held compactly, else nullptr.
  const RecordTable<T>* Table() const { return table_.get(); }

  std::size_t size() const { return table_ ? table_->Count() : records_.size(); }
  bool empty() const { return size() == 0; }

  const T& operator[](std::size_t i) const { return Records()[i]; }
  T& operator[](std::size_t i) { return Own()[i]; }
  const T& at(std::size_t i) const { return Records().at(i); }
  T& at(std::size_t i) { return Own().at(i); }
  const T& front() const { return Records().front(); }
  T& front() { return Own().front(); }
  const T& back() const { return Records().back(); }
  T& back() { return Own().back(); }
  const_iterator begin() const { return Records().begin(); }
  const_iterator end() const { return Records().end(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  iterator begin() { return Own().begin(); }
  iterator end() { return Own().end(); }

  void push_back(const T& value) { Own().push_back(value); }
  void push_back(T&& value) { Own().push_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return Own().emplace_back(std::forward<Args>(args)...);
  }
  void reserve(std::size_t n) { Own().reserve(n); }
  void clear() {
    table_.reset();
    made_.reset();
    records_.clear();
  }
  iterator insert(const_iterator at, const T& value) { return Own().insert(at, value); }
  iterator insert(const_iterator at, T&& value) { return Own().insert(at, std::move(value)); }
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    return Own().insert(at, first, last);
  }
  iterator erase(const_iterator at) { return Own().erase(at); }
  iterator erase(const_iterator first, const_iterator last) { return Own().erase(first, last); }
  void resize(std::size_t n) { Own().resize(n); }
  void pop_back() { Own().pop_back(); }

  // Calls f with every element in order, one at a time; the reference is
  // valid during the call only. When f returns bool, false stops the walk.
  template <class F>
  void ForEach(F&& f) const {
    if (!table_ || RecordsMade()) {
      for (const T& item : table_ ? made_->records : records_) {
        if (!Call(f, item)) return;
      }
      return;
    }
    T scratch{};
    const std::size_t n = table_->Count();
    for (std::size_t i = 0; i < n; ++i) {
      table_->Make(i, scratch);
      if (!Call(f, static_cast<const T&>(scratch))) return;
    }
  }

  friend bool operator==(const RecordList& a, const RecordList& b) {
    if (a.size() != b.size()) return false;
    return a.Records() == b.Records();
  }

 private:
  struct Made {
    std::mutex lock;
    bool ready = false;
    std::vector<T> records;
  };

  bool RecordsMade() const {
    std::lock_guard<std::mutex> guard(made_->lock);
    return made_->ready;
  }

  template <class F>
  static bool Call(F& f, const T& item) {
    if constexpr (std::is_same_v<std::invoke_result_t<F&, const T&>, bool>) {
      return f(item);
    } else {
      f(item);
      return true;
    }
  }

  static std::vector<T> MakeAll(const RecordTable<T>& table) {
    std::vector<T> records(table.Count());
    for (std::size_t i = 0; i < records.size(); ++i) table.Make(i, records[i]);
    return records;
  }

  const std::vector<T>& Records() const {
    if (!table_) return records_;
    std::lock_guard<std::mutex> guard(made_->lock);
    if (!made_->ready) {
      made_->records = MakeAll(*table_);
      made_->ready = true;
    }
    return made_->records;
  }

  // The records, now this list's own: a compact list turns into records.
  std::vector<T>& Own() {
    if (table_) {
      records_ = made_->ready ? std::move(made_->records) : MakeAll(*table_);
      table_.reset();
      made_.reset();
    }
    return records_;
  }

  std::vector<T> records_;
  std::shared_ptr<const RecordTable<T>> table_;
  std::unique_ptr<Made> made_;  // with a table: the records made for const access
};

}  // namespace geodata
