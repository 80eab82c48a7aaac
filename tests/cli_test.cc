// The zelkor command as a user runs it: a separate process, its exit code, its output.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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
    const fs::path out = dir_ / "out";
    const fs::path err = dir_ / "err";
    const std::string command = "cd '" + dir_.string() + "' && env -u ZELKOR_DB " + environment +
                                " '" + ZELKOR_BINARY + "' " + arguments + " >'" + out.string() +
                                "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadAll(out);
    outcome.err = ReadAll(err);
    return outcome;
  }

  std::string Db() const { return "sqlite:" + (dir_ / "rates.db").string(); }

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
  const Case cases[] = {
      {"no data", "nok --db " + Db() + " --source " + server_.Url(""), 1, "HTTP-status 404"},
      {"nothing listens",
       "nok --db " + Db() +
           " --source http://127.0.0.1:" + std::to_string(HttpServer::ClosedPort()),
       1, "zelkor nok: "},
      {"unknown option", "nok --frobnicate", 2, "frobnicate"},
      {"no subcommand", "", 2, ""},
      {"source neither address nor file", "nok --source ./no/such/file", 2, "neither"},
      {"unknown date order", "nok --date-order dym", 2, "dym"},
      {"database that cannot be opened",
       "nok --db sqlite:/no/such/dir/x.db --source " + server_.Url(""), 3, "/no/such/dir/x.db"},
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
  const std::string before = ReadAll(file);
  const fs::path answer =
      fs::temp_directory_path() / ("zelkor-ro-" + std::to_string(::getpid()) + ".csv");
  std::ofstream(answer) << NorwegianAnswer({2026, 9, 1}, {2026, 9, 18});
  // Root writes whatever the permissions say: run the command as an unprivileged user then.
  const Outcome outcome = Zelkor("nok --db " + Db() + " --source " + answer.string(),
                                 ::geteuid() == 0 ? "runuser -u nobody --" : "");
  fs::remove(answer);
  EXPECT_EQ(outcome.exit_code, 3) << outcome.err;
  EXPECT_NE(outcome.err.find("readonly"), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadAll(file), before);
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

TEST_F(CliTest, HelpTellsTheSubcommandsAndExitsZero) {
  const Outcome outcome = Zelkor("--help");
  EXPECT_EQ(outcome.exit_code, 0);
  for (const char* word : {"nok", "dk", "init", "130"})
    EXPECT_NE(outcome.out.find(word), std::string::npos) << word;
  const Outcome nok = Zelkor("nok --help");
  for (const char* word :
       {"--db", "--source", "--layout", "--date-order", "--regional", "--no-progress"})
    EXPECT_NE(nok.out.find(word), std::string::npos) << word;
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

TEST_F(CliTest, InitFillsTheCountryTableOnce) {
  Outcome first = Zelkor("init --db " + Db());
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err.find(" 0 countries"), std::string::npos) << first.err;
  Outcome second = Zelkor("init --db " + Db());
  EXPECT_NE(second.err.find(" 0 countries"), std::string::npos) << second.err;
}

}  // namespace
}  // namespace zelkor::testing
