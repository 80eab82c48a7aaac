// Many databases from one download, as a provider with a database per client runs the command:
// a list file of addresses (or standard input), several databases at once on one server never
// above --jobs connections, a descriptor limit below the number of databases, a database that
// fails among good ones, and Ctrl-C in the middle of the list.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_process.h"
#include "host_databases.h"
#include "pg_test_server.h"
#include "support/fixtures.h"
#include "zelkor_command.h"

namespace zelkor::testing {
namespace {

namespace fs = std::filesystem;

class ManyDatabasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    week_answer_ = folder_.dir() / "week.csv";
    std::ofstream(week_answer_) << NorwegianAnswer({2026, 9, 14}, {2026, 9, 18});
  }

  // A list file of SQLite databases d0.db .. d(count-1).db in the folder, one address a line.
  fs::path SqliteList(int count, const std::string& name = "list.txt") const {
    const fs::path list = folder_.dir() / name;
    std::ofstream out(list);
    for (int k = 0; k < count; ++k) out << "sqlite:" << ManySqliteFile(k).string() << "\n";
    return list;
  }
  fs::path ManySqliteFile(int k) const { return folder_.dir() / ("d" + std::to_string(k) + ".db"); }
  std::string NokFromWeek() const { return "nok --source " + week_answer_.string(); }

  static int ManyRows(const fs::path& db) {
    const std::string count = Query(db, "select count(*) from valuta_dag");
    return count.empty() ? -1 : std::stoi(count);
  }

  CommandFolder folder_;
  fs::path week_answer_;
};

// Comments, blank lines and blanks around an address are passed over; each address is taken
// whole, so that an ODBC text keeps its ';' and a PostgreSQL key=value text its blanks. --db
// given beside the list runs too, and status reads the same list.
TEST_F(ManyDatabasesTest, PostgresListFileTakesEachAddressWhole) {
  const char* odbc = NonEmptyEnv("ZELKOR_TEST_ODBC_POSTGRES");
  const char* url = NonEmptyEnv("ZELKOR_TEST_PG_URL");
  if (!odbc || !url) GTEST_SKIP() << "ZELKOR_TEST_PG_URL or ZELKOR_TEST_ODBC_POSTGRES is not set";
  PostgresScratchDatabase through_odbc(url), key_value(url);
  std::string odbc_text = odbc;
  const size_t database = odbc_text.find("DATABASE=");
  ASSERT_NE(database, std::string::npos) << odbc_text;
  odbc_text.replace(database, odbc_text.find(';', database) - database,
                    "DATABASE=" + through_odbc.name());
  const fs::path list = folder_.dir() / "clients.txt";
  std::ofstream(list) << "# the clients of the bureau\n"
                      << "\n"
                      << "  sqlite:" << ManySqliteFile(0).string() << "  \n"
                      << "odbc:" << odbc_text << "\n"
                      << "   # a comment after blanks\n"
                      << key_value.conninfo() << "\n";
  const CommandOutcome run = folder_.Zelkor(NokFromWeek() + " --json --db-list " + list.string() +
                                            " --db sqlite:" + ManySqliteFile(1).string());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  ASSERT_EQ(json["databases"].size(), 4u) << run.out;
  EXPECT_EQ(json["databases"][0]["database"], "sqlite:" + ManySqliteFile(1).string());
  for (const auto& entry : json["databases"]) EXPECT_GT(entry["rows_written"], 0) << entry;

  const CommandOutcome status =
      folder_.Zelkor("status --json --max-age 36500 --db-list " + list.string());
  ASSERT_EQ(status.exit_code, 0) << status.err;
  const auto read = nlohmann::json::parse(status.out);
  ASSERT_EQ(read["databases"].size(), 3u) << status.out;
  for (const auto& entry : read["databases"]) EXPECT_GT(entry["total_rows"], 0) << entry;
}

