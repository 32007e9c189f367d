// Batches: one tool call holding up to 64 points, pairs or events. Each
// element becomes the arguments of an ordinary call of the same tool, run
// through CallTool with all its checks; the element results are gathered into
// one envelope and one text that lists every element.

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ErrorText.h"
#include "tovc/mcp/McpServer.h"

namespace tovc::McpServer {
namespace {

// The largest accepted count: 64 elements pass and 65 are refused. Callers also see it as "limit"
// in the batch envelope.
constexpr std::size_t kBatchLimit = 64;

std::string_view UnitWord(std::string_view key) {
  if (key == "pairs") return "組";
  if (key == "events") return "件";
  return "点";
}

// An element that fits no form: the batch ends there with this message.
class MalformedElement : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why the operation does not serve the batch property, none when it does. A
// non-string operation raises the reader's ToolArgumentException, which is
// not answered here.
std::optional<std::string> OperationRefusal(std::string_view tool, std::string_view key,
                                            const Json& common) {
  // Read only for the tools that have operations: tovc_point has none, and
  // its elements refuse one as an unknown argument.
  const auto operation = [&] { return Str(common, "operation", false); };
  if (key == "events") {
    // A missing operation differs from "max" as well, so events need it spelled out.
    if (operation() != "max") {
      return "events は operation=max のときだけ使えます（at で複数の地点は points）";
    }
    // contains also finds an "event" given as null, so that is refused too.
    if (common.contains("event")) return "events と event は一緒に使えません";
  } else if (key == "points" && tool == "tovc_quake") {
    if (operation() != "at") return "points は operation=at のときだけ使えます";
  } else if (key == "points" && tool == "tovc_geoid") {
    // Here a missing operation counts as "at", unlike for tovc_quake above, where it has to be
    // given.
    if (operation().value_or("at") != "at") return "points は operation=at のときだけ使えます";
  } else if (key == "pairs" && tool == "tovc_measure") {
    // Only "destination" is refused; a missing or different operation goes on to the element
    // calls.
    if (operation() == "destination") {
      return "pairs は operation=distance・bearing のときだけ使えます（destination は 1 回ずつ）";
    }
  }
  return std::nullopt;
}

// The element's call arguments: a copy of the common ones with the element
// set in. Values are copied as they are; the element's call judges them.
Json ElementArguments(std::string_view key, const Json& common, const Json& element) {
  const std::string property(key);
  // Each element starts from its own copy of the common arguments, so nothing set for one element
  // reaches the next.
  Json arguments = common;
  if (key == "events") {
    if (!element.is_string()) {
      throw MalformedElement(
          R"(events は地震の ID の文字列の配列です（例 ["jgd2011:7", "jgd2024d"]）)");
    }
    arguments["event"] = element;
    return arguments;
  }
  if (element.is_object()) {
    for (const auto& member : element.items()) {
      // A batch inside an element would run up to 64 times 64 commands.
      if (member.key() == "points" || member.key() == "pairs" || member.key() == "events") {
        throw MalformedElement(property + " の中に " + member.key() + " は書けません");
      }
    }
    // The element's members replace common ones of the same name, so a setting can be given once
    // for the batch and changed for a single element.
    for (const auto& member : element.items()) arguments[member.key()] = member.value();
    return arguments;
  }
  if (key == "pairs") {
    // Objects have already returned above, so a pair that is not an array has no valid form left.
    if (!element.is_array())
      throw MalformedElement("組は [点1, 点2] か、引数のオブジェクト（point1・point2 など）です");
    if (element.size() != 2)
      throw MalformedElement("組は [点1, 点2] です（点は [値1, 値2] か [値1, 値2, 高さ]）");
    arguments["point1"] = element[0];
    arguments["point2"] = element[1];
    return arguments;
  }
  if (!element.is_array()) {
    throw MalformedElement(
        "点は [値1, 値2]（高さを付けるなら [値1, 値2, 高さ]）か、引数のオブジェクトです");
  }
  if (element.size() != 2 && element.size() != 3)
    throw MalformedElement("点は [値1, 値2] か [値1, 値2, 高さ] です");
  arguments["value1"] = element[0];
  arguments["value2"] = element[1];
  // Without a third value no height is set at all; CallBatch has already refused a common "height"
  // beside points.
  if (element.size() == 3) arguments["height"] = element[2];
  return arguments;
}

void AddOnce(std::vector<std::string>& lines, std::string line) {
  // The linear search keeps the lines in the order they first appeared.
  if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
}

// The element results gathered in element order.
class Gathered {
 public:
  // Takes one CallTool result apart into counts, text lines and an item. Items and lines follow
  // the order of the calls, so elements have to be added in batch order.
  void Add(std::size_t index, const Json& element, Json result) {
    const auto isErrorMember = result.find("isError");
    // A missing or non-boolean "isError" counts as success.
    const bool failed =
        isErrorMember != result.end() && isErrorMember->is_boolean() && isErrorMember->get<bool>();
    Json envelope = Json::object();
    if (const auto structured = result.find("structuredContent"); structured != result.end()) {
      // Moves only the structured content out; the "content" that FirstText reads further down
      // stays in place.
      envelope = std::move(*structured);
    }
    // The fallback when the envelope has no integer "exit" of its own.
    int exit = failed ? 1 : 0;
    if (envelope.is_object()) {
      const auto given = envelope.find("exit");
      if (given != envelope.end() && given->is_number_integer()) exit = given->get<int>();
    }
    if (failed) {
      ++failed_;
      failedExits_.push_back(exit);
    } else {
      ++ok_;
    }
    AddLine(index, failed, FirstText(result));

    Json item = Json::object();
    item["index"] = index;
    item["isError"] = failed;
    item["input"] = element;
    item["result"] = std::move(envelope);
    items_.push_back(std::move(item));
  }

