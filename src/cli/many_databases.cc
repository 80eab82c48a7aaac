#include "cli/many_databases.h"

#include <chrono>
#include <cstdlib>

#include "cli/app.h"
#include "cli/cli_context.h"
#include "core/base/failure.h"

namespace zelkor::cli {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::vector<std::string> SplitDatabaseList(std::string_view list) {
  std::vector<std::string> addresses;
  std::string current;
  bool quoted = false;
  const auto finish = [&] {
    size_t begin = 0, end = current.size();
    while (begin < end && IsBlank(current[begin])) ++begin;
    while (end > begin && IsBlank(current[end - 1])) --end;
    if (end > begin) addresses.push_back(current.substr(begin, end - begin));
    current.clear();
  };
  for (size_t k = 0; k < list.size(); ++k) {
    const char c = list[k];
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

void MarkNotRun(DatabaseOutcome& outcome) {
  outcome.exit_code = kExitCancelled;
  outcome.error = "not run: the run was cancelled";
}

}  // namespace zelkor::cli
