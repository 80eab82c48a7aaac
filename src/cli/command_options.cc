/*
 * Registers the options that several commands share, so each command binds them to its own fields
 * in the same way. WholeNumber builds the range check that --jobs and both timeouts use. The
 * options write straight into the caller's vector, strings, flags and DatabaseSettings, so those
 * must outlive the parse.
 */
#include "cli/command_options.h"

#include "cli/database_jobs.h"

namespace zelkor::cli {

// A whole number in a range, refused with the range in the words a person uses.
CLI::Validator WholeNumber(long low, long high, const std::string& unit) {
  // The range is built once and captured by value, so the lambda keeps it after this call returns.
  // It also serves as the validator's description in the help.
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        long value = 0;
        // Text that is not a number gets the same message as a number out of range. For example,
        // with 1, 3600 and "seconds", "0" is refused as "'0' is not a whole number of seconds from
        // 1 to 3600".
        if (CLI::detail::lexical_cast(text, value) && value >= low && value <= high) return "";
        return "'" + text + "' is not a whole number of " + unit + " from " + range;
      },
      range);
}

void AddDatabaseOption(CLI::App& command, std::vector<std::string>& databases,
                       std::string& database_list) {
  // allow_extra_args(false) makes each --db take one address, so several databases need --db
  // repeated rather than one --db followed by many addresses.
  command
      .add_option("--db", databases,
                  "Database: sqlite:PATH, a PostgreSQL URL or key=value text, or odbc:CONNECTION "
                  "TEXT (DRIVER=...;SERVER=... or DSN=...); give --db once "
                  "for each database. Default: the addresses in ZELKOR_DB, separated by ';', "
                  "and those of the list file ZELKOR_DB_LIST names, else sqlite:zelkor.db. A "
                  "password given here is masked in the process's arguments once read; a list "
                  "file, an ODBC data source with its password in odbc.ini, or PGPASSFILE, keeps "
                  "it off the command line altogether")
      ->allow_extra_args(false);
  command
      .add_option("--db-list", database_list,
                  "A file of database addresses (- reads standard input), for many databases: "
                  "one address a line, taken whole (an ODBC text needs no quoting), blank "
                  "lines and lines starting with # passed over; --db may be given beside it")
      ->type_name("FILE");
}

void AddJobsOption(CLI::App& command, long& jobs) {
  // capture_default_str shows in the help the value jobs holds at registration, so jobs must
  // already hold its default when this is called.
  command
      .add_option("--jobs", jobs,
                  "Databases run at once, each over a connection of its own: at most this many "
                  "connections to any database server at a time. The default 2 keeps both "
                  "processors of a small host busy while a database waits on its server; for "
                  "many databases on one PostgreSQL server, raise it to what the server's "
                  "max_connections and processors spare (4 to 8, say)")
      ->check(WholeNumber(1, kMaxJobs, "databases"))
      ->type_name("N")
      ->capture_default_str();
}

void AddLoggingOptions(CLI::App& command, bool& quiet, bool& verbose, const char* quiet_text) {
  command.add_flag("-q,--quiet", quiet, quiet_text);
  command.add_flag("-v,--verbose", verbose,
                   "On stderr: each request's address and each step's time");
}

void AddServerTimeoutOptions(CLI::App& command, DatabaseSettings& timeouts) {
  // A connection may wait 1 to 3600 seconds and a statement 1 to 86400. The help shows the
  // settings' current values as the defaults.
  command
      .add_option("--connect-timeout", timeouts.connect_timeout_s,
                  "Seconds to wait for a connection, to the download's server and to a database "
                  "server, PostgreSQL's or one through ODBC (unless its address sets its own, as "
                  "a URL's connect_timeout)")
      ->check(WholeNumber(1, 3600, "seconds"))
      ->capture_default_str();
  command
      .add_option("--statement-timeout", timeouts.statement_timeout_s,
                  "Seconds a statement on a database server (PostgreSQL, or one through ODBC) may "
                  "take; a server that has not answered by then and the connect timeout after "
                  "ends the run")
      ->check(WholeNumber(1, 86400, "seconds"))
      ->capture_default_str();
}

}  // namespace zelkor::cli
