#pragma once

// The commands of zelkor as a table: each command is a class in a file of its own that
// registers its options and returns its exit code; the table kCommands in app.cc (read through
// Commands() below) is the one list of names.

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelkor::cli {

// Exit codes of the command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFalse = 1;  // the run ended False; the error text is on stderr
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 3;  // a failure escaped the run
inline constexpr int kExitCancelled = 130;

class Command {
 public:
  virtual ~Command() = default;
  // Registers the command's options, and its help's footer, on its subcommand.
  virtual void AddOptions(CLI::App& command) = 0;
  // The --db addresses of a command that opens databases, for the checks they all share (the
  // list is settled from ZELKOR_DB and the default before Run); nullptr for one that opens none.
  virtual std::vector<std::string>* databases() { return nullptr; }
  // The --db-list file of such a command ("" when none was given), read into databases() as
  // the list is settled.
  virtual std::string* database_list() { return nullptr; }
  // Checks of the options that their own validators cannot make; the exit code, the reason
  // printed on stderr, when the command must not run.
  virtual std::optional<int> Refused() { return std::nullopt; }
  // Runs the command; returns its exit code. A Failure that escapes is the caller's exit 3.
  virtual int Run() = 0;
};

struct CommandEntry {
  const char* name;
  const char* summary;  // the help's line
  std::unique_ptr<Command> (*make)();
};

// Every command in the order the help lists them.
std::span<const CommandEntry> Commands();

std::unique_ptr<Command> MakeNorwegianCommand();
std::unique_ptr<Command> MakeDanishCommand();
std::unique_ptr<Command> MakeSwedishCommand();
std::unique_ptr<Command> MakeEcbCommand();
std::unique_ptr<Command> MakeInitCommand();
std::unique_ptr<Command> MakeStatusCommand();
std::unique_ptr<Command> MakeReportCommand();

}  // namespace zelkor::cli