// "--db-list -" reads standard input; a list without an address, or one that cannot be read,
// is a usage error before any database is opened.
TEST_F(ManyDatabasesTest, ListFromStandardInputAndListsThatHoldNone) {
  const fs::path list = SqliteList(3);
  const CommandOutcome run = folder_.Run("('" + std::string(ZELKOR_BINARY) + "' " + NokFromWeek() +
                                         " --db-list - < '" + list.string() + "')");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (int k = 0; k < 3; ++k) EXPECT_GT(ManyRows(ManySqliteFile(k)), 0) << k;
  EXPECT_EQ(Lines(run.err).size(), 3u) << run.err;

  std::ofstream(folder_.dir() / "empty.txt") << "# nothing yet\n\n";
  struct Case {
    std::string arguments;
    const char* says;
  };
  const Case cases[] = {
      {"--db-list empty.txt", "holds no database address"},
      {"--db-list missing.txt", "cannot read the database list missing.txt"},
  };
  for (const Case& c : cases) {
    const CommandOutcome refused = folder_.Zelkor(NokFromWeek() + " " + c.arguments);
    EXPECT_EQ(refused.exit_code, 2) << c.arguments;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
  }
  // The service's setting names the list when no --db is given.
  const CommandOutcome from_setting =
      folder_.Zelkor(NokFromWeek() + " -q", "ZELKOR_DB_LIST=" + ShellQuoted(list.string()));
  EXPECT_EQ(from_setting.exit_code, 0) << from_setting.err;
  EXPECT_FALSE(fs::exists(folder_.dir() / "zelkor.db"));
}

// A database that cannot be read fails with its own line and exit 3; the others, before and
// after it and in other threads, are imported, and the JSON lists all in the list's order.
TEST_F(ManyDatabasesTest, AFailingDatabaseAmongGoodOnesStopsNoneOfThem) {
  const fs::path list = SqliteList(6);
  std::ofstream(ManySqliteFile(2)) << "not a database, only text that is long enough to be read "
                                      "as a header of something else entirely, padded out.....";
  const CommandOutcome run =
      folder_.Zelkor(NokFromWeek() + " --json --jobs 3 --db-list " + list.string());
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  ASSERT_EQ(json["databases"].size(), 6u);
  EXPECT_EQ(json["exit_code"], 3);
  for (int k = 0; k < 6; ++k) {
    const auto& entry = json["databases"][k];
    EXPECT_EQ(entry["database"], "sqlite:" + ManySqliteFile(k).string());
    EXPECT_EQ(entry["exit_code"], k == 2 ? 3 : 0) << entry;
    if (k != 2) EXPECT_GT(ManyRows(ManySqliteFile(k)), 0) << k;
  }
  EXPECT_NE(run.err.find(ManySqliteFile(2).string() + ": "), std::string::npos) << run.err;
}

// More databases than the process may hold descriptors at once: each is closed as its run
// ends, so all of them are imported.
TEST_F(ManyDatabasesTest, MoreDatabasesThanTheDescriptorLimitAllows) {
  const int count = 120;
  const fs::path list = SqliteList(count);
  const CommandOutcome run = folder_.Run("ulimit -n 48 && '" + std::string(ZELKOR_BINARY) + "' " +
                                         NokFromWeek() + " --jobs 4 --db-list " + list.string());
  ASSERT_EQ(run.exit_code, 0) << run.err.substr(0, 2000);
  EXPECT_EQ(Lines(run.err).size(), static_cast<size_t>(count));
  for (int k : {0, count / 2, count - 1}) EXPECT_GT(ManyRows(ManySqliteFile(k)), 0) << k;
}

// Ctrl-C in the middle: no database starts after it, the ones not run are told so, the exit
// code is 130, and what was not run holds no rows.
TEST_F(ManyDatabasesTest, CtrlCInTheMiddleStartsNoFurtherDatabase) {
  const int count = 400;
  const fs::path list = SqliteList(count);
  const fs::path three_years = folder_.dir() / "years.csv";
  std::ofstream(three_years) << NorwegianAnswer({2023, 9, 18}, {2026, 9, 18});
  const fs::path err = folder_.dir() / "run.err";
  const Command command({"nok", "--source", three_years.string(), "--jobs", "2", "--no-progress",
                         "--db-list", list.string()},
                        err);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Lines(ReadAll(err)).size() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  command.Signal(SIGINT);
  const std::optional<int> status = command.WaitFor(std::chrono::seconds(60));
  ASSERT_TRUE(status && WIFEXITED(*status)) << ReadAll(err).substr(0, 2000);
  EXPECT_EQ(WEXITSTATUS(*status), 130);
  const std::vector<std::string> lines = Lines(ReadAll(err));
  const auto not_run = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("not run: the run was cancelled") != std::string::npos;
  });
  const auto done = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(" rows written") != std::string::npos &&
           line.find("(cancelled)") == std::string::npos;
  });
  EXPECT_GT(not_run, 0) << ReadAll(err).substr(0, 2000);
  EXPECT_GE(done, 3);
  EXPECT_LT(done, count);
  // The last database of the list was never started: its file holds no rates.
  EXPECT_LE(ManyRows(ManySqliteFile(count - 1)), 0);
}

