// The zelkor command as a user runs it: a separate process, its exit code, its output.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/cli_context.h"
#include "cli/status.h"
#include "core/util/convert.h"
#include "core/util/settings_regional.h"
#include "own_names.h"
#include "pg_test_server.h"
#include "support/fixtures.h"
#include "support/http_server.h"
#include "zelkor_command.h"
#ifdef ZELKOR_WITH_POSTGRES
#include "db/postgres_driver.h"
#endif

namespace zelkor::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& start,
             const std::string& holding = "") {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(start, 0) == 0 && line.find(holding, start.size()) != std::string::npos;
  });
}

// text as one word for the shell.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs sql, written in the host's names, on a database the command uses.
void RunOn(const std::string& db, const std::string& sql) {
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  auto gateway = cli::OpenDatabase(db, regional, "ymd");
  ASSERT_TRUE(gateway->execute(testing::InOwnNames(sql, gateway->dialect().naming)))
      << gateway->m_error();
}

const char* PostgresUrl() {
  const char* url = std::getenv("ZELKOR_TEST_PG_URL");
  return url && *url ? url : nullptr;
}

class CliTest : public ::testing::Test {
 protected:
  CliTest()
      : dir_(fs::temp_directory_path() /
             ("zelkor-cli-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~CliTest() override { fs::remove_all(dir_); }

  // Runs the command with arguments (already quoted for the shell).
  Outcome Zelkor(const std::string& arguments, const std::string& environment = "") {
    const int status = std::system(CommandLine(arguments, environment).c_str());
    Outcome outcome;
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadWholeFile(dir_ / "out");
    outcome.err = ReadWholeFile(dir_ / "err");
    return outcome;
  }

  // Starts the command in the background; one that hangs is ended after 60 s (exit 124).
  void StartZelkor(const std::string& arguments) {
    fs::remove(dir_ / "rc");
    const std::string command = "(" + CommandLine(arguments, "timeout 60") + "; echo $? >'" +
                                (dir_ / "rc.part").string() + "'; mv '" +
                                (dir_ / "rc.part").string() + "' '" + (dir_ / "rc").string() +
                                "') </dev/null >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  Outcome WaitZelkor() {
    for (int k = 0; k < 700 && !fs::exists(dir_ / "rc"); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Outcome outcome;
    std::istringstream(ReadWholeFile(dir_ / "rc")) >> outcome.exit_code;
    outcome.out = ReadWholeFile(dir_ / "out");
    outcome.err = ReadWholeFile(dir_ / "err");
    return outcome;
  }

  std::string Db() const { return "sqlite:" + (dir_ / "rates.db").string(); }
  std::string Db(const std::string& name) const { return "sqlite:" + (dir_ / name).string(); }

  // The command's stdout read as JSON; a failure names what did not parse.
  static nlohmann::json Json(const Outcome& outcome) {
    try {
      return nlohmann::json::parse(outcome.out);
    } catch (const nlohmann::json::exception& error) {
      ADD_FAILURE() << error.what() << "\nstdout: " << outcome.out << "\nstderr: " << outcome.err;
      return nlohmann::json::object();
    }
  }

  // A Norwegian answer for the days from first to last, as a local file for --source.
  std::string AnswerFile(CivilDate first, CivilDate last, const std::string& name = "answer.csv") {
    std::ofstream(dir_ / name) << NorwegianAnswer(first, last);
    return (dir_ / name).string();
  }

 private:
  std::string CommandLine(const std::string& arguments, const std::string& environment) const {
    return "cd '" + dir_.string() + "' && env -u ZELKOR_DB " + environment + " '" + ZELKOR_BINARY +
           "' " + arguments + " >'" + (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() +
           "' </dev/null";
  }

 protected:
  fs::path dir_;
  HttpServer server_;
};

TEST_F(CliTest, NorwegianImportThenNothingNew) {
  HttpServer::Response answer;
  answer.body = NorwegianAnswer({2026, 3, 2}, {2026, 9, 18});
  server_.Route("/api/data/EXR/B..NOK.SP", answer);
  const std::string args = "nok --no-progress --db " + Db() + " --source " + server_.Url("");

  Outcome first = Zelkor(args);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.err.find(" rows written, 38 currencies refreshed"), std::string::npos)
      << first.err;
  EXPECT_EQ(first.err.find("0 rows written"), std::string::npos) << first.err;

  Outcome second = Zelkor(args);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.err.find(", 0 rows written,"), std::string::npos) << second.err;
}

TEST_F(CliTest, EveryRegionalProfileRerunsCleanlyOnSqlite) {
  const fs::path answer = dir_ / "answer.csv";
  std::ofstream(answer) << NorwegianAnswer({2026, 8, 3}, {2026, 9, 18});
  for (const char* profile : {"iso", "nb-NO", "da-DK", "en-US"}) {
    SCOPED_TRACE(profile);
    const std::string db = "sqlite:" + (dir_ / (std::string(profile) + ".db")).string();
    const std::string args =
        "nok --regional " + std::string(profile) + " --db " + db + " --source " + answer.string();
    const Outcome first = Zelkor(args);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    const Outcome second = Zelkor(args);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_NE(second.err.find(", 0 rows written,"), std::string::npos) << second.err;
  }
}

TEST_F(CliTest, DefaultDatabaseComesFromTheEnvironmentOrTheWorkingFolder) {
  const fs::path answer = dir_ / "answer.csv";
  std::ofstream(answer) << NorwegianAnswer({2026, 9, 1}, {2026, 9, 18});
  EXPECT_EQ(Zelkor("nok --source " + answer.string()).exit_code, 0);
  EXPECT_TRUE(fs::exists(dir_ / "zelkor.db"));
  EXPECT_EQ(
      Zelkor("nok --source " + answer.string(), "ZELKOR_DB=sqlite:" + (dir_ / "env.db").string())
          .exit_code,
      0);
  EXPECT_TRUE(fs::exists(dir_ / "env.db"));
}

TEST_F(CliTest, ExitCodesTellWhatHappened) {
  HttpServer::Response missing;
  missing.status = 404;
  missing.body = "<html>no data</html>";
  server_.Route("/api/data/EXR/B..NOK.SP", missing);
  struct Case {
    const char* name;
    std::string arguments;
    int exit_code;
    const char* stderr_holds;
  };
  const std::string folder = dir_.string();
  const Case cases[] = {
      {"no data", "nok --db " + Db() + " --source " + server_.Url(""), 1, "HTTP-status 404"},
      {"nothing listens",
       "nok --retries 0 --db " + Db() +
           " --source http://127.0.0.1:" + std::to_string(HttpServer::ClosedPort()),
       1, "zelkor nok: "},
      {"unknown option", "nok --frobnicate", 2, "frobnicate"},
      {"no subcommand", "", 2, ""},
      {"source neither address nor file", "nok --source ./no/such/file", 2, "neither"},
      {"unknown date order", "nok --date-order dym", 2, "dym"},
      {"database in a folder that does not exist",
       "nok --db sqlite:/no/such/dir/x.db --source " + server_.Url(""), 2,
       "the folder /no/such/dir does not exist"},
      {"init of a database in a folder that does not exist", "init --db /no/such/dir/x.db", 2,
       "the folder /no/such/dir does not exist"},
      {"SQLite file through ODBC in a folder that does not exist",
       "status --db 'odbc:DRIVER={SQLite3};Database=/no/such/dir/x.db'", 2,
       "the folder /no/such/dir does not exist"},
      {"database file that is a folder",
       "nok --db sqlite:" + dir_.string() + " --source " + server_.Url(""), 3, folder.c_str()},
      {"unknown subcommand", "frob --db x", 2, "'frob' is not a zelkor command"},
      {"timeout zero", "nok --timeout 0", 2, "from 1 to 86400"},
      {"connect timeout too long", "dk --connect-timeout 3601", 2, "from 1 to 3600"},
      {"too many retries", "nok --retries 11", 2, "not a whole number of tries from 0 to 10"},
      {"negative age", "status --max-age -1", 2, "from 0 to 36500"},
      {"two writers of stdout", "dk --json --matrix -", 2, "stdout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Zelkor(c.arguments);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    EXPECT_NE(outcome.err.find(c.stderr_holds), std::string::npos) << outcome.err;
  }
}

TEST_F(CliTest, ReadOnlyDatabaseFailsClearlyAndStaysAsItWas) {
  ASSERT_EQ(Zelkor("init --db " + Db()).exit_code, 0);
  const fs::path file = dir_ / "rates.db";
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string before = ReadWholeFile(file);
  const fs::path answer =
      fs::temp_directory_path() / ("zelkor-ro-" + std::to_string(::getpid()) + ".csv");
  std::ofstream(answer) << NorwegianAnswer({2026, 9, 1}, {2026, 9, 18});
  // Root writes whatever the permissions say: run the command as an unprivileged user then.
  const Outcome outcome = Zelkor("nok --db " + Db() + " --source " + answer.string(),
                                 ::geteuid() == 0 ? "runuser -u nobody --" : "");
  fs::remove(answer);
  EXPECT_EQ(outcome.exit_code, 3) << outcome.err;
  EXPECT_NE(outcome.err.find("readonly"), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadWholeFile(file), before);
  fs::permissions(dir_, fs::perms::owner_all);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CliTest, PasswordNeverShows) {
  const Outcome outcome = Zelkor("init --db 'postgresql://zelkor:s3cr3t-pw@127.0.0.1:" +
                                 std::to_string(HttpServer::ClosedPort()) + "/x'");
  EXPECT_EQ(outcome.exit_code, 3);
  EXPECT_EQ(outcome.err.find("s3cr3t-pw"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("127.0.0.1"), std::string::npos) << outcome.err;
}

// An address of a kind no database reads is a usage error for every command: nothing is made
// of it (it used to become an SQLite file named after the whole text, password included).
TEST_F(CliTest, DatabaseOfAnUnknownSchemeIsAUsageErrorThatCreatesNothing) {
  const std::string answer = AnswerFile({2026, 9, 14}, {2026, 9, 18});
  const char* addresses[] = {"mysql://zelkor:s3cr3t-pw@127.0.0.1/rates",
                             "jdbc:mariadb://127.0.0.1/rates?password=s3cr3t-pw", "file:rates.db"};
  const std::string commands[] = {
      "nok --source " + answer, "dk --source " + answer,  "init", "status",
      "status --check",         "report --html page.html"};
  for (const char* address : addresses) {
    for (const std::string& command : commands) {
      SCOPED_TRACE(command + " --db " + address);
      for (const auto& [arguments, environment] :
           {std::pair{command + " --db " + Quoted(address), std::string()},
            std::pair{command, "ZELKOR_DB=" + Quoted(std::string(Db()) + ";" + address)}}) {
        const Outcome outcome = Zelkor(arguments, environment);
        EXPECT_EQ(outcome.exit_code, 2) << outcome.err;
        EXPECT_NE(outcome.err.find("sqlite:PATH"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("postgresql://"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("s3cr3t-pw"), std::string::npos) << outcome.err;
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(dir_)) {
          const std::string name = entry.path().filename().string();
          if (name != "out" && name != "err" && name != "answer.csv") made.push_back(name);
        }
        EXPECT_TRUE(made.empty()) << made.front();
      }
    }
  }
}

TEST_F(CliTest, HelpTellsTheSubcommandsAndExitsZero) {
  const Outcome outcome = Zelkor("--help");
  EXPECT_EQ(outcome.exit_code, 0);
  for (const char* word : {"nok", "dk", "init", "status", "130"})
    EXPECT_NE(outcome.out.find(word), std::string::npos) << word;
  const Outcome nok = Zelkor("nok --help");
  for (const char* word :
       {"--db", "ZELKOR_DB", "';'", "--source", "--layout", "--date-order", "--regional",
        "--no-progress", "--dry-run", "--json", "-q", "-v", "--timeout", "1 to 86400", "--retries"})
    EXPECT_NE(nok.out.find(word), std::string::npos) << word;
  const Outcome status = Zelkor("status --help");
  for (const char* word : {"--db", "--max-age", "calendar days", "--json", "read-only"})
    EXPECT_NE(status.out.find(word), std::string::npos) << word;
}

TEST_F(CliTest, DanishMatrixGoesToStdoutAndTheLayoutGivesTheAddress) {
  HttpServer::Response file;
  file.body = DanishXml(2);
  server_.Route("/rates.xml", file);
  const fs::path layout = dir_ / "layout.txt";
  std::ofstream(layout) << "name\tlabel\ndkvalultaurl\t" << server_.Url("/rates.xml")
                        << "\nerr_updating_line\tLinje %1 feilet\n";
  const Outcome outcome =
      Zelkor("dk --db " + Db() + " --layout " + layout.string() + " --matrix -");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out.rfind("dato\trate\tcurrency\tfaktor\tname\n", 0), 0u)
      << outcome.out.substr(0, 200);
  EXPECT_NE(outcome.err.find(" rows written, "), std::string::npos);
}

// The bank's daily file in its own layout imports as its history file does; an answer with no
// rate in either layout ends the run with exit 1 and its text on stderr, and writes nothing.
TEST_F(CliTest, DanishDailyFileImportsAndAnAnswerWithoutRatesFails) {
  HttpServer::Response daily;
  daily.body = DanishXml(1, {.bom = true, .decimal_mark = ',', .bank_layout = true});
  server_.Route("/api/currencyratesxml", daily);
  const Outcome imported = Zelkor("dk --no-progress --db " + Db() + " --source " +
                                  Quoted(server_.Url("/api/currencyratesxml?lang=da")));
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_NE(imported.err.find("30 lines read, 30 rows written, 30 currencies refreshed"),
            std::string::npos)
      << imported.err;

  HttpServer::Response page;
  page.body = "<html><body><p>Siden findes ikke</p></body></html>";
  server_.Route("/page", page);
  const Outcome failed =
      Zelkor("dk --no-progress --db " + Db("other.db") + " --source " + server_.Url("/page"));
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.err.rfind("zelkor dk: Feil ved nedlasting av filer fra Internet : Filen fra " +
                                 server_.Url("/page") + " inneholder ingen valutakurser",
                             0),
            0u)
      << failed.err;
  EXPECT_NE(failed.err.find("0 rows written"), std::string::npos) << failed.err;
}

TEST_F(CliTest, InitFillsTheCountryTableOnce) {
  Outcome first = Zelkor("init --db " + Db());
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err.find(" 0 countries"), std::string::npos) << first.err;
  Outcome second = Zelkor("init --db " + Db());
  EXPECT_NE(second.err.find(" 0 countries"), std::string::npos) << second.err;
}

// The Norwegian class keeps only the system's text for a failed download; the command adds the
// address and the HTTP client's own reason.
TEST_F(CliTest, NorwegianDownloadFailureNamesTheAddressAndTheClientsReason) {
  HttpServer::Response silent;
  silent.fault = HttpServer::Fault::kNeverAnswer;
  server_.Route("/api/data/EXR/B..NOK.SP", silent);
  struct Case {
    const char* name;
    std::string source;
    const char* options;
    const char* system_text;
    const char* reason;
  };
  const Case cases[] = {
      {"nothing listens", "http://127.0.0.1:" + std::to_string(HttpServer::ClosedPort()),
       "--retries 0", "Kan ikke koble til serveren.", "Couldn't connect to server"},
      {"no answer in time", server_.Url(""), "--timeout 1", "Tidsavbrudd for operasjonen.",
       "Timeout was reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome =
        Zelkor("nok --no-progress --db " + Db() + " --source " + c.source + " " + c.options);
    EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.err);
    EXPECT_TRUE(HasLine(lines, std::string("zelkor nok: ") + c.system_text)) << outcome.err;
    EXPECT_TRUE(HasLine(
        lines, "zelkor nok: " + c.source + "/api/data/EXR/B..NOK.SP?startPeriod=", c.reason))
        << outcome.err;
  }
}

// The databases the command's fault tests run on: SQLite always, PostgreSQL when the test
// command started a server. Each holds the host tables as zelkor init made them.
class CliDatabases {
 public:
  explicit CliDatabases(const std::string& sqlite) {
    urls_.push_back(sqlite);
#ifdef ZELKOR_WITH_POSTGRES
    if (PostgresUrl()) {
      scratch_ = std::make_unique<PostgresScratchDatabase>(PostgresUrl());
      urls_.push_back(scratch_->conninfo());
    }
#endif
  }
  const std::vector<std::string>& urls() const { return urls_; }

 private:
  std::vector<std::string> urls_;
#ifdef ZELKOR_WITH_POSTGRES
  std::unique_ptr<PostgresScratchDatabase> scratch_;
#endif
};

// A Danish run ends False through a failure the class keeps no text of: the command prints the
// failure's own description, one line however many lines the database wrote it in.
TEST_F(CliTest, DanishUnexpectedFailureIsPrintedOnALineOfItsOwn) {
  const fs::path file = dir_ / "rates.xml";
  std::ofstream(file) << DanishXml(2);
  const CliDatabases databases(Db());
  for (const std::string& db : databases.urls()) {
    SCOPED_TRACE(db);
    ASSERT_EQ(Zelkor("init --db " + Quoted(db)).exit_code, 0);
    // A host table that names its code column otherwise.
    RunOn(db,
          "drop table c..valuta_dag; create table c..valuta_dag (vdato date, kurs numeric(19,4),"
          " valutakode text, faktor numeric(19,4))");
    const Outcome outcome =
        Zelkor("dk --no-progress --db " + Quoted(db) + " --source " + file.string());
    EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.err);
    EXPECT_TRUE(HasLine(lines, "zelkor dk: ", "kode")) << outcome.err;
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("zelkor ", 0), 0u) << line;
  }
}

