#pragma once

// What the suites that run the command on every kind of database share: the test servers'
// addresses from the environment, the host's tables as an old host created them, statements in
// the host's names run on a database, and the command's exit code.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "command_process.h"
#include "core/util/settings_regional.h"
#include "own_names.h"

namespace zelkor::testing {

// The variable's value, or null when it is unset or empty (a server the test script did not
// start).
inline const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The ODBC connection text of the PostgreSQL test server (ZELKOR_TEST_ODBC_POSTGRES) for
// another of its databases.
inline std::string OdbcPostgresText(const std::string& database) {
  std::string connection = NonEmptyEnv("ZELKOR_TEST_ODBC_POSTGRES");
  const std::string common = "DATABASE=zelkor_test";
  connection.replace(connection.find(common), common.size(), "DATABASE=" + database);
  return connection;
}

// The host tables as a host may have them: the same columns, no key (MariaDB and PostgreSQL
// hold them in the databases or schemas c and m, which must exist).
inline const std::vector<std::string> kTablesWithoutKey = {
    "create table c..valuta_dag (vdato date, kurs decimal(19,4), kode varchar(32),"
    " faktor decimal(19,4))",
    "create table c..valuta (id integer primary key, kode varchar(32), eurokurs decimal(19,4),"
    " eurokjopskurs decimal(19,4), eurokalkkurs decimal(19,4), omregningsenhet decimal(19,4),"
    " sist_oppdatert date, gyldig_fra_dato date, gyldig_til_dato date, landkode varchar(32),"
    " beskrivelse varchar(255))",
    "create table m..Landkoder (valutakode varchar(32), landkode varchar(32), valuta"
    " varchar(255))"};

// Runs the statements on the database of a --db address, each written in the host's names, one
// by one: a text goes to the driver as it is, and MariaDB's and SQLite's drivers run one
// statement a text.
inline void RunStatements(const std::string& db, const std::vector<std::string>& statements) {
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  auto gateway = cli::OpenDatabase(db, regional, "ymd");
  for (const std::string& sql : statements)
    ASSERT_TRUE(gateway->execute(InOwnNames(sql, gateway->dialect().naming))) << gateway->m_error();
}

// Runs the command to its end with its output to file: its exit code (-1 when it did not
// exit), its output in *out when asked for.
inline int ExitCodeOf(const std::vector<std::string>& arguments, const std::filesystem::path& file,
                      std::string* out = nullptr) {
  const int status = Command(arguments, file).Wait();
  const std::string text = ReadAll(file);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zelkor::testing
