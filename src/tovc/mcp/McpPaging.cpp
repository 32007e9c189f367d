// Paged results of the MCP server: a long result (an audit, a geometry per
// feature, a diff) is computed once, remembered whole, and handed out one
// slice per call; a cursor carries the whole request, so "tovc_next" can ask
// for the next slice from the cursor alone.

#include <algorithm>
#include <array>
#include <limits>

#include "tovc/mcp/McpServer.h"

namespace tovc::McpServer {
namespace {

constexpr std::int32_t kMaxLimit = 10000;
// Each remembered result is held whole, up to MaxItems items, so this count bounds the memory
// used. Storing a third drops the one that was used longest ago.
constexpr std::size_t kRemembered = 2;
constexpr std::string_view kCursorError = "cursor が読めません。前の応答の nextCursor をそのまま渡してください";
// The place of a character is its 6-bit value, and both directions rely on this order. "-" and "_"
// stand where plain Base64 has "+" and "/", so a cursor can travel in a URL unchanged.
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The members of a call that name a file the command writes.
constexpr std::array<std::string_view, 2> kFileMembers{"report", "out"};

// A missing member, a null one and a container that is no object all give the same null value, so
// lookups can be chained without tests. The result may point into object and must not outlive it.
const Json& PagingMember(const Json& object, std::string_view name) {
  static const Json kNone;
  if (!object.is_object()) return kNone;
  const auto it = object.find(name);
  return it == object.end() ? kNone : *it;
}

bool IsAbsent(const Json& arguments, std::string_view name) { return PagingMember(arguments, name).is_null(); }

// Clamps where the sum would overflow: to the largest value upwards, and to 0 downwards, since the
// results are counts. The totals come out of a command's envelope and may be any 64-bit number.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  return sum;
}

// "1,000,000"; "150".
std::string Grouped(std::int64_t count) {
  // The first group takes what is left after groups of three: seven digits give first = 1 and
  // commas before positions 1 and 4, hence "1,000,000". Meant for counts from zero up, as a minus
  // sign would be counted as a digit.
  const std::string digits = std::to_string(count);
  std::string out;
  const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (i == first || (i > first && (i - first) % 3 == 0))) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// A deep copy of node with hole (a node inside it) left as null in its
// place, so the big item array is never copied whole.
Json CopyExcept(const Json& node, const Json* hole) {
  // The hole is recognised by its address, not its content, so it must point into the very tree
  // being copied. An equal array elsewhere is copied as usual.
  if (&node == hole) return nullptr;
  if (node.is_object()) {
    Json copy = Json::object();
    for (const auto& [key, value] : node.items()) copy[key] = CopyExcept(value, hole);
    return copy;
  }
  if (node.is_array()) {
    Json copy = Json::array();
    for (const auto& value : node) copy.push_back(CopyExcept(value, hole));
    return copy;
  }
  return node;
}

std::string UrlBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (const int shift : {18, 12, 6, 0}) out.push_back(kUrlAlphabet[(v >> shift) & 63]);
  }
  // One byte left over gives two characters and two bytes give three, without "=" fill: "M"
  // becomes "TQ" and "Ma" becomes "TWE".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out.push_back(kUrlAlphabet[(v >> 18) & 63]);
    out.push_back(kUrlAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kUrlAlphabet[(v >> 6) & 63]);
  }
  return out;
}

// The bytes of URL-safe Base64 with optional "=" fill; none for any other
// character, fill that is not at the end, or a length that no bytes make.
std::optional<std::string> FromUrlBase64(std::string_view text) {
  std::size_t fill = 0;
  while (fill < text.size() && text[text.size() - 1 - fill] == '=') ++fill;
  if (fill > 2 || (fill > 0 && text.size() % 4 != 0)) return std::nullopt;
  text.remove_suffix(fill);
  // A single character over carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = kUrlAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    // At most 6 bits are waiting when a character arrives, so what the shift pushes out at the top
    // has already been written. For "TQ" the values 19 and 16 give 1232 with 12 bits; shifted
    // right by 4 that is 77, "M", and the last 4 bits are dropped.
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

}  // namespace

bool IsPaged(std::string_view tool) {
  const auto& paged = PagedTools();
  return std::find(paged.begin(), paged.end(), tool) != paged.end();
}