  // Gives 0 when nothing failed and 5 when some elements failed and others succeeded. When all
  // failed, a code they share is passed on, otherwise 1: exits 2 and 2 give 2, exits 2 and 1 give
  // 1. front() is valid because the first test has ruled out an empty list.
  int Exit() const {
    if (failed_ == 0) return 0;
    if (ok_ > 0) return 5;
    const bool shared = std::all_of(failedExits_.begin(), failedExits_.end(),
                                    [&](int exit) { return exit == failedExits_.front(); });
    return shared ? failedExits_.front() : 1;
  }

  // Moves the items out, so it can be called only once per batch; the counts and lines stay, and
  // Text still works afterwards.
  Json Envelope(std::string_view tool, int exit) {
    Json envelope = JsonOut::Envelope(tool, exit);
    envelope["status"] = failed_ == 0 ? "ok" : ok_ > 0 ? "partial" : "failed";
    Json batch = Json::object();
    batch["count"] = ok_ + failed_;
    batch["ok"] = ok_;
    batch["failed"] = failed_;
    batch["limit"] = kBatchLimit;
    envelope["batch"] = std::move(batch);
    envelope["items"] = std::move(items_);
    return envelope;
  }

  // Puts the shared warnings first, then the summary, the element lines and last the shared
  // credits.
  std::string Text(std::string_view key) const {
    std::string text;
    const auto line = [&](const std::string& l) {
      if (!text.empty()) text += '\n';
      text += l;
    };
    for (const auto& warning : warnings_) line(warning);
    line(std::to_string(ok_ + failed_) + " " + std::string(UnitWord(key)) +
         "をまとめて計算（成功 " + std::to_string(ok_) + "・誤り " + std::to_string(failed_) +
         "。結果は items の順＝" + std::string(key) + " の順）");
    for (const auto& element : lines_) line(element);
    for (const auto& credit : credits_) line(credit);
    return text;
  }

 private:
  // A result of another shape gives an empty text instead of an exception.
  static std::string FirstText(const Json& result) {
    const auto content = result.find("content");
    if (content == result.end() || !content->is_array() || content->empty()) return {};
    const Json& first = content->front();
    if (!first.is_object()) return {};
    const auto text = first.find("text");
    return text != first.end() && text->is_string() ? text->get<std::string>() : std::string();
  }

