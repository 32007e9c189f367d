#pragma once
// The writer of the JSON files the system makes itself (sidecars, GeoJSON,
// GeoFeatureSet JSON). The layout is part of those formats: members sorted by
// key in ordinal (UTF-16) order, two blanks per level, " : " after keys, one
// member or element per line, and numbers in their shortest exact text, so
// the same data always gives the same bytes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class JsonOutValue;
class JsonOutString;
using JsonOutPtr = std::shared_ptr<JsonOutValue>;

class JsonOutValue {
 public:
  virtual ~JsonOutValue() = default;

  // Appends this node's text; level is the indentation of the line it is on.
  virtual void Write(std::string& out, int level) const = 0;

  static std::shared_ptr<JsonOutString> Str(std::string text);

  // The root written at level 0, without a final line feed. A number that is
  // not finite raises std::invalid_argument and no text is returned.
  static std::string Serialize(const JsonOutValue& root);

  // Appends text as a JSON string literal: quote, backslash and control
  // characters escaped; everything else copied unchanged.
  static void WriteString(std::string& out, std::string_view text);

  // Integral values below 1e15 without fraction; others in the shortest text
  // that reads back exactly. NaN and infinities raise std::invalid_argument
  // ("JSON に有限でない数値は書けません").
  static std::string FormatDouble(double x);
};

class JsonOutString final : public JsonOutValue {
 public:
  explicit JsonOutString(std::string value) : Value(std::move(value)) {}
  void Write(std::string& out, int level) const override;
  std::string Value;
};

class JsonOutNumber final : public JsonOutValue {
 public:
  explicit JsonOutNumber(double value) : Value(value) {}
  void Write(std::string& out, int level) const override;
  double Value;
};

class JsonOutInteger final : public JsonOutValue {
 public:
  explicit JsonOutInteger(std::int64_t value) : Value(value) {}
  void Write(std::string& out, int level) const override;
  std::int64_t Value;
};

class JsonOutArray final : public JsonOutValue {
 public:
  JsonOutArray() = default;
  explicit JsonOutArray(std::vector<JsonOutPtr> items) : Items(std::move(items)) {}
  void Write(std::string& out, int level) const override;
  std::vector<JsonOutPtr> Items;
};

class JsonOutObject final : public JsonOutValue {
 public:
  // Adds or replaces a member; an empty pointer adds nothing.
  JsonOutObject& Set(const std::string& key, JsonOutPtr value);
  // Add a number only when a value is given.
  JsonOutObject& Set(const std::string& key, std::optional<double> value);
  JsonOutObject& Set(const std::string& key, std::optional<std::int32_t> value);
  JsonOutObject& Set(const std::string& key, double value) { return Set(key, std::optional<double>(value)); }
  JsonOutObject& Set(const std::string& key, std::int32_t value) {
    return Set(key, std::optional<std::int32_t>(value));
  }

  void Write(std::string& out, int level) const override;

  // Keyed by the exact bytes; the ordinal order is applied when written.
  std::map<std::string, JsonOutPtr> Members;
};

}  // namespace support
