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

}  // namespace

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
