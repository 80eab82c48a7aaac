#pragma once

// The bank's JSON answers as flat records: an array of objects (or one object) whose members
// that matter are plain values. Unknown members, nested ones included, are kept out of the way
// rather than refused, and the members may come in any order.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform.h"

namespace zelkor {

// A plain JSON value as the document writes it.
struct JsonScalar {
  enum class Kind { kString, kNumber, kBool, kNull };
  Kind kind = Kind::kNull;
  std::string text;  // a string's text, a number's digits, "true" or "false"
};

// One object's plain members, in document order.
class JsonRecord {
 public:
  void Add(std::string name, JsonScalar value) { members_.emplace_back(std::move(name), value); }
  // The member named name (the first, when the object repeats it); nullptr when there is none
  // or it is no plain value.
  const JsonScalar* Find(std::string_view name) const;
  // The member's text when it is a string, else nullptr.
  const std::string* String(std::string_view name) const;
  // The member's digits when it is a number, else nullptr.
  const std::string* Number(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, JsonScalar>> members_;
};

// Collects the objects of a document's top-level array (or its one top-level object) as
// records. What is not an object there (a number in the array, say) counts as skipped.
class JsonRecords final : public JsonEvents {
 public:
  void StartObject() override;
  void EndObject() override;
  void StartArray() override;
  void EndArray() override;
  void Key(std::string_view name) override;
  void String(std::string_view text) override { Scalar(JsonScalar::Kind::kString, text); }
  void Number(std::string_view text) override { Scalar(JsonScalar::Kind::kNumber, text); }
  void Boolean(bool value) override { Scalar(JsonScalar::Kind::kBool, value ? "true" : "false"); }
  void Null() override { Scalar(JsonScalar::Kind::kNull, ""); }

  const std::vector<JsonRecord>& records() const { return records_; }
  bool top_level_array() const { return top_level_array_; }
  int skipped() const { return skipped_; }

 private:
  void Scalar(JsonScalar::Kind kind, std::string_view text);

  std::vector<JsonRecord> records_;
  std::string key_;
  int depth_ = 0;  // of the value being read: 1 the top level, 2 a record, deeper nested
  bool top_level_array_ = false;
  bool in_record_ = false;
  int skipped_ = 0;
};

}  // namespace zelkor
