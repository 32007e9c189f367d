/*
 * Writes JSON objects with their members in ICU collation order, and compares single names by the
 * same rule. Each name is turned once into a binary sort key held in a per-thread cache, and
 * ordering then compares bytes. Callers borrow references to the cached keys, so they must make
 * room for all the names they need before asking for the first key. Members stay in insertion
 * order in memory; only Write sorts them.
 */
#include "formats/CollatedJsonObject.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "support/Text.h"

namespace formats {

namespace {

// The one collator of each kind, opened once; threads clone it because an
// ICU collator must not be used by two threads at once.
const icu::Collator& Prototype(KeyCollation collation) {
  // Failures throw out of the static initialisers below, so a later call tries again instead of
  // finding a half-made collator.
  static const auto make = [](bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !c) throw std::runtime_error("ICU root collator unavailable");
    c->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU numeric collation unavailable");
    return c;
  };
  static const std::unique_ptr<icu::Collator> plain = make(false);
  static const std::unique_ptr<icu::Collator> numeric = make(true);
  return collation == KeyCollation::Numeric ? *numeric : *plain;
}

class KeyCache {
 public:
  explicit KeyCache(KeyCollation collation) : collator_(Prototype(collation).clone()) {
    if (!collator_) throw std::runtime_error("ICU collator clone failed");
  }

  // Names are few (member names repeat in every feature); a file with very
  // many distinct names only costs a fresh start. Keys handed out stay valid
  // until the next call of this.
  void MakeRoom(std::size_t count) {
    // Clearing happens only here, never within SortKey, so a caller can hold several keys at once.
    // With 16,383 keys held, a request for 2 clears the map; a single request above the limit
    // still fits, as the map may grow past it.
    if (keys_.size() + count > kMaxEntries) keys_.clear();
  }

  // The returned reference survives later insertions, because an unordered_map does not move its
  // elements when it rehashes.
  const std::string& SortKey(std::string_view name) {
    auto it = keys_.find(std::string(name));
    if (it != keys_.end()) return it->second;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::string key(64, '\0');
    // ICU returns the length it needs even when the buffer is too small, so a key longer than 64
    // bytes takes a second call with the exact size.
    int32_t n = collator_->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (n > static_cast<int32_t>(key.size())) {
      key.resize(static_cast<std::size_t>(n));
      n = collator_->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
    }
    key.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return keys_.emplace(std::string(name), std::move(key)).first->second;
  }

 private:
  static constexpr std::size_t kMaxEntries = 1 << 14;
  std::unique_ptr<icu::Collator> collator_;
  std::unordered_map<std::string, std::string> keys_;
};

KeyCache& Cache(KeyCollation collation) {
  // Both caches are made on a thread's first call, whichever kind it asks for.
  thread_local KeyCache plain(KeyCollation::Plain);
  thread_local KeyCache numeric(KeyCollation::Numeric);
  return collation == KeyCollation::Numeric ? numeric : plain;
}

int CompareKeysWith(const std::string& ka, std::string_view a, const std::string& kb, std::string_view b) {
  // Sort keys end in a zero byte, so byte order of the whole keys is the
  // collation order.
  const int c = ka.compare(kb);
  if (c != 0) return c < 0 ? -1 : 1;
  // Names that collate equal still need a fixed order: under Numeric, 01 and 1 share a key, and
  // this step puts 01 first.
  return support::OrdinalCompare(a, b);
}

}  // namespace

int CompareJsonKeys(KeyCollation collation, std::string_view a, std::string_view b) {
  KeyCache& cache = Cache(collation);
  // Room for both names at once; clearing between the two lookups would leave the first reference
  // dangling.
  cache.MakeRoom(2);
  const std::string& ka = cache.SortKey(a);
  const std::string& kb = cache.SortKey(b);
  return CompareKeysWith(ka, a, kb, b);
}

void CollatedJsonObject::Set(std::string_view name, support::JsonOutPtr value) {
  // A null value does not remove anything either: an existing member keeps its old value.
  if (!value) return;
  for (auto& member : members_) {
    if (member.first == name) {
      member.second = std::move(value);
      return;
    }
  }
  members_.emplace_back(std::string(name), std::move(value));
}

// The pointer leads into the member vector, so a later Set that adds a member can invalidate it.
const support::JsonOutPtr* CollatedJsonObject::Find(std::string_view name) const {
  for (const auto& member : members_) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

void CollatedJsonObject::Write(std::string& out, int level) const {
  KeyCache& cache = Cache(collation_);
  struct Entry {
    const std::string* key;
    const std::pair<std::string, support::JsonOutPtr>* member;
  };
  std::vector<Entry> order;
  order.reserve(members_.size());
  cache.MakeRoom(members_.size());
  for (const auto& member : members_) order.push_back({&cache.SortKey(member.first), &member});
  // An unstable sort is enough, since Set keeps names unique and the comparison therefore finds no
  // ties between members.
  std::sort(order.begin(), order.end(), [](const Entry& x, const Entry& y) {
    return CompareKeysWith(*x.key, x.member->first, *y.key, y.member->first) < 0;
  });
  out += "{\n";
  for (std::size_t i = 0; i < order.size(); ++i) {
    out.append(static_cast<std::size_t>(2 * (level + 1)), ' ');
    support::JsonOutValue::WriteString(out, order[i].member->first);
    out += " : ";
    // A nested object may clear this same cache as it writes, which leaves the key pointers
    // dangling. That does no harm here because sorting is finished and only the member pointers
    // are used from now on.
    order[i].member->second->Write(out, level + 1);
    if (i + 1 < order.size()) out += ',';
    out += '\n';
  }
  // An empty object thus becomes an opening brace, a blank line and the closing brace.
  if (order.empty()) out += '\n';
  out.append(static_cast<std::size_t>(2 * level), ' ');
  out += '}';
}

}  // namespace formats
