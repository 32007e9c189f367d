/*
 * Keeps the installed sink behind an atomic shared pointer: a writer holds its own reference for
 * the call, so a sink replaced meanwhile lives until that call returns, and null stands for
 * standard output.
 */
#include "support/ConsoleSink.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace support {
namespace {

std::atomic<std::shared_ptr<const ConsoleSink>>& InstalledSink() {
  static std::atomic<std::shared_ptr<const ConsoleSink>> sink;
  return sink;
}

void WriteToStandardOutput(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  // One stdio call per line: stdio locks the stream, so lines of different
  // threads never interleave.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void WriteConsoleLine(std::string_view line) {
  const auto sink = InstalledSink().load();
  if (sink && *sink) {
    (*sink)(line);
  } else {
    WriteToStandardOutput(line);
  }
}

ConsoleSink SetConsoleSink(ConsoleSink sink) {
  std::shared_ptr<const ConsoleSink> next;
  // An empty function is stored as null, so WriteConsoleLine falls back to standard output instead
  // of calling it.
  if (sink) next = std::make_shared<const ConsoleSink>(std::move(sink));
  const auto previous = InstalledSink().exchange(std::move(next));
  return previous ? *previous : ConsoleSink{};
}

}  // namespace support