// The unsigned test comes first because is_number_integer is also true for unsigned values, and
// reading one above the signed maximum as signed would change it. A number written with a
// fraction, even 20.0, gives nothing.
std::optional<std::int64_t> Long(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int32_t> OffsetArg(const Json& arguments) {
  const Json& value = PagingMember(arguments, "offset");
  if (value.is_null()) return std::nullopt;
  const std::optional<std::int64_t> number = Long(value);
  if (!number || *number < 0 || *number > std::numeric_limits<std::int32_t>::max()) {
    throw ToolArgumentException("offset は 0 以上の整数です（前の応答の nextOffset）");
  }
  return static_cast<std::int32_t>(*number);
}

std::int32_t PageArg(const Json& arguments) {
  const Json& value = PagingMember(arguments, "limit");
  // Without a limit, a page has 20 items.
  if (value.is_null()) return 20;
  const std::optional<std::int64_t> number = Long(value);
  if (!number || *number < 1 || *number > kMaxLimit) {
    throw ToolArgumentException("limit は 1〜" + std::to_string(kMaxLimit) + " の整数です（1 回に返す件数）");
  }
  return static_cast<std::int32_t>(*number);
}

PageRequest ReadPageRequest(const Json& arguments) {
  PageRequest request;
  request.Offset = OffsetArg(arguments).value_or(0);
  request.Limit = PageArg(arguments);
  return request;
}

// Finds the long array of a paged tool's envelope: "files" at the root for an audit, "points"
// under "result" for a diff, "features" in the first file that has them for a geometry. Container
// stays the root pointer when it is not set. Array points into the envelope, so the place must not
// outlive it.
ItemsPlace Items(std::string_view tool, const Json& envelope) {
  ItemsPlace place;
  const Json* container = nullptr;
  if (tool == "tovc_acrs_audit") {
    container = &envelope;
    place.Member = "files";
  } else if (tool == "tovc_diff") {
    container = &PagingMember(envelope, "result");
    place.Container = Json::json_pointer("/result");
    place.Member = "points";
  } else if (tool == "tovc_geometry") {
    const Json& files = PagingMember(envelope, "files");
    if (!files.is_array()) return ItemsPlace();
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (PagingMember(files[i], "features").is_array()) {
        container = &files[i];
        place.Container = Json::json_pointer("/files/" + std::to_string(i));
        break;
      }
    }
    place.Member = "features";
  }
  if (container == nullptr || !container->is_object()) return ItemsPlace();
  const Json& array = PagingMember(*container, place.Member);
  if (!array.is_array()) return ItemsPlace();
  place.Found = true;
  place.Array = &array;
  return place;
}

std::string ResultKey(std::string_view tool, const Json& arguments) {
  Json rest = Json::object();
  if (arguments.is_object()) {
    for (const auto& [name, value] : arguments.items()) {
      // Pages of one request must share a key, so offset and limit are left out. The output files
      // are left out as well, because Remembered compares them by a looser rule than equality.
      if (name == "offset" || name == "limit" || name == "report" || name == "out") continue;
      rest[name] = value;
    }
  }
  return std::string(tool) + "\n" + JsonOut::SerializeCompact(rest);
}

Json FileMembers(const Json& arguments) {
  Json files = Json::object();
  for (const std::string_view name : kFileMembers) {
    if (!IsAbsent(arguments, name)) files[std::string(name)] = PagingMember(arguments, name);
  }
  return files;
}

// Only the files named in this call have to match. After a run that wrote report "a", a call
// without a report is a hit, while one with report "b" is a miss and runs again.
Recall Remembered(const std::string& key, const Json& files) {
  const std::lock_guard<std::mutex> hold(RecentResultsLock);
  for (auto it = RecentResults.begin(); it != RecentResults.end(); ++it) {
    if (it->Key != key) continue;
    // A call that asks for a file gets it written: an entry that wrote
    // another file, or none, cannot stand in for the run.
    for (const auto& [name, file] : files.items()) {
      if (PagingMember(it->Files, name) != file) return {};
    }
    // Moving the entry to the front keeps the list in order of use, which Remember relies on when
    // it drops from the back. The envelope is handed out as a shared pointer and so survives being
    // dropped while a page is still cut from it.
    RecentResults.splice(RecentResults.begin(), RecentResults, it);
    return {true, it->Envelope, it->Exit};
  }
  return {};
}