#ifdef ZELKOR_WITH_POSTGRES
// A role of the server's, dropped again with the object.
class PostgresRole {
 public:
  PostgresRole(std::string admin, std::string name)
      : admin_(std::move(admin)), name_(std::move(name)) {
    RunAdmin(admin_, "drop role if exists " + name_);
    RunAdmin(admin_, "create role " + name_ + " login");
  }
  ~PostgresRole() {
    try {
      RunAdmin(admin_, "drop role if exists " + name_);
    } catch (const Failure&) {
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::string admin_;
  std::string name_;
};

// As deployed: the tables exist and the command's user may only read and write them.
TEST_F(CliTest, PostgresUserWhoMayOnlyReadAndWriteTheTablesRuns) {
  if (!PostgresUrl()) GTEST_SKIP() << "no PostgreSQL server for this run";
  const PostgresRole role(PostgresUrl(), "zelkor_limited_" + std::to_string(::getpid()));
  const PostgresScratchDatabase scratch(PostgresUrl());
  ASSERT_EQ(Zelkor("init --db " + Quoted(scratch.conninfo())).exit_code, 0);
  RunAdmin(scratch.conninfo(), "grant usage on schema c, m to " + role.name() +
                                   "; grant select, insert, update on all tables in schema c, m "
                                   "to " +
                                   role.name());
  const std::string db = Quoted(scratch.conninfo() + " user=" + role.name());
  const fs::path answer = dir_ / "answer.csv";
  std::ofstream(answer) << NorwegianAnswer({2026, 9, 1}, {2026, 9, 18});
  const fs::path xml = dir_ / "rates.xml";
  std::ofstream(xml) << DanishXml(3);
  for (const std::string& run : {"nok --source " + answer.string(), "dk --source " + xml.string(),
                                 "nok --source " + answer.string()}) {
    SCOPED_TRACE(run);
    const Outcome outcome = Zelkor(run + " --no-progress --db " + db);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  }
}

// A server that takes the connection and never answers it: the command's connect timeout ends
// the wait, unless the URL sets its own.
TEST_F(CliTest, ConnectTimeoutReachesPostgres) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url =
      "postgresql://zelkor@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  struct Case {
    const char* name;
    std::string arguments;
  };
  const fs::path answer = dir_ / "answer.csv";
  std::ofstream(answer) << NorwegianAnswer({2026, 9, 1}, {2026, 9, 18});
  const std::string run = "nok --no-progress --source " + answer.string();
  const Case cases[] = {
      {"the option", run + " --connect-timeout 2 --db " + url},
      {"the URL's own", run + " --connect-timeout 600 --db " + Quoted(url + "?connect_timeout=2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = Zelkor(c.arguments, "timeout 60");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.exit_code, 3) << outcome.err;
    EXPECT_NE(outcome.err.find("timeout expired"), std::string::npos) << outcome.err;
    // Well below the 15 s that stood for every setting, and the 600 s of the option.
    EXPECT_LT(waited, std::chrono::seconds(10));
  }
  ::close(listener);
}

// The backend serving the command stops answering in the middle of the run (here: stopped
// with SIGSTOP while it waits for a lock), or the statement waits longer than the statement
// timeout: either way the run ends with a text that says so.
TEST_F(CliTest, PostgresServerThatStopsAnsweringEndsTheRun) {
  if (!PostgresUrl()) GTEST_SKIP() << "no PostgreSQL server for this run";
  const fs::path xml = dir_ / "rates.xml";
  std::ofstream(xml) << DanishXml(3);
  struct Case {
    const char* name;
    bool stop_backend;
    // The stopped backend must be found before the server would end the statement itself.
    const char* timeouts;
    const char* says;
  };
  const Case cases[] = {
      {"a statement that waits too long", false, "--statement-timeout 2",
       "canceling statement due to statement timeout"},
      {"a backend that stopped", true, "--statement-timeout 5 --connect-timeout 2",
       "did not answer within 7 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PostgresScratchDatabase scratch(PostgresUrl());
    ASSERT_EQ(Zelkor("init --db " + Quoted(scratch.conninfo())).exit_code, 0);
    std::unique_ptr<PGconn, decltype(&PQfinish)> locker(PQconnectdb(scratch.conninfo().c_str()),
                                                        &PQfinish);
    std::unique_ptr<PGconn, decltype(&PQfinish)> watcher(PQconnectdb(scratch.conninfo().c_str()),
                                                         &PQfinish);
    ASSERT_EQ(PQstatus(locker.get()), CONNECTION_OK);
    ASSERT_EQ(PQstatus(watcher.get()), CONNECTION_OK);
    PQclear(PQexec(locker.get(), "begin; lock table c.valuta_dag in access exclusive mode"));

    StartZelkor("dk --no-progress " + std::string(c.timeouts) + " --db " +
                Quoted(scratch.conninfo()) + " --source " + xml.string());
    int backend = 0;
    for (int k = 0; k < 200 && backend == 0; ++k) {
      std::unique_ptr<PGresult, decltype(&PQclear)> waiting(
          PQexec(watcher.get(),
                 "select pid from pg_stat_activity where datname = current_database()"
                 " and wait_event_type = 'Lock' and pid <> pg_backend_pid()"),
          &PQclear);
      if (PQntuples(waiting.get()) > 0) backend = std::atoi(PQgetvalue(waiting.get(), 0, 0));
      if (backend == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(backend, 0) << "the command's backend never waited for the lock";
    if (c.stop_backend && backend != 0) {
      ASSERT_EQ(::kill(backend, SIGSTOP), 0);
      PQclear(PQexec(locker.get(), "commit"));
    }
    const Outcome outcome = WaitZelkor();
    if (c.stop_backend && backend != 0) ::kill(backend, SIGCONT);
    locker.reset();

    EXPECT_TRUE(outcome.exit_code == 1 || outcome.exit_code == 3)
        << outcome.exit_code << " (124: still waiting after 60 s)\n"
        << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
  }
}
#endif  // ZELKOR_WITH_POSTGRES

TEST_F(CliTest, StatusExitCodeFollowsTheAgeOfTheNewestDay) {
  ASSERT_EQ(Zelkor("init -q --db " + Db()).exit_code, 0);
  const CivilDate today = cli::LocalToday();
  const std::string newest = IsoDate(DaysBefore(today, 3));
  RunOn(Db(), "insert into c..valuta_dag values ('" + IsoDate(DaysBefore(today, 10)) +
                  "', 9.5, 'USD', 1); insert into c..valuta_dag values ('" + newest +
                  "', 9.1234, 'USD', 1); insert into c..valuta_dag values ('" +
                  IsoDate(DaysBefore(today, 5)) +
                  "', 1150.25, 'JPY', 100); insert into c..valuta (id, kode, eurokurs,"
                  " omregningsenhet, gyldig_fra_dato, sist_oppdatert) values"
                  " (1, 'USD', 9.5, 1, '2026-01-02', '2026-01-03')");
  const std::string before = ReadWholeFile(dir_ / "rates.db");
  struct Case {
    const char* max_age;
    int exit_code;
  };
  for (const Case& c : {Case{"", 0}, Case{"--max-age 0", 1}, Case{"--max-age 2", 1},
                        Case{"--max-age 3", 0}, Case{"--max-age 30", 0}}) {
    SCOPED_TRACE(c.max_age);
    const Outcome outcome = Zelkor("status --db " + Db() + " " + c.max_age);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    EXPECT_NE(outcome.out.find(newest + " (3 days old)"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err.find("3 days old, more than --max-age") != std::string::npos,
              c.exit_code == 1)
        << outcome.err;
  }

  const Outcome outcome = Zelkor("status --json --max-age 2 --db " + Db());
  EXPECT_EQ(outcome.exit_code, 1);
  const nlohmann::json status = Json(outcome)["databases"][0];
  EXPECT_EQ(status["database"], Db());
  EXPECT_EQ(status["newest_day"], newest);
  EXPECT_EQ(status["days_old"], 3);
  EXPECT_EQ(status["max_age_days"], 2);
  EXPECT_EQ(status["stale"], true);
  EXPECT_EQ(status["total_rows"], 3);
  ASSERT_EQ(status["currencies"].size(), 2u);
  const nlohmann::json& jpy = status["currencies"][0];
  EXPECT_EQ(jpy["code"], "JPY");
  EXPECT_EQ(jpy["rate"], 1150.25);
  EXPECT_EQ(jpy["factor"], 100);
  EXPECT_TRUE(jpy["register"].is_null());
  const nlohmann::json& usd = status["currencies"][1];
  EXPECT_EQ(usd["newest_day"], newest);
  EXPECT_EQ(usd["rate"], 9.1234);
  EXPECT_EQ(usd["rows"], 2);
  EXPECT_EQ(usd["register"]["rate"], 9.5);
  EXPECT_EQ(usd["register"]["valid_from"], "2026-01-02");
  EXPECT_EQ(usd["register"]["last_updated"], "2026-01-03");

  EXPECT_EQ(ReadWholeFile(dir_ / "rates.db"), before) << "status wrote to the database";
}

TEST_F(CliTest, StatusOfAnEmptyOrMissingDatabase) {
  ASSERT_EQ(Zelkor("init -q --db " + Db()).exit_code, 0);
  EXPECT_EQ(Zelkor("status --db " + Db()).exit_code, 0);
  const Outcome stale = Zelkor("status --max-age 5 --db " + Db());
  EXPECT_EQ(stale.exit_code, 1);
  EXPECT_NE(stale.err.find("no rates stored"), std::string::npos) << stale.err;
  const Outcome missing = Zelkor("status --db " + Db("missing.db"));
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_FALSE(fs::exists(dir_ / "missing.db")) << "status created the database";
}

TEST_F(CliTest, StatusAfterAnImportCountsWhatItWrote) {
  const std::string args =
      "nok --json --db " + Db() + " --source " + AnswerFile({2026, 8, 3}, {2026, 9, 18});
  const Outcome import = Zelkor(args);
  ASSERT_EQ(import.exit_code, 0) << import.err;
  const nlohmann::json run = Json(import)["databases"][0];
  const nlohmann::json status = Json(Zelkor("status --json --db " + Db()))["databases"][0];
  EXPECT_EQ(status["newest_day"], "2026-09-18");
  EXPECT_EQ(status["total_rows"], run["rows_written"]);
  ASSERT_EQ(status["currencies"].size(), run["rows_by_currency"].size());
  for (const nlohmann::json& currency : status["currencies"]) {
    SCOPED_TRACE(currency["code"].get<std::string>());
    EXPECT_EQ(currency["rows"],
              run["rows_by_currency"][currency["code"].get<std::string>()]["rows"]);
    EXPECT_EQ(currency["register"]["valid_from"], "2026-09-18");
    EXPECT_EQ(currency["register"]["rate"], currency["rate"]);
  }
}

TEST_F(CliTest, JsonResultOfAnImportParsesBack) {
  const std::string answer = AnswerFile({2026, 9, 1}, {2026, 9, 18});
  const Outcome first = Zelkor("nok --json --db " + Db() + " --source " + answer);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const nlohmann::json result = Json(first);
  EXPECT_EQ(result["command"], "nok");
  EXPECT_EQ(result["result"], "done");
  EXPECT_EQ(result["exit_code"], 0);
  EXPECT_EQ(result["dry_run"], false);
  ASSERT_EQ(result["databases"].size(), 1u);
  const nlohmann::json& run = result["databases"][0];
  EXPECT_EQ(run["database"], Db());
  EXPECT_TRUE(run["error"].is_null());
  EXPECT_GT(run["lines_read"].get<int64_t>(), 0);
  int64_t rows = 0;
  for (const auto& [code, written] : run["rows_by_currency"].items())
    rows += written["rows"].get<int64_t>();
  EXPECT_EQ(rows, run["rows_written"].get<int64_t>());
  EXPECT_EQ(run["rows_by_currency"]["USD"]["rows"],
            NorwegianBusinessDays({2026, 9, 1}, {2026, 9, 18}).size());
  EXPECT_EQ(run["currencies_refreshed"], 38);
  EXPECT_EQ(run["register"].size(), 38u);
  EXPECT_TRUE(run["register"][0]["old_rate"].is_null());
  EXPECT_GE(run["elapsed_seconds"].get<double>(), 0.0);

  HttpServer::Response missing;
  missing.status = 404;
  server_.Route("/api/data/EXR/B..NOK.SP", missing);
  const Outcome failed = Zelkor("nok --full --json --db " + Db() + " --source " + server_.Url(""));
  EXPECT_EQ(failed.exit_code, 1);
  const nlohmann::json failure = Json(failed);
  EXPECT_EQ(failure["result"], "false");
  EXPECT_NE(failure["databases"][0]["error"].get<std::string>().find("HTTP-status 404"),
            std::string::npos);

  const Outcome secret =
      Zelkor("nok --json --source " + answer + " --db 'postgresql://zelkor:s3cr3t-pw@127.0.0.1:" +
             std::to_string(HttpServer::ClosedPort()) + "/x'");
  EXPECT_EQ(secret.exit_code, 3);
  EXPECT_EQ(secret.out.find("s3cr3t-pw"), std::string::npos) << secret.out;
  EXPECT_EQ(Json(secret)["databases"][0]["result"], "failure");
}

// Nothing after a run's commit changes its exit code. A file name that is no UTF-8 text (from
// a legacy file system) is a real fault there: the document that names it may not be written,
// and the rows stay kept whatever happens to it.
TEST_F(CliTest, AFailureAfterTheCommitKeepsTheRowsAndTheRunsExitCode) {
  const std::string answer = AnswerFile({2026, 9, 1}, {2026, 9, 18});
  const std::string db = Db("firma\xf8.db");
  const Outcome run = Zelkor("nok --json --db " + Quoted(db) + " --source " + answer);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  auto gateway = cli::OpenDatabase(db, regional, "ymd", {}, DatabaseAccess::kReadOnly);
  EXPECT_EQ(
      WholeNumberOf(gateway->getsql("select count(*) as it from valuta_dag", "it", 0), regional),
      38 * static_cast<int64_t>(NorwegianBusinessDays({2026, 9, 1}, {2026, 9, 18}).size()));
}

TEST_F(CliTest, DryRunLeavesTheFileAsItWasAndForetellsTheRealRun) {
  const std::string first = AnswerFile({2026, 8, 3}, {2026, 9, 4}, "first.csv");
  ASSERT_EQ(Zelkor("nok -q --db " + Db() + " --source " + first).exit_code, 0);
  const std::string before = ReadWholeFile(dir_ / "rates.db");
  const std::string longer = AnswerFile({2026, 8, 3}, {2026, 9, 18}, "longer.csv");

  const Outcome text = Zelkor("nok --dry-run --db " + Db() + " --source " + longer);
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.err.find("rows would be written, 38 currencies would be refreshed"),
            std::string::npos)
      << text.err;
  EXPECT_NE(text.out.find("nothing written"), std::string::npos) << text.out;
  EXPECT_EQ(ReadWholeFile(dir_ / "rates.db"), before);

  const Outcome dry = Zelkor("nok --dry-run --json --db " + Db() + " --source " + longer);
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(ReadWholeFile(dir_ / "rates.db"), before);
  const nlohmann::json would = Json(dry)["databases"][0];
  const auto new_days = NorwegianBusinessDays({2026, 9, 5}, {2026, 9, 18});
  EXPECT_EQ(would["rows_by_currency"]["USD"]["rows"], new_days.size());
  EXPECT_EQ(would["rows_by_currency"]["USD"]["first_day"], IsoDate(new_days.front()));
  EXPECT_EQ(would["rows_by_currency"]["USD"]["last_day"], IsoDate(new_days.back()));
  ASSERT_EQ(would["register"].size(), 38u);
  for (const nlohmann::json& change : would["register"]) {
    EXPECT_EQ(change["old_valid_from"], "2026-09-04");
    EXPECT_EQ(change["new_valid_from"], "2026-09-18");
    EXPECT_FALSE(change["old_rate"].is_null());
  }

  const Outcome real = Zelkor("nok --json --db " + Db() + " --source " + longer);
  ASSERT_EQ(real.exit_code, 0) << real.err;
  const nlohmann::json did = Json(real)["databases"][0];
  EXPECT_EQ(did["rows_written"], would["rows_written"]);
  EXPECT_EQ(did["currencies_refreshed"], would["currencies_refreshed"]);
  for (const auto& [code, rows] : would["rows_by_currency"].items())
    EXPECT_EQ(did["rows_by_currency"][code]["rows"], rows["rows"]) << code;
  for (size_t k = 0; k < did["register"].size(); ++k)
    EXPECT_EQ(did["register"][k]["new_rate"], would["register"][k]["new_rate"]);
}

TEST_F(CliTest, DanishDryRunOnAFreshDatabase) {
  ASSERT_EQ(Zelkor("init -q --db " + Db()).exit_code, 0);
  const std::string before = ReadWholeFile(dir_ / "rates.db");
  std::ofstream(dir_ / "rates.xml") << DanishXml(3);
  const Outcome dry =
      Zelkor("dk --dry-run --json --db " + Db() + " --source " + (dir_ / "rates.xml").string());
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(ReadWholeFile(dir_ / "rates.db"), before);
  const nlohmann::json would = Json(dry)["databases"][0];
  EXPECT_EQ(would["rows_by_currency"]["USD"]["rows"], 3);
  EXPECT_EQ(would["rows_by_currency"]["USD"]["last_day"], "2026-09-18");
  for (const nlohmann::json& change : would["register"]) EXPECT_TRUE(change["old_rate"].is_null());
  const Outcome real =
      Zelkor("dk --json --db " + Db() + " --source " + (dir_ / "rates.xml").string());
  EXPECT_EQ(Json(real)["databases"][0]["rows_written"], would["rows_written"]);
}

TEST_F(CliTest, OneDownloadForSeveralDatabasesAndAFailingOneStopsNone) {
  HttpServer::Response answer;
  answer.body = NorwegianAnswer({2026, 9, 1}, {2026, 9, 18});
  server_.Route("/api/data/EXR/B..NOK.SP", answer);
  std::ofstream(dir_ / "broken.db") << "this is not a database, it is just text long enough";
  const Outcome outcome = Zelkor("nok --json --no-progress --db " + Db("broken.db") + " --db " +
                                 Db("good.db") + " --source " + server_.Url(""));
  EXPECT_EQ(outcome.exit_code, 3) << outcome.err;
  EXPECT_EQ(server_.requests().size(), 1u);
  const nlohmann::json result = Json(outcome);
  EXPECT_EQ(result["exit_code"], 3);
  ASSERT_EQ(result["databases"].size(), 2u);
  EXPECT_EQ(result["databases"][0]["database"], Db("broken.db"));
  EXPECT_EQ(result["databases"][0]["exit_code"], 3);
  EXPECT_EQ(result["databases"][1]["result"], "done");
  EXPECT_GT(result["databases"][1]["rows_written"].get<int64_t>(), 0);
  EXPECT_NE(outcome.err.find("zelkor nok: " + Db("broken.db") + ": "), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("zelkor nok: " + Db("good.db") + ": "), std::string::npos)
      << outcome.err;

  // ZELKOR_DB lists several, separated by ';'.
  const Outcome listed = Zelkor("nok -q --source " + server_.Url(""),
                                "ZELKOR_DB='" + Db("a.db") + " ; " + Db("b.db") + "'");
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(server_.requests().size(), 2u);
  for (const char* name : {"a.db", "b.db"}) {
    const nlohmann::json status = Json(Zelkor("status --json --db " + Db(name)))["databases"][0];
    EXPECT_EQ(status["newest_day"], "2026-09-18") << name;
  }
}

#ifdef ZELKOR_WITH_POSTGRES
TEST_F(CliTest, PostgresStatusDryRunAndOneDownloadBesideSqlite) {
  if (!PostgresUrl()) GTEST_SKIP() << "no PostgreSQL server for this run";
  const PostgresScratchDatabase scratch(PostgresUrl());
  const std::string pg = Quoted(scratch.conninfo());
  HttpServer::Response answer;
  answer.body = NorwegianAnswer({2026, 9, 1}, {2026, 9, 18});
  server_.Route("/api/data/EXR/B..NOK.SP", answer);
  const std::string source = " --no-progress --source " + server_.Url("");

  ASSERT_EQ(Zelkor("init -q --db " + pg).exit_code, 0);
  const Outcome dry =
      Zelkor("nok --dry-run --json --regional nb-NO --date-order dmy --db " + pg + source);
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  const nlohmann::json would = Json(dry)["databases"][0];
  EXPECT_GT(would["rows_written"].get<int64_t>(), 0);
  EXPECT_EQ(Json(Zelkor("status --json --db " + pg))["databases"][0]["total_rows"], 0);

  const Outcome both =
      Zelkor("nok --json --regional nb-NO --date-order dmy --db " + pg + " --db " + Db() + source);
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(server_.requests().size(), 2u) << "one for the dry run, one for both databases";
  const nlohmann::json did = Json(both)["databases"];
  EXPECT_EQ(did[0]["rows_written"], would["rows_written"]);
  EXPECT_EQ(did[1]["rows_written"], would["rows_written"]);
  EXPECT_EQ(did[0]["rows_by_currency"], did[1]["rows_by_currency"]);
  for (const auto& [code, rows] : would["rows_by_currency"].items())
    EXPECT_EQ(did[0]["rows_by_currency"][code]["rows"], rows["rows"]) << code;

  const nlohmann::json status = Json(Zelkor("status --json --db " + pg));
  EXPECT_EQ(status["databases"][0]["newest_day"], "2026-09-18");
  EXPECT_EQ(status["databases"][0]["total_rows"], would["rows_written"]);
  EXPECT_EQ(status["databases"][0]["currencies"][0]["register"]["valid_from"], "2026-09-18");
}
#endif

// Runs the command on a terminal of its own (a pseudo-terminal) and returns all it drew.
std::string OnTerminal(const std::string& arguments, const char* term) {
  int master = -1;
  struct winsize size {};
  size.ws_col = 100;
  size.ws_row = 24;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    ::unsetenv("ZELKOR_DB");
    ::setenv("TERM", term, 1);
    execl("/bin/sh", "sh", "-c", (std::string("exec '") + ZELKOR_BINARY + "' " + arguments).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string drawn;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      drawn.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return drawn;
}

TEST_F(CliTest, ProgressOnADumbTerminalHasNoEscapeCodes) {
  const std::string args =
      "nok --db " + Db() + " --source " + AnswerFile({2026, 6, 1}, {2026, 9, 18});
  const std::string dumb = OnTerminal(args, "dumb");
  EXPECT_NE(dumb.find("Oppdaterer Valuta"), std::string::npos) << dumb;
  EXPECT_EQ(dumb.find('\x1b'), std::string::npos) << dumb;
  fs::remove(dir_ / "rates.db");
  const std::string xterm = OnTerminal(args, "xterm");
  EXPECT_NE(xterm.find("\x1b[K"), std::string::npos) << xterm;
}

TEST_F(CliTest, QuietVerboseAndHelpOfEveryCommand) {
  const std::string answer = AnswerFile({2026, 9, 1}, {2026, 9, 18});
  const Outcome quiet = Zelkor("nok -q --db " + Db() + " --source " + answer);
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");
  const Outcome verbose = Zelkor("nok -v --db " + Db() + " --source " + answer);
  EXPECT_EQ(verbose.exit_code, 0);
  for (const char* line : {"GET file://", "answer: HTTP status 200 after ", " opened in ",
                           " import and register refresh in ", " lines read, "})
    EXPECT_NE(verbose.err.find(line), std::string::npos) << line << "\n" << verbose.err;

  // The usage line names the command, not the path it was started by.
  for (const char* command : {"", "nok ", "dk ", "init ", "status "}) {
    const Outcome help = Zelkor(std::string(command) + "--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.find(ZELKOR_BINARY), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("zelkor " + std::string(command)), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Exit codes: 0 "), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace zelkor::testing
