#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/command.h"
#include "cli/many_databases.h"
#include "cli/run_summary.h"
#include "core/base/failure.h"
#include "core/base/version.h"
#include "db/open_database.h"

namespace zelkor::cli {

namespace {

constexpr CommandEntry kCommands[] = {
    {"nok",
     "Import the Norwegian central bank's rates the databases lack (the last three years for "
     "an empty table or with --full), then refresh the currency register from the newest day",
     MakeNorwegianCommand},
    {"dk",
     "Import an XML rate file (by default the Danish central bank's), then refresh the "
     "currency register from the newest day",
     MakeDanishCommand},
    {"se",
     "Import the Swedish central bank's rates against SEK the databases lack (the last three "
     "years for an empty table or with --full), then refresh the currency register from the "
     "newest day",
     MakeSwedishCommand},
    {"ecb",
     "Import the European Central Bank's euro rates the databases lack as euro per units (the "
     "smallest of its daily, 90-day and history files that holds them), then refresh the "
     "currency register from the newest day",
     MakeEcbCommand},
    {"init",
     "Create the tables c..valuta_dag, c..valuta and m..Landkoder where missing and fill "
     "m..Landkoder from the region data of ICU",
     MakeInitCommand},
    {"status",
     "Tell per currency the newest stored day and its rate and factor, its row of the "
     "register (rate, valid from, last updated) and the totals; the database is opened "
     "read-only",
     MakeStatusCommand},
    {"report",
     "Write one HTML page with the newest rates, their changes, the findings of "
     "status --check and a chart of each currency's rates",
     MakeReportCommand},
};

// The names of the commands, for a message.
std::string CommandNames() {
  std::string names;
  for (const CommandEntry& entry : kCommands) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

// An unknown first word is most likely a mistyped command: say so in those words, which
// CLI11's "arguments were not expected" does not.
std::optional<std::string> UnknownCommand(int argc, const char* const* argv) {
  for (int k = 1; k < argc; ++k) {
    const std::string_view word = argv[k];
    if (word.empty() || word[0] == '-') continue;
    for (const CommandEntry& entry : kCommands) {
      if (word == entry.name) return std::nullopt;
    }
    return std::string(word);
  }
  return std::nullopt;
}

// A database file in a folder that does not exist is a mistyped --db, not a failure of the run;
// an SQLite file reached through ODBC too.
std::optional<std::string> MissingDatabaseFolder(const std::string& url) {
  const std::optional<std::string> path = DatabaseFileOf(url);
  if (!path) return std::nullopt;  // a server
  const std::filesystem::path folder = std::filesystem::path(*path).parent_path();
  std::error_code error;
  if (*path == ":memory:" || folder.empty() || std::filesystem::is_directory(folder, error))
    return std::nullopt;  // a file address that names no file is reported when it is opened
  return folder.string();
}

// The databases are settled once, before any is opened: --db and --db-list, else ZELKOR_DB and
// ZELKOR_DB_LIST, else the default. A list that cannot be read refuses the command. An address that
// no database reads, or an SQLite file in a missing folder, refuses the whole command: nothing is
// made of it (it would become a file named after the text).
std::optional<int> SettleDatabases(std::vector<std::string>& databases, std::string* list_file) {
  try {
    databases = ChosenDatabases(databases, list_file ? *list_file : std::string());
  } catch (const Failure& failure) {
    std::cerr << "zelkor: " << ForTerminal(failure.description()) << "\n";
    return kExitUsage;
  }
  if (list_file) list_file->clear();
  for (const std::string& url : databases) {
    if (!KindOfAddress(url)) {
      std::cerr << "zelkor: --db " << ForTerminal(DisplayUrl(url))
                << ": no database of this command has the "
                << "scheme '" << SchemeOf(url) << ":'; give " << kDatabaseAddressForms << "\n";
      return kExitUsage;
    }
    if (const auto folder = MissingDatabaseFolder(url)) {
      std::cerr << "zelkor: --db " << ForTerminal(DisplayUrl(url)) << ": the folder "
                << ForTerminal(*folder) << " does not exist\n";
      return kExitUsage;
    }
  }
  return std::nullopt;
}

}  // namespace

std::span<const CommandEntry> Commands() { return kCommands; }

int RunZelkor(int argc, const char* const* argv) {
  // The name is given, so that the usage line says zelkor whatever path started it.
  CLI::App app{
      "zelkor keeps the exchange-rate tables of a database up to date from the Norwegian central "
      "bank's daily rates against NOK (nok), an XML rate file in the central banks' \"Cube\" "
      "layout (dk), the Swedish central bank's rates against SEK (se) or the European Central "
      "Bank's rates as euro per units (ecb), and tells how current they are (status).",
      "zelkor"};
  app.footer(
      "Exit codes: 0 done, 1 the run ended without success (its text on stderr) or, for "
      "status, the rates are older than --max-age or further behind the bank than "
      "--max-behind, or --check found something, 2 usage error, 3 a failure escaped (a "
      "database that cannot be opened or read, say), 130 cancelled with Ctrl-C. With several "
      "databases, the highest code of any of them. \"zelkor COMMAND --help\" tells more.");
  app.set_version_flag("--version", std::string(kVersion));
  app.require_subcommand(1);

  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  for (const CommandEntry& entry : kCommands) {
    auto& [subcommand, command] =
        commands.emplace_back(app.add_subcommand(entry.name, entry.summary), entry.make());
    command->AddOptions(*subcommand);
  }

  if (const auto word = UnknownCommand(argc, argv)) {
    std::cerr << "zelkor: '" << *word << "' is not a zelkor command. Commands: " << CommandNames()
              << "; see 'zelkor --help'.\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitOk : kExitUsage;
  }

  for (auto& [subcommand, command] : commands) {
    if (!*subcommand) continue;
    if (std::vector<std::string>* databases = command->databases()) {
      if (const auto refused = SettleDatabases(*databases, command->database_list()))
        return *refused;
    }
    if (const auto refused = command->Refused()) return *refused;
    try {
      return command->Run();
    } catch (const std::exception& failure) {  // a Failure's what() is its description
      std::cerr << "zelkor: " << ForTerminal(failure.what()) << "\n";
      return kExitFailure;
    }
  }
  return kExitUsage;
}

void HideDatabasePasswords(int argc, char** argv) {
  static constexpr std::string_view kOption = "--db";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    char* value = nullptr;
    if (argument == kOption && i + 1 < argc) {
      value = argv[++i];
    } else if (argument.starts_with(kOption) && argument.size() > kOption.size() &&
               argument[kOption.size()] == '=') {
      value = argv[i] + kOption.size() + 1;
    }
    if (!value) continue;
    // The same length, so that the arguments after it stay where the kernel shows them.
    const std::string masked = MaskedAddress(value);
    std::memcpy(value, masked.data(), masked.size());
  }
}

}  // namespace zelkor::cli