void Remember(std::string key, int exit, std::shared_ptr<const Json> envelope, Json files) {
  std::list<RecentResult> dropped;  // freed after the lock is released
  const std::lock_guard<std::mutex> hold(RecentResultsLock);
  for (auto it = RecentResults.begin(); it != RecentResults.end();) {
    // Taken before the splice, since afterwards the iterator belongs to the dropped list and would
    // walk on there. Removing equal keys first keeps each key unique, so Remembered may stop at
    // the first match.
    const auto next = std::next(it);
    if (it->Key == key) dropped.splice(dropped.end(), RecentResults, it);
    it = next;
  }
  RecentResults.push_front({std::move(key), std::move(envelope), exit, std::move(files)});
  while (RecentResults.size() > kRemembered) {
    dropped.splice(dropped.end(), RecentResults, std::prev(RecentResults.end()));
  }
}

// With 50 items present and 10 held back, total is 60. Offset 0 and limit 20 show 20, leave 40 and
// give a cursor for offset 20. Offset 40 shows the last 10 and leaves 10 that are not in memory,
// so the page carries the limit notice and no cursor.
Json Page(std::string_view tool, const Json& envelope, PageRequest request, const Json& arguments, bool cached) {
  const ItemsPlace place = Items(tool, envelope);
  if (!place.Found) return envelope;
  const Json& items = *place.Array;
  const Json& whole = envelope.at(place.Container);

  // What the command held back beyond its item cap.
  const auto present = static_cast<std::int64_t>(items.size());
  std::int64_t held = 0;
  // A diff has no count of what was cut. Its own nextOffset tells that the list was cut, and
  // pointsTotal less the points present tells by how much.
  if (tool == "tovc_diff") {
    if (Long(PagingMember(whole, "nextOffset")).value_or(0) > 0) {
      const std::int64_t listed = Long(PagingMember(whole, "pointsTotal")).value_or(present);
      held = std::max<std::int64_t>(0, SaturatingAdd(listed, -present));
    }
  } else {
    const char* member = tool == "tovc_geometry" ? "featuresTruncated" : "truncated";
    held = std::max<std::int64_t>(0, Long(PagingMember(whole, member)).value_or(0));
  }
  const std::int64_t total = SaturatingAdd(held, present);
  const std::int64_t offset = request.Offset;
  // An offset past the end is no error: start stops at the end of the list, shown becomes 0 and
  // the page is empty.
  const std::int64_t start = std::min(offset, present);
  const std::int64_t shown = std::min<std::int64_t>(request.Limit, present - start);
  const std::int64_t remaining = std::max<std::int64_t>(0, total - offset - shown);
  const std::int64_t next = offset + shown;
  // Measured against the items present, not the total, because a further call can only be served
  // from what is remembered.
  const bool more = next < present;

  Json slice = Json::array();
  for (std::int64_t i = start; i < start + shown; ++i) slice.push_back(items[static_cast<std::size_t>(i)]);

  Json page = CopyExcept(envelope, place.Array);
  Json& container = page.at(place.Container);
  // These counters describe the command's own list, not this slice, so they are removed and set
  // anew below. The originals are still read through whole, which refers to the untouched
  // envelope.
  for (const char* name : {"offset", "truncated", "nextOffset", "featuresTotal", "featuresOffset",
                           "featuresTruncated", "pointsShown", "pointsTotal", "pointsOffset"}) {
    container.erase(name);
  }
  container[place.Member] = std::move(slice);

  // A result that fits in one page gets no paging members. A diff is also judged by the rows
  // compared: with 1000 matched, 4 points and a limit of 20 it still says that 4 of 4 points are
  // shown.
  bool split = total > request.Limit || offset > 0;
  if (tool == "tovc_diff") {
    std::int64_t compared = 0;
    for (const char* name : {"matched", "added", "removed"}) {
      compared = SaturatingAdd(compared, std::max<std::int64_t>(0, Long(PagingMember(whole, name)).value_or(0)));
    }
    split = split || compared > request.Limit;
  }
  if (split) {
    if (tool == "tovc_acrs_audit") {
      container["offset"] = offset;
      if (remaining > 0) container["truncated"] = remaining;
    } else if (tool == "tovc_geometry") {
      container["featuresTotal"] = total;
      container["featuresOffset"] = offset;
      if (remaining > 0) container["featuresTruncated"] = remaining;
    } else {
      container["pointsShown"] = shown;
      container["pointsTotal"] = total;
      container["pointsOffset"] = offset;
    }
    if (more) container["nextOffset"] = next;
  }

  if (more) {
    Json following = arguments.is_object() ? arguments : Json::object();
    // The following call must not name the output files: they were written by the first run, and
    // without them the remembered result matches.
    for (const std::string_view name : kFileMembers) following.erase(std::string(name));
    following["offset"] = next;
    page["nextCursor"] = EncodeCursor(tool, following);
  } else if (held > 0 && remaining > 0) {
    page["itemsLimitReached"] = true;
    page["notice"] = "覚えておく件数の上限（" + Grouped(MaxItems) + " 件。tovc mcp --max-items）に達したので、ここから先の " +
                     Grouped(remaining) + " 件は返せません。件数・合計・集計は全件の値です。全件は report・out のファイルで取れます";
  }
  if (cached) page["cached"] = true;
  return page;
}

