/*
 * Turns nlohmann/json's SAX callbacks into JsonEvents calls. sax_parse drives EventsSax, which
 * forwards each value, key and bracket in document order and returns true to keep the parse going.
 * Whole numbers are turned back into text with std::to_string, while decimals pass on the parser's
 * own text. A syntax error leaves through parse_error as a thrown Failure, so events already
 * delivered are not undone.
 */
#include "posix/json_reader.h"

#include <nlohmann/json.hpp>

#include <string>

#include "core/base/failure.h"

namespace zelkor {
namespace {

using Json = nlohmann::json;

// Hands each of the parser's values on; a parse error becomes the Failure it reports.
class EventsSax final : public nlohmann::json_sax<Json> {
 public:
  explicit EventsSax(JsonEvents& events) : events_(events) {}

  bool null() override {
    events_.Null();
    return true;
  }
  bool boolean(bool value) override {
    events_.Boolean(value);
    return true;
  }
  // The parser keeps no source text for whole numbers, so it is rebuilt from the parsed value,
  // signed or unsigned.
  bool number_integer(number_integer_t value) override {
    events_.Number(std::to_string(value));
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    events_.Number(std::to_string(value));
    return true;
  }
  // The parser's text is used instead of the double, so 0.10 reaches the events as "0.10", not as
  // a rounded binary value.
  bool number_float(number_float_t, const string_t& text) override {
    events_.Number(text);
    return true;
  }
  bool string(string_t& text) override {
    events_.String(text);
    return true;
  }
  bool binary(binary_t&) override { return true; }  // JSON text holds none
  bool start_object(std::size_t) override {
    events_.StartObject();
    return true;
  }
  bool key(string_t& name) override {
    events_.Key(name);
    return true;
  }
  bool end_object() override {
    events_.EndObject();
    return true;
  }
  bool start_array(std::size_t) override {
    events_.StartArray();
    return true;
  }
  bool end_array() override {
    events_.EndArray();
    return true;
  }
  // Throwing instead of returning false ends the parse at once and carries the parser's message
  // out of ReadJsonDocument to its caller.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    throw Failure(codes::kJsonParse,
                  std::string("the answer is no JSON document: ") + error.what());
  }

 private:
  JsonEvents& events_;
};

}  // namespace

void ReadJsonDocument(std::string_view body, JsonEvents& events) {
  EventsSax sax(events);
  Json::sax_parse(body.begin(), body.end(), &sax);
}

}  // namespace zelkor