  // The element's own lines under its index; warnings and credits are kept
  // once for the whole batch.
  void AddLine(std::size_t index, bool failed, const std::string& text) {
    std::string own;
    std::size_t start = 0;
    // With "<=" the piece after the last line break is read too; start then becomes size + 1 and
    // ends the loop. Empty pieces, as after a trailing line break, are skipped.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string piece = text.substr(start, end - start);
      start = end + 1;
      if (piece.empty()) continue;
      // Lines are sorted by how they begin, so these prefixes must match the wording of the tools'
      // texts; a reworded credit would be repeated under every element.
      if (piece.starts_with("警告: ")) {
        AddOnce(warnings_, std::move(piece));
      } else if (piece.starts_with("出典") || piece.starts_with("本ソフトウェア")) {
        AddOnce(credits_, std::move(piece));
      } else {
        if (!own.empty()) own += "\n    ";
        own += piece;
      }
    }
    // A failed element 3 reads "[3] ✕ message"; its further lines are indented by four blanks. The
    // index counts from 0, as in the items.
    lines_.push_back("[" + std::to_string(index) + "]" + (failed ? " ✕" : "") + " " + own);
  }

  Json items_ = Json::array();
  std::vector<std::string> lines_;
  std::vector<std::string> warnings_;
  std::vector<std::string> credits_;
  std::vector<int> failedExits_;
  int ok_ = 0;
  int failed_ = 0;
};

}  // namespace

// Checks the whole batch first, answering a refusal with exit code 2 before any element runs, then
// calls the tool once per element in order and gathers the results.
Json CallBatch(std::string_view tool, std::string_view key, const Json& arguments) {
  const std::string property(key);
  const auto answer = [&](int exit, std::string message) {
    Json envelope = JsonOut::Envelope(tool, exit);
    envelope["error"] = std::move(message);
    return ToolResult(tool, std::move(envelope), exit);
  };
  const auto Usage = [&](std::string message) { return answer(2, std::move(message)); };

  const auto value = arguments.find(property);
  if (value == arguments.end() || !value->is_array()) return Usage(property + " は配列です");
  if (value->empty()) return Usage(property + " が空です");
  if (value->size() > kBatchLimit) {
    return Usage(property + " は 1 回 " + std::to_string(kBatchLimit) + " " +
                 std::string(UnitWord(key)) + "までです（" + std::to_string(value->size()) +
                 "）。分けて呼んでください。もっと多い点はファイルにして tovc_convert で");
  }
  Json common = arguments;
  // Without this every element's arguments would carry the whole batch again.
  common.erase(property);
  if (auto refusal = OperationRefusal(tool, key, common)) return Usage(std::move(*refusal));
  // A null "file" counts as not given and is left in the common arguments.
  if (const auto file = common.find("file"); file != common.end() && !file->is_null()) {
    return Usage(property + " と file は一緒に使えません");
  }
  static constexpr std::string_view kPairNames[] = {"point1", "point2"};
  static constexpr std::string_view kPointNames[] = {"value1", "value2", "height"};
  // The names the array forms fill in themselves; giving one beside the batch would leave two
  // sources for the same value. Events are checked against the point names.
  const std::span<const std::string_view> single =
      key == "pairs" ? std::span<const std::string_view>(kPairNames)
                     : std::span<const std::string_view>(kPointNames);
  for (const std::string_view name : single) {
    if (common.contains(name)) {
      return Usage(property + " と " + std::string(name) + " は一緒に使えません（点は " + property +
                   " の中に書く）");
    }
  }

  Gathered gathered;
  try {
    for (std::size_t i = 0; i < value->size(); ++i) {
      const Json& element = (*value)[i];
      Json params = Json::object();
      params["name"] = std::string(tool);
      // Arguments are built just before each call, so the form of a later element is not yet known
      // while earlier ones run.
      params["arguments"] = ElementArguments(key, common, element);
      gathered.Add(i, element, CallTool(params));
    }
  } catch (const MalformedElement& e) {
    // The results of the elements before the malformed one are dropped; the answer holds only the
    // message.
    return Usage(e.what());
  } catch (...) {
    // Reached by an exception that leaves CallTool or the building of the arguments; an element
    // whose result merely reports an error is counted in Gathered and the batch goes on.
    const std::exception_ptr error = std::current_exception();
    return answer(1, "計算できませんでした（" + engine::ErrorText::KindName(error) + ": " +
                         engine::ErrorText::MessageOf(error) + "）");
  }

  const int exit = gathered.Exit();
  Json result = ToolResult(tool, gathered.Envelope(tool, exit), exit);
  // Replaces the text ToolResult made from the envelope with the one that lists every element; the
  // structured part stays as it is.
  result["content"][0]["text"] = gathered.Text(key);
  return result;
}

}  // namespace tovc::McpServer
