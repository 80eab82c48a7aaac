#include "cli/json_output.h"

#include <string>
#include <utility>

#include "core/base/text.h"

namespace zelkor::cli {

namespace {

void MakeUtf8(nlohmann::ordered_json& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    if (!IsUtf8(text)) text = ValidUtf8(text);
    return;
  }
  if (value.is_array()) {
    for (nlohmann::ordered_json& item : value) MakeUtf8(item);
    return;
  }
  if (!value.is_object()) return;
  bool keys_are_utf8 = true;
  for (auto item = value.begin(); item != value.end(); ++item) {
    MakeUtf8(item.value());
    keys_are_utf8 = keys_are_utf8 && IsUtf8(item.key());
  }
  if (keys_are_utf8) return;
  // A key cannot be changed in place: the object is built again, in the same order.
  nlohmann::ordered_json repaired = nlohmann::ordered_json::object();
  for (auto item = value.begin(); item != value.end(); ++item)
    repaired[ValidUtf8(item.key())] = std::move(item.value());
  value = std::move(repaired);
}

// value as WriteJson writes it, each line after the first indented by indent more.
std::string Indented(nlohmann::ordered_json value, const std::string& indent) {
  MakeUtf8(value);
  std::string text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + indent.size());
  for (const char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// The members of an object, a line each (indented by two), each ending in ",\n".
std::string Members(const nlohmann::ordered_json& object) {
  std::string out;
  for (auto item = object.begin(); item != object.end(); ++item) {
    out += "  " + Indented(nlohmann::ordered_json(item.key()), "  ") + ": " +
           Indented(item.value(), "  ") + ",\n";
  }
  return out;
}

}  // namespace

JsonListWriter::JsonListWriter(std::ostream& out, const nlohmann::ordered_json& head) : out_(out) {
  out_ << "{\n" << Members(head) << "  \"databases\": [" << std::flush;
}

void JsonListWriter::Add(nlohmann::ordered_json item) {
  out_ << (empty_ ? "\n    " : ",\n    ") << Indented(std::move(item), "    ") << std::flush;
  empty_ = false;
}

void JsonListWriter::Finish(const nlohmann::ordered_json& tail) {
  std::string members = Members(tail);
  out_ << (empty_ ? "]" : "\n  ]");
  if (!members.empty()) {
    members.resize(members.size() - 2);  // the last one's ",\n"
    out_ << ",\n" << members;
  }
  out_ << "\n}" << std::endl;
}

nlohmann::ordered_json DatabasesDocument(int exit_code, nlohmann::ordered_json databases) {
  return {{"exit_code", exit_code}, {"databases", std::move(databases)}};
}

void WriteJson(std::ostream& out, nlohmann::ordered_json document) {
  MakeUtf8(document);
  // Every text is UTF-8 by now; replacing rather than throwing only keeps that promise should
  // a text get past the repair.
  out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
      << std::endl;
}

}  // namespace zelkor::cli