// The cursor holds the tool and all its arguments, not a reference to the remembered result. If
// that result has been dropped meanwhile, the same command is simply run again.
std::string EncodeCursor(std::string_view tool, const Json& arguments) {
  Json cursor = Json::object();
  cursor["t"] = std::string(tool);
  cursor["a"] = arguments;
  return UrlBase64(JsonOut::SerializeAscii(cursor));
}

std::optional<DecodedCursor> DecodeCursor(std::string_view cursor) {
  // The length is checked first, so an overlong text costs no decoding.
  if (cursor.empty() || cursor.size() > kMaxCursor) return std::nullopt;
  std::optional<std::string> bytes = FromUrlBase64(cursor);
  if (!bytes) return std::nullopt;
  const std::optional<Json> value = ReadJson(std::move(*bytes));
  if (!value || !value->is_object()) return std::nullopt;
  const Json& tool = PagingMember(*value, "t");
  const Json& arguments = PagingMember(*value, "a");
  if (!tool.is_string() || !arguments.is_object()) return std::nullopt;
  return DecodedCursor{tool.get<std::string>(), arguments};
}

// Looks for the remembered result, runs the command on a miss, and cuts the page from the whole
// envelope in both cases. The list's lock is not held during the run, so two equal calls may both
// run; the later one then replaces the earlier entry.
RunResult RunPaged(std::string_view tool, const ArgList& argv, const Json& arguments, PageRequest request) {
  const std::string key = ResultKey(tool, arguments);
  Json files = FileMembers(arguments);
  Recall recall = Remembered(key, files);
  if (!recall.Hit) {
    RunResult run = RunTovc(tool, argv);
    // An envelope without its list, as an error may give, is returned unpaged and not remembered,
    // so the next call tries again.
    if (!run.Envelope || !Items(tool, *run.Envelope).Found) return run;
    recall.Envelope = std::make_shared<const Json>(std::move(*run.Envelope));
    recall.Exit = run.Exit;
    Remember(key, run.Exit, recall.Envelope, std::move(files));
  }
  return {Page(tool, *recall.Envelope, request, arguments, recall.Hit), recall.Exit};
}

Json CallNext(const Json& arguments) {
  const Json& cursor = PagingMember(arguments, "cursor");
  std::optional<DecodedCursor> decoded;
  if (cursor.is_string()) decoded = DecodeCursor(cursor.get_ref<const std::string&>());
  // Only paged tools are accepted from a cursor. The call then goes through CallTool, so the
  // decoded arguments are checked just as those of a direct call.
  if (decoded && IsPaged(decoded->Tool)) {
    Json params = Json::object();
    params["name"] = std::move(decoded->Tool);
    params["arguments"] = std::move(decoded->Arguments);
    return CallTool(params);
  }
  Json envelope = JsonOut::Envelope("tovc_next", 2);
  envelope["error"] = std::string(kCursorError);
  return ToolResult("tovc_next", std::move(envelope), 2);
}

}  // namespace tovc::McpServer
