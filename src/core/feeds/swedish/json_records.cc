/*
 * Turns a JSON reader's events into flat records by counting depth. Each object at the top, or
 * directly inside a top-level array, opens a record, and only plain values at that record's own
 * depth become its members, under the last key seen. Deeper objects and arrays raise the depth, so
 * their values never reach a record.
 */
#include "core/feeds/swedish/json_records.h"

namespace zelkor {

const JsonScalar* JsonRecord::Find(std::string_view name) const {
  for (const auto& [member, value] : members_) {
    // A linear search in document order, so a repeated member yields its first occurrence.
    if (member == name) return &value;
  }
  return nullptr;
}

const std::string* JsonRecord::String(std::string_view name) const {
  const JsonScalar* value = Find(name);
  return value && value->kind == JsonScalar::Kind::kString ? &value->text : nullptr;
}

const std::string* JsonRecord::Number(std::string_view name) const {
  const JsonScalar* value = Find(name);
  return value && value->kind == JsonScalar::Kind::kNumber ? &value->text : nullptr;
}

// A record is an object at the top level, or an object directly inside a top-level array.
void JsonRecords::StartObject() {
  ++depth_;
  const bool record = depth_ == 1 || (depth_ == 2 && top_level_array_);
  if (record) {
    records_.emplace_back();
    in_record_ = true;
  }
}

void JsonRecords::EndObject() {
  if (in_record_ && (depth_ == 1 || (depth_ == 2 && top_level_array_))) in_record_ = false;
  --depth_;
}

void JsonRecords::StartArray() {
  ++depth_;
  if (depth_ == 1) top_level_array_ = true;
}

void JsonRecords::EndArray() { --depth_; }

void JsonRecords::Key(std::string_view name) { key_ = name; }

void JsonRecords::Scalar(JsonScalar::Kind kind, std::string_view text) {
  const int record_depth = top_level_array_ ? 2 : 1;
  if (in_record_ && depth_ == record_depth) {
    records_.back().Add(key_, JsonScalar{kind, std::string(text)});
  } else if (top_level_array_ && depth_ == 1) {
    ++skipped_;  // a plain value where a record belongs
  }
}

}  // namespace zelkor
