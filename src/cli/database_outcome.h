#pragma once

#include <string>

namespace zelkor::cli {

// What every database's part of a command has: the address shown, its exit code and, when it
// failed, the text that says why.
struct DatabaseOutcome {
  std::string database;  // the address without secrets
  int exit_code = 0;
  std::string error;
  double seconds = 0;
  bool not_run = false;  // never started: an earlier one was cancelled, or Ctrl-C came first
};

// What a database's outcome says when an earlier one was cancelled.
void MarkNotRun(DatabaseOutcome& outcome);

}  // namespace zelkor::cli
