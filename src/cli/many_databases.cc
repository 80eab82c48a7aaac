#include "cli/many_databases.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "cli/cli_context.h"
#include "cli/command.h"
#include "core/base/failure.h"
#include "core/base/text.h"

namespace zelkor::cli {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsKeyChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ' ';
}

// Whether the text after a ';' in an ODBC connection text goes on with its next pair
// ("SERVER=h") rather than starting the next address: a key of letters, digits, blanks and '_'
// then '='. A PostgreSQL key=value text (host=, dbname=) starts an address of its own.
bool IsOdbcPair(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  const size_t key = i;
  while (i < rest.size() && IsKeyChar(rest[i])) ++i;
  if (i == key || i >= rest.size() || rest[i] != '=') return false;
  const std::string_view pair = rest.substr(key, rest.find(';', key) - key);
  return pair.find("host=") == std::string_view::npos &&
         pair.find("dbname=") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> SplitDatabaseList(std::string_view list) {
  std::vector<std::string> addresses;
  std::string current;
  bool quoted = false;
  bool odbc = false;    // current is an ODBC connection text: its pairs are split by ';' too
  bool braced = false;  // inside an ODBC {value}
  const auto finish = [&] {
    size_t begin = 0, end = current.size();
    while (begin < end && IsBlank(current[begin])) ++begin;
    while (end > begin && IsBlank(current[end - 1])) --end;
    if (end > begin) addresses.push_back(current.substr(begin, end - begin));
    current.clear();
    odbc = false;
  };
  for (size_t k = 0; k < list.size(); ++k) {
    const char c = list[k];
    if (!odbc && current.find_first_not_of(" \t\n\r") != std::string::npos) {
      odbc = current.substr(current.find_first_not_of(" \t\n\r")).starts_with("odbc:");
    }
    if (odbc) {
      if (braced && c == '}' && k + 1 < list.size() && list[k + 1] == '}') {
        current += "}}";
        ++k;
        continue;
      }
      if (c == '{' || c == '}') braced = c == '{';
      if (c == kDatabaseListSeparator && !braced && !IsOdbcPair(list.substr(k + 1))) {
        finish();
      } else {
        current += c;
      }
      continue;
    }
    if (quoted && c == '\\' && k + 1 < list.size()) {
      current += c;
      current += list[++k];
      continue;
    }
    if (c == '\'') quoted = !quoted;
    if (c == kDatabaseListSeparator && !quoted) {
      finish();
    } else {
      current += c;
    }
  }
  finish();
  return addresses;
}

std::vector<std::string> ChosenDatabases(const std::vector<std::string>& given) {
  if (!given.empty()) return given;
  if (const char* listed = std::getenv("ZELKOR_DB")) {
    std::vector<std::string> addresses = SplitDatabaseList(listed);
    if (!addresses.empty()) return addresses;
  }
  return {"sqlite:zelkor.db"};
}

void WarnAfterOutcome(const std::string& database, std::string_view step,
                      const std::exception& failure) {
  std::cerr << "zelkor: " << (database.empty() ? "" : database + ": ") << "warning: " << step
            << " failed; the outcome stands: " << ForTerminal(failure.what()) << "\n";
}

void MarkNotRun(DatabaseOutcome& outcome) {
  outcome.exit_code = kExitCancelled;
  outcome.error = "not run: the run was cancelled";
}

}  // namespace zelkor::cli
