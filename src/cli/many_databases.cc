/*
 * Decides which database addresses a command runs over and serves the loop that runs over them.
 * SplitDatabaseList cuts a ';'-separated list such as ZELKOR_DB. It keeps a ';' that lies inside
 * single quotes, and keeps one inside an odbc: text where a KEY=value pair follows or inside a
 * braced value. DatabaseListLines and ReadDatabaseList take one address per line from a file or
 * from stdin. ChosenDatabases uses the command-line sources when either is given, otherwise the
 * environment, otherwise sqlite:zelkor.db. WarnAfterOutcome and MarkNotRun are used by the
 * RunEachDatabase loop in the header.
 */
#include "cli/many_databases.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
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
  // The key must be followed directly by '='. For example, "sqlite:a.db" fails because ':' stops
  // the key, while " UID=u" passes.
  if (i == key || i >= rest.size() || rest[i] != '=') return false;
  // When no further ';' follows, find returns npos and the pair runs to the end of the text.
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
  // finish trims the blanks, drops an empty address and resets odbc, so the next address is judged
  // again from its own first characters.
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
    // The check runs on what was gathered before c, so the odbc state takes effect only once
    // "odbc:" is complete; after that it holds until finish.
    if (!odbc && current.find_first_not_of(" \t\n\r") != std::string::npos) {
      odbc = current.substr(current.find_first_not_of(" \t\n\r")).starts_with("odbc:");
    }
    if (odbc) {
      // Inside braces, "}}" is an escaped '}'. It is kept and does not close the value, so
      // "{a}}b}" stays one value.
      if (braced && c == '}' && k + 1 < list.size() && list[k + 1] == '}') {
        current += "}}";
        ++k;
        continue;
      }
      if (c == '{' || c == '}') braced = c == '{';
      // Example: in "odbc:DSN=x;UID=u;sqlite:a.db" the first ';' is followed by the pair "UID=u"
      // and is kept, while the second is followed by "sqlite:a.db" and ends the address.
      if (c == kDatabaseListSeparator && !braced && !IsOdbcPair(list.substr(k + 1))) {
        finish();
      } else {
        current += c;
      }
      continue;
    }
    // Inside quotes, a backslash and the character after it are copied together, so an escaped
    // quote does not end the quoted value.
    if (quoted && c == '\\' && k + 1 < list.size()) {
      current += c;
      current += list[++k];
      continue;
    }
    // The quote characters themselves stay in the address.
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

std::vector<std::string> DatabaseListLines(std::istream& in) {
  std::vector<std::string> addresses;
  std::string line;
  while (std::getline(in, line)) {
    size_t begin = 0, end = line.size();
    while (begin < end && IsBlank(line[begin])) ++begin;
    while (end > begin && IsBlank(line[end - 1])) --end;
    // A '#' counts only as the first character after the blanks; one later in the line is part of
    // the address.
    if (end == begin || line[begin] == '#') continue;
    addresses.push_back(line.substr(begin, end - begin));
  }
  return addresses;
}

std::vector<std::string> ReadDatabaseList(const std::string& file) {
  std::vector<std::string> addresses;
  if (file == "-") {
    addresses = DatabaseListLines(std::cin);
    // Only bad() means failure here; reaching the end of input is the normal end.
    if (std::cin.bad()) throw Failure(codes::kInvalidArg, "cannot read the database list on stdin");
  } else {
    std::ifstream in(file);
    if (!in) throw Failure(codes::kInvalidArg, "cannot read the database list " + file);
    addresses = DatabaseListLines(in);
    if (in.bad()) throw Failure(codes::kInvalidArg, "cannot read the database list " + file);
  }
  // A list holding only comments or blank lines is an error too.
  if (addresses.empty())
    throw Failure(codes::kInvalidArg, "the database list " + (file == "-" ? "on stdin" : file) +
                                          " holds no database address");
  return addresses;
}

std::vector<std::string> ChosenDatabases(const std::vector<std::string>& given,
                                         const std::string& list_file) {
  // The command-line sources replace the environment entirely: the --db values come first, then
  // the addresses from the --db-list file.
  if (!given.empty() || !list_file.empty()) {
    std::vector<std::string> addresses = given;
    if (!list_file.empty()) {
      std::vector<std::string> listed = ReadDatabaseList(list_file);
      addresses.insert(addresses.end(), std::make_move_iterator(listed.begin()),
                       std::make_move_iterator(listed.end()));
    }
    return addresses;
  }
  std::vector<std::string> addresses;
  // An empty ZELKOR_DB yields no addresses, and an empty ZELKOR_DB_LIST is ignored rather than
  // read as a file name.
  if (const char* listed = std::getenv("ZELKOR_DB")) addresses = SplitDatabaseList(listed);
  if (const char* file = std::getenv("ZELKOR_DB_LIST"); file && *file) {
    std::vector<std::string> from_file = ReadDatabaseList(file);
    addresses.insert(addresses.end(), std::make_move_iterator(from_file.begin()),
                     std::make_move_iterator(from_file.end()));
  }
  if (!addresses.empty()) return addresses;
  return {"sqlite:zelkor.db"};
}

void WarnAfterOutcome(const std::string& database, std::string_view step,
                      const std::exception& failure) {
  std::cerr << "zelkor: " << (database.empty() ? "" : database + ": ") << "warning: " << step
            << " failed; the outcome stands: " << ForTerminal(failure.what()) << "\n";
}

void MarkNotRun(DatabaseOutcome& outcome) {
  // The run is marked with exit code 130 (cancelled), so WorstExitCode reflects the cancellation.
  outcome.exit_code = kExitCancelled;
  outcome.error = "not run: the run was cancelled";
  outcome.not_run = true;
}

}  // namespace zelkor::cli
