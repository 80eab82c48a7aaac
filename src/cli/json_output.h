#pragma once

// Every --json document of the command goes out through one writer, so that no text a document
// holds can keep it from being written.

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace zelkor::cli {

// The document of a command over databases: exit_code (the worst of them), then databases, an
// object each.
nlohmann::ordered_json DatabasesDocument(int exit_code, nlohmann::ordered_json databases);

// A document over databases written as it goes, so that a long list is never held whole:
// head's members, then "databases", a list of the items added, then tail's members. Each
// item is written (and flushed) as it is added, repaired as WriteJson repairs a document.
class JsonListWriter {
 public:
  // Writes the document's start and head's members.
  JsonListWriter(std::ostream& out, const nlohmann::ordered_json& head);
  void Add(nlohmann::ordered_json item);
  // Ends the list, writes tail's members and ends the document.
  void Finish(const nlohmann::ordered_json& tail);

 private:
  std::ostream& out_;
  bool empty_ = true;
};

// Writes document to out indented by two, then a line break, and flushes. A text or key that is
// not UTF-8 (a database's name, a stored code or description, an error text) is written as
// ValidUtf8 makes it, with U+FFFD for each bad part; two keys that differ only there end up as
// one. So the document's content never makes writing fail: the command's exit code is its run's.
void WriteJson(std::ostream& out, nlohmann::ordered_json document);

}  // namespace zelkor::cli