#ifdef ZELKOR_WITH_POSTGRES
// The inodes of the TCP sockets in the network namespace of process pid.
std::set<std::string> TcpSocketInodes(pid_t pid) {
  std::set<std::string> inodes;
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      for (int k = 1; k <= 10; ++k) fields >> field;  // the tenth field is the inode
      if (fields) inodes.insert(field);
    }
  }
  return inodes;
}

// --jobs N on one server: never more than N of the run's connections at once, and more than one
// when N allows it. The command's own sockets tell how many it holds (its download is a local
// file: every socket is a connection to the server); pg_stat_activity shows them from the server,
// where a closed connection's backend may linger a moment before it exits.
TEST_F(ManyDatabasesTest, PostgresJobsNeverHoldMoreConnectionsThanAsked) {
  const char* url = NonEmptyEnv("ZELKOR_TEST_PG_URL");
  if (!url) GTEST_SKIP() << "ZELKOR_TEST_PG_URL is not set";
  const int count = 10, jobs = 3;
  std::vector<std::unique_ptr<PostgresScratchDatabase>> databases;
  const fs::path list = folder_.dir() / "servers.txt";
  {
    std::ofstream out(list);
    for (int k = 0; k < count; ++k) {
      databases.push_back(std::make_unique<PostgresScratchDatabase>(url));
      out << databases.back()->conninfo() << "\n";
    }
  }
  const fs::path three_years = folder_.dir() / "years.csv";
  std::ofstream(three_years) << NorwegianAnswer({2023, 9, 18}, {2026, 9, 18});
  const fs::path err = folder_.dir() / "run.err";
  const Command command({"nok", "-q", "--no-progress", "--source", three_years.string(), "--jobs",
                         std::to_string(jobs), "--db-list", list.string()},
                        err);
  const fs::path descriptors = "/proc/" + std::to_string(command.pid()) + "/fd";
  // The scratch databases' names with LIKE's wildcards taken literally.
  std::string prefix = databases.front()->name().substr(0, databases.front()->name().rfind('_'));
  std::string pattern;
  for (const char c : prefix + "_") pattern += c == '_' ? std::string("\\_") : std::string(1, c);
  const std::string sql =
      "select count(*) from pg_stat_activity where datname like '" + pattern + "%'";
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(url), &PQfinish);
  int most_sockets = 0, most_backends = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (::waitpid(command.pid(), &status, WNOHANG) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not end";
    // The process may end during the walk: every step takes an error code, none throws. Only
    // its TCP sockets count (the HTTP client keeps a socket pair of its own).
    const std::set<std::string> tcp = TcpSocketInodes(command.pid());
    int sockets = 0;
    std::error_code error;
    for (fs::directory_iterator entry(descriptors, error), end; !error && entry != end;
         entry.increment(error)) {
      std::error_code unreadable;
      const std::string target = fs::read_symlink(entry->path(), unreadable).string();
      // "socket:[INODE]"
      if (!unreadable && target.rfind("socket:[", 0) == 0 &&
          tcp.count(target.substr(8, target.size() - 9)))
        ++sockets;
    }
    most_sockets = std::max(most_sockets, sockets);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
    if (PQresultStatus(result.get()) == PGRES_TUPLES_OK)
      most_backends = std::max(most_backends, std::atoi(PQgetvalue(result.get(), 0, 0)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << ReadAll(err).substr(0, 2000);
  EXPECT_LE(most_sockets, jobs);
  EXPECT_GE(most_sockets, 2);
  EXPECT_GE(most_backends, 2);
}
#endif

}  // namespace
}  // namespace zelkor::testing
