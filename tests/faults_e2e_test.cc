// What the network and the database can do wrong, and what each feed makes of it: a clear
// False and text, nothing written, and a rerun that completes the table exactly.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "command_process.h"
#include "core/base/failure.h"
#include "core/feeds/danish/danish_feed.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "core/register/date_text.h"
#include "e2e.h"
#include "pg_test_server.h"
#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor::testing {
namespace {

constexpr const char* kPath = "/api/data/EXR/B..NOK.SP";

// Builds HTTP settings that make each fault end quickly: a two-second cap on connecting and on the
// whole request, and a body cap of 8 << 20 = 8,388,608 bytes, well above any answer these cases
// send.
HttpSettings ShortTimeouts() {
  HttpSettings settings;
  settings.connect_timeout_s = 2;
  settings.total_timeout_s = 2;
  settings.max_body_bytes = size_t{8} << 20;
  settings.retries = 0;  // each fault once: what a retry makes of them is tested on its own
  return settings;
}

// Describes one network fault, which both feed tests run: the server's response, or one of two
// flags that replace the response with a redirect loop or a closed port, and the failure code
// whose text the Norwegian feed is expected to report.
struct NetworkCase {
  const char* name;
  HttpServer::Response response;
  bool redirect_loop = false;
  bool closed_port = false;
  int32_t code = 0;  // the failure whose message text the Norwegian feed gives
};

// The case's name, not its bytes, when a test reports it.
void PrintTo(const NetworkCase& c, std::ostream* out) { *out << c.name; }

// Every case starts from the same valid Norwegian answer body, so any failure comes from the fault
// alone and not from the content.
std::vector<NetworkCase> NetworkCases() {
  std::vector<NetworkCase> cases;
  const std::string body = NorwegianAnswer({2026, 6, 1}, {2026, 9, 18});
  // The helper copies the body into a fresh case, lets change set its fault, then sets the code.
  // The code is set after change, so change cannot override the expected code.
  auto with = [&](const char* name, auto change, int32_t code) {
    NetworkCase c;
    c.name = name;
    c.response.body = body;
    change(c);
    c.code = code;
    cases.push_back(std::move(c));
  };
  with(
      "connection refused", [](NetworkCase& c) { c.closed_port = true; }, codes::kCannotConnect);
  with(
      "reset mid-body", [](NetworkCase& c) { c.response.fault = HttpServer::Fault::kResetMidBody; },
      codes::kDownloadFailure);
  with(
      "never answers", [](NetworkCase& c) { c.response.fault = HttpServer::Fault::kNeverAnswer; },
      codes::kTimeout);
  with(
      "slow trickle past the timeout",
      [](NetworkCase& c) {
        c.response.fault = HttpServer::Fault::kSlowTrickle;
        c.response.trickle_bytes = 64;
        c.response.trickle_delay = std::chrono::milliseconds(200);
      },
      codes::kTimeout);
  with(
      "truncated body",
      [](NetworkCase& c) { c.response.fault = HttpServer::Fault::kTruncatedBody; },
      codes::kDownloadFailure);
  with(
      "redirect loop", [](NetworkCase& c) { c.redirect_loop = true; }, codes::kRedirectFailed);
  return cases;
}

// A SQLite database, an HTTP server on 127.0.0.1 and the Linux platform, for runs of either feed.
class FeedRun {
 protected:
  // Members are built in declaration order, so regional_ must stay declared before platform_ and
  // db_, which both take it. us_ is made in the body because it needs the gateway of db_, which is
  // already built by then.
  explicit FeedRun(HttpSettings http = {})
      : regional_(*RegionalSettings::Profile("iso")),
        platform_(regional_, http),
        db_("sqlite", regional_, "ymd") {
    us_ = std::make_shared<TestUserContext>(db_.gateway(), kE2eLayout, "ymd");
  }
  // Counts the daily table's rows. Every test uses it to show that a failed run wrote nothing and
  // that a rerun added no duplicates.
  int64_t Rows() { return db_.Count("select count(*) as it from c..valuta_dag"); }

  SettingsRegional regional_;
  CancellablePlatform platform_;
  E2eDatabase db_;
  HttpServer server_;
  std::shared_ptr<TestUserContext> us_;
};

class NetworkFaultTest : public ::testing::TestWithParam<NetworkCase>, protected FeedRun {
 protected:
  NetworkFaultTest() : FeedRun(ShortTimeouts()) {}

  // Returns the base address the feeds should read, and installs the fault for the current
  // parameter first. A closed port returns at once and routes nothing, so the connection is
  // refused before any server logic runs.
  std::string Base() {
    const NetworkCase& c = GetParam();
    if (c.closed_port) return "http://127.0.0.1:" + std::to_string(HttpServer::ClosedPort());
    if (c.redirect_loop) {
      server_.RedirectLoop(kPath);
      server_.RedirectLoop("/dk.xml");
    } else {
      // The Norwegian path gets the response exactly as given. The Danish path gets a copy with
      // the same fault settings, and its non-empty body is replaced by Danish XML so that the XML
      // feed sees the same fault on content it can read.
      server_.Route(kPath, c.response);
      HttpServer::Response xml = c.response;
      if (!xml.body.empty()) xml.body = DanishXml(3);
      server_.Route("/dk.xml", xml);
    }
    return server_.Url("");
  }
};

TEST_P(NetworkFaultTest, NorwegianFeedFailsWithTheMessageAndWritesNothing) {
  NorwegianFeed feed(platform_);
  feed.set_base_address(Base());
  feed.set_us(us_);
  // The feed must report False, give the platform's text for the case's code, and leave the table
  // empty. For example, "never answers" must give the text for codes::kTimeout.
  EXPECT_FALSE(feed.DownloadNew());
  EXPECT_EQ(feed.m_error(), platform_.MessageText(GetParam().code));
  EXPECT_EQ(Rows(), 0);
}

TEST_P(NetworkFaultTest, XmlFeedFailsWithTheDownloadTextAndWritesNothing) {
  DanishFeed feed(platform_);
  feed.set_us(us_);
  feed.set_source_address(Base() + "/dk.xml");
  EXPECT_FALSE(feed.DownloadNew());
  // rfind(prefix, 0) == 0 checks that the message starts with the download prefix. The prefix is
  // 44 characters long, so the next check, size > 45, asks for at least two more characters that
  // describe the fault.
  EXPECT_EQ(feed.Errormessage().rfind("Feil ved nedlasting av filer fra Internet : ", 0), 0u)
      << feed.Errormessage();
  EXPECT_GT(feed.Errormessage().size(), 45u) << "the description says what went wrong";
  EXPECT_EQ(Rows(), 0);
}

// The name generator replaces each character that is not alphanumeric with '_', so "slow trickle
// past the timeout" becomes "slow_trickle_past_the_timeout", a name gtest accepts.
INSTANTIATE_TEST_SUITE_P(Faults, NetworkFaultTest, ::testing::ValuesIn(NetworkCases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// An answer past the size limit, however it comes: a failed download that says it is too large,
// before the answer is held whole, and nothing written. Both feeds read the same address.
class TooLargeTest : public ::testing::Test, protected FeedRun {
 protected:
  // The limit is 1 << 20 = 1,048,576 bytes, the "1 MiB" that the Danish feed's expected text
  // quotes.
  static constexpr size_t kLimit = size_t{1} << 20;

  // The total timeout here is 20 seconds, not 2, so the large bodies stop on the size limit rather
  // than the clock, and the message is the too-large text.
  TooLargeTest()
      : FeedRun(HttpSettings{
            .connect_timeout_s = 2, .total_timeout_s = 20, .max_body_bytes = kLimit}) {}
};

TEST_F(TooLargeTest, BothFeedsFailWithTheTooLargeTextAndWriteNothing) {
  namespace fs = std::filesystem;
  const fs::path file =
      fs::temp_directory_path() / ("zelkor-too-large-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file, std::ios::binary) << std::string(kLimit + 1, '\n');
  // The three generated routes each send kLimit * 4 = 4 MiB. They differ only in how the end of
  // the body is marked: a Content-Length header, chunked encoding, or closing the connection. The
  // feeds must stop in all three cases, even where no size is announced.
  server_.Route("/announced", {.generated_bytes = kLimit * 4});
  server_.Route("/chunked", {.generated_bytes = kLimit * 4, .chunked = true});
  server_.Route("/unannounced", {.generated_bytes = kLimit * 4, .close_delimited = true});
  // The gzip body is small on the wire but expands to kLimit * 64 = 64 MiB of line breaks, so the
  // limit must apply to the decoded size.
  server_.Route("/gzip-bomb", {.headers = {{"Content-Encoding", "gzip"}},
                               .body = GzipRepeated("\n", kLimit * 64)});
  server_.Route("/just-fits", {.body = std::string(kLimit, '\n')});
  const struct {
    const char* name;
    std::string address;
  } cases[] = {
      {"too large by Content-Length", server_.Url("/announced")},
      {"too large, chunked", server_.Url("/chunked")},
      {"too large, ended by closing", server_.Url("/unannounced")},
      {"gzip bomb", server_.Url("/gzip-bomb")},
      {"local file", "file://" + file.string()},
  };
  // Both feeds run against the same address in each case. The database row count is checked after
  // both feeds run, so a write by either one would show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NorwegianFeed norwegian(platform_);
    norwegian.set_fixed_address(c.address);
    norwegian.set_us(us_);
    EXPECT_FALSE(norwegian.DownloadNew());
    EXPECT_EQ(norwegian.m_error(), platform_.MessageText(codes::kTooLarge));
    EXPECT_EQ(norwegian.m_error().rfind("Svaret er for stort", 0), 0u) << norwegian.m_error();
    // lines_read of 0 shows the Norwegian feed failed before it parsed any of the answer.
    EXPECT_EQ(norwegian.last_run().lines_read, 0);

    DanishFeed danish(platform_);
    danish.set_us(us_);
    danish.set_source_address(c.address);
    EXPECT_FALSE(danish.DownloadNew());
    EXPECT_EQ(danish.Errormessage(),
              "Feil ved nedlasting av filer fra Internet : Svaret er for stort: det er over "
              "grensen på 1 MiB.");
    EXPECT_EQ(danish.Matrix()->RowCount(), 0);
    EXPECT_EQ(Rows(), 0);
  }
  fs::remove(file);

  // The limit itself is allowed: a megabyte of line breaks is a rate table without rates.
  NorwegianFeed norwegian(platform_);
  norwegian.set_fixed_address(server_.Url("/just-fits"));
  norwegian.set_us(us_);
  EXPECT_TRUE(norwegian.DownloadNew()) << norwegian.m_error();
  EXPECT_EQ(norwegian.last_run().lines_read, static_cast<int64_t>(kLimit));
  EXPECT_EQ(Rows(), 0);
}

class AnswerShapeTest : public ::testing::Test, protected FeedRun {
 protected:
  // Serves response on the Norwegian path and runs one import against it. It returns only the
  // feed's result, so callers inspect the database to see what was written.
  bool RunNorwegian(HttpServer::Response response) {
    server_.Route(kPath, std::move(response));
    NorwegianFeed feed(platform_);
    feed.set_base_address(server_.Url(""));
    feed.set_us(us_);
    return feed.DownloadNew();
  }
};

TEST_F(AnswerShapeTest, GzipAndByteOrderMarkAndCrlfImportAlike) {
  NorwegianAnswerOptions options;
  options.codes = {"USD", "CHF", "XDR"};
  const std::string plain = NorwegianAnswer({2026, 6, 1}, {2026, 9, 18}, options);
  struct Case {
    const char* name;
    std::string body;
    bool gzip;
  };
  // crlf is set only after plain has been built, so only the CRLF case's answer uses it. The
  // plain, gzip and byte-order-mark cases share the plain text.
  options.crlf = true;
  const Case cases[] = {
      {"plain", plain, false},
      {"gzip", plain, true},
      {"byte-order mark", "\xEF\xBB\xBF" + plain, false},
      {"CRLF", NorwegianAnswer({2026, 6, 1}, {2026, 9, 18}, options), false},
  };
  std::string first_table;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the daily table before each case, so each case's table comes from its own import
    // alone and matches the first case's table only if it parsed the same.
    ASSERT_TRUE(db_.gateway().execute(db_.OwnNames("delete from c..valuta_dag")));
    HttpServer::Response response;
    response.body = c.body;
    response.gzip = c.gzip;
    ASSERT_TRUE(RunNorwegian(response));
    const std::string table =
        db_.Rows("select vdato, kurs, kode, faktor from c..valuta_dag order by kode, vdato");
    // The first case, plain, sets the reference table, and each later case must match it row for
    // row.
    if (first_table.empty()) first_table = table;
    EXPECT_EQ(table, first_table);
  }
  // After the last case the table holds one import: three codes times each business day from June
  // 1 to September 18.
  EXPECT_EQ(Rows(),
            3 * static_cast<int64_t>(NorwegianBusinessDays({2026, 6, 1}, {2026, 9, 18}).size()));
}

TEST_F(AnswerShapeTest, HostileLinesWriteExactlyTheSoundRows) {
  const std::string head =
      "FREQ;Frekvens;BASE_CUR;Basisvaluta;QUOTE_CUR;Kvoteringsvaluta;TENOR;L\xC3\xB8petid;DECIMALS;"
      "CALCULATED;UNIT_MULT;Multiplikator;COLLECTION;Innsamlingstidspunkt;TIME_PERIOD;OBS_VALUE\n";
  // Builds a 16-field data line in the header's layout, so each case differs from a sound line
  // only in the field it names.
  auto line = [](std::string code, std::string unit, std::string date, std::string rate) {
    return "B;Virkedag;" + code + ";n;NOK;Norske kroner;SP;Spot;4;false;0;" + unit + ";C;t;" +
           date + ";" + rate + "\n";
  };
  std::string body = head;
  body += line("A'B", "Enheter", "2026-09-18", "1,5");                 // apostrophe in the code
  body += line("C--", "Enheter", "2026-09-18", "2");                   // comment marker
  body += line(std::string("N\0L", 3), "Enheter", "2026-09-18", "3");  // control characters:
  body += line("T\tAB", "Enheter", "2026-09-18", "3");                 // no currency code
  body += line("D", "Enheter", "2026-09-18'", "4");     // apostrophe in the date: no date
  body += line("E", "Enheter", "99999-09-18", "5");     // 5-digit year: no date
  body += line("F", "Enheter", "2026-09-18", "1e308");  // absurd numbers: not written
  body += line("G", "Enheter", "2026-09-18", "99999999999999999");
  body += line("H", "Enheter", "2026-09-18", "-0");
  body += line("I", "Enheter", "2026-09-18", "x'); delete from c..valuta_dag; --");
  body += line("J", "Enheter", "", "6");                  // empty date
  body += "B;Virkedag;K;short\n";                         // fewer than 16 fields
  body += line("L", "Hundre", "2026-09-18", "1 174,17");  // grouped value
  HttpServer::Response response;
  response.body = body;
  ASSERT_TRUE(RunNorwegian(response));
  // Only three rows are sound. A'B and C-- are stored with factor 1, and L has its grouped value
  // "1 174,17" read as 1174.17 with factor 100 from the unit "Hundre". The other lines are
  // dropped, and the text in I's rate is not run as SQL.
  EXPECT_EQ(db_.Rows("select vdato, kurs, kode, faktor from c..valuta_dag order by kode"),
            "2026-09-18\t1.5\tA'B\t1\n2026-09-18\t2\tC--\t1\n2026-09-18\t1174.17\tL\t100\n");
  EXPECT_EQ(db_.Count("select count(*) as it from c..valuta"), 3);
  // A second import of the same answer must find all three rows already there and leave the count
  // at 3.
  EXPECT_TRUE(RunNorwegian(response)) << "a rerun finds every written row again";
  EXPECT_EQ(Rows(), 3);
}

// Runs the command's Norwegian import of answer into db in dir, after a shell prefix (a file
// size limit, say); stdout goes to dir/out and stderr to dir/err. Returns the exit code.
int RunNorwegianIn(const std::filesystem::path& dir, const std::string& prefix,
                   const std::string& db, const std::filesystem::path& answer,
                   const std::string& more = "") {
  // Single quotes wrap the paths and the binary, and the whole command is later wrapped in double
  // quotes for bash -c. A path that contains either quote character would break the command. exec
  // replaces the subshell, so the limit from prefix applies to the command itself.
  const std::string command = "cd '" + dir.string() + "' && (" + prefix + " exec '" +
                              ZELKOR_BINARY + "' nok --no-progress --db " + db + " --source " +
                              answer.string() + " " + more + ") >'" + (dir / "out").string() +
                              "' 2>'" + (dir / "err").string() + "'";
  const int status = std::system(("bash -c \"" + command + "\"").c_str());
  // A run ended by a signal gives -1, which fails the exit-code checks instead of passing as a
  // code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The size limit makes writes fail part way through. Ignoring SIGXFSZ makes a write past the limit
// fail with an error the program can report, instead of the signal ending the process.
constexpr const char* kDiskFull = "ulimit -f 600; trap '' XFSZ;";

// The command under a file size limit: the disk is "full" part way through, the run ends with
// a clear text and exit code, and a rerun without the limit completes the table exactly.
TEST(DatabaseFaultTest, FullDiskThenRerunCompletesTheTable) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zelkor-full-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path answer = dir / "answer.csv";
  const std::string text = NorwegianAnswer({2023, 9, 18}, {2026, 9, 18});
  std::ofstream(answer) << text;
  const std::string db = "sqlite:" + (dir / "rates.db").string();
  auto run = [&](const std::string& limit) { return RunNorwegianIn(dir, limit, db, answer); };
  // A run without a limit gives the complete table to compare with. Removing the -wal and -shm
  // files after the rename lets the limited run start a new database rather than reuse the old
  // one's journal.
  ASSERT_EQ(run(""), 0);  // a full table to compare with
  fs::rename(dir / "rates.db", dir / "complete.db");
  fs::remove(dir / "rates.db-wal");
  fs::remove(dir / "rates.db-shm");

  const int limited = run(kDiskFull);
  std::ifstream err(dir / "err");
  const std::string message((std::istreambuf_iterator<char>(err)),
                            std::istreambuf_iterator<char>());
  // Either exit code 1 or 3 is accepted for the limited run. What is required is that the error
  // text names the disk.
  EXPECT_TRUE(limited == 1 || limited == 3) << limited << ": " << message;
  EXPECT_NE(message.find("disk"), std::string::npos)
      << message;  // "disk I/O error" or "disk is full"

  // The rerun goes into the same file that the limited run left, so it must complete that partial
  // table to equal complete.db exactly.
  ASSERT_EQ(run(""), 0);
  SettingsRegional regional(*RegionalSettings::Profile("iso"));
  CommandDatabase resumed = SqliteDatabase((dir / "rates.db").string(), regional);
  CommandDatabase complete = SqliteDatabase((dir / "complete.db").string(), regional);
  const char* query = "select vdato, kurs, kode, faktor from valuta_dag order by kode, vdato";
  ASSERT_TRUE(resumed.RunSql(query, "r"));
  ASSERT_TRUE(complete.RunSql(query, "r"));
  EXPECT_EQ(resumed.getString("r", '\t', '\n'), complete.getString("r", '\t', '\n'));
  fs::remove_all(dir);
}

// When the database ends the run's transaction, the rows the run had written are gone: the
// summary and the JSON count what the database kept, and the text says the next run writes them.
TEST(DatabaseFaultTest, FullDiskSummaryCountsTheRowsKept) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zelkor-kept-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path answer = dir / "answer.csv";
  std::ofstream(answer) << NorwegianAnswer({2023, 9, 18}, {2026, 9, 18});
  const fs::path file = dir / "rates.db";
  const int exit_code = RunNorwegianIn(dir, kDiskFull, "sqlite:" + file.string(), answer, "--json");
  const std::string err = ReadAll(dir / "err");
  EXPECT_TRUE(exit_code == 1 || exit_code == 3) << exit_code << ": " << err;

  // Parsing with exceptions off yields a discarded value on bad JSON, which is_object rejects, so
  // malformed output fails the assertion instead of throwing.
  const nlohmann::json result = nlohmann::json::parse(ReadAll(dir / "out"), nullptr, false);
  ASSERT_TRUE(result.is_object()) << ReadAll(dir / "out");
  const nlohmann::json& run = result["databases"][0];
  EXPECT_EQ(run["rows_written"], 0) << run.dump();
  EXPECT_EQ(run["currencies_refreshed"], 0) << run.dump();
  const std::string kept = Query(file, "select count(*) from valuta_dag");
  EXPECT_TRUE(kept.empty() || kept == "0\n") << kept;  // the tables went with the run, or none
  EXPECT_NE(err.find("the next run will write them"), std::string::npos) << err;
  // The " 0 rows written" summary is checked only when the exit code is 1. With code 3 just the
  // note about the next run is required.
  if (exit_code == 1) EXPECT_NE(err.find(" 0 rows written"), std::string::npos) << err;
  fs::remove_all(dir);
}

TEST(DatabaseFaultTest, LockedDatabaseGivesTheLineAndTheReason) {
  namespace fs = std::filesystem;
  const fs::path path =
      fs::temp_directory_path() / ("zelkor-locked-" + std::to_string(::getpid()) + ".db");
  fs::remove(path);
  SettingsRegional regional(*RegionalSettings::Profile("iso"));
  // writer creates the schema first, so the lock taken next is on a database that already has its
  // tables.
  CommandDatabase writer = SqliteDatabase(path.string(), regional);
  EXPECT_TRUE(writer.EnsureSchema()) << writer.m_error();
  sqlite3* holder_handle = nullptr;
  CommandDatabase holder =
      SqliteDatabase(path.string(), regional, DatabaseAccess::kReadWrite, 5000, &holder_handle);
  ASSERT_TRUE(holder.execute("select 1"));
  // BEGIN EXCLUSIVE on the holder's raw handle keeps the database locked for the whole test, so
  // the feed's writes through writer must fail, and its message must say "locked".
  ASSERT_EQ(sqlite3_exec(holder_handle, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  HttpServer server;
  HttpServer::Response response;
  NorwegianAnswerOptions options;
  options.codes = {"USD"};
  response.body = NorwegianAnswer({2026, 9, 1}, {2026, 9, 18}, options);
  server.Route(kPath, response);
  CancellablePlatform platform(regional);
  NorwegianFeed feed(platform);
  feed.set_base_address(server.Url(""));
  feed.set_us(std::make_shared<TestUserContext>(writer, kE2eLayout, "ymd"));
  EXPECT_FALSE(feed.DownloadNew());
  EXPECT_NE(feed.m_error().find("locked"), std::string::npos) << feed.m_error();
  // SQLite may leave -wal and -shm files beside the database, so all three are removed.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

#ifdef ZELKOR_WITH_POSTGRES
// The PostgreSQL server goes away in the middle of an import: the run ends False with a clear
// text, and after the server is back a rerun completes the table without duplicates.
TEST(DatabaseFaultTest, ServerStoppedMidRunThenRerunCompletesTheTable) {
  if (!std::getenv("ZELKOR_TEST_PG_URL")) GTEST_SKIP() << "no PostgreSQL server for this run";
  PrivateServer server;
  ASSERT_FALSE(server.url().empty());
  SettingsRegional regional(*RegionalSettings::Profile("iso"));
  CommandDatabase db(std::make_unique<PostgresDriver>(server.url(), "ymd"), regional);
  EXPECT_TRUE(db.EnsureSchema()) << db.m_error();

  HttpServer http;
  HttpServer::Response response;
  NorwegianAnswerOptions options;
  options.codes = {"USD", "SEK", "EUR"};
  const std::string answer = NorwegianAnswer({2025, 9, 1}, {2026, 9, 18}, options);
  response.body = answer;
  http.Route(kPath, response);
  CancellablePlatform platform(regional);
  // act_at and action make the platform halt the PostgreSQL server part way through the first
  // import. act_at is set back to 0 before the rerun.
  platform.act_at = 300;
  platform.action = [&] { ASSERT_TRUE(server.Run("halt")); };
  auto us = std::make_shared<TestUserContext>(db, kE2eLayout, "ymd");
  // A lost connection may show up either as a False result or as a thrown Failure. Both are turned
  // into an error text, so the check on "lost the connection" covers both paths.
  auto run = [&](std::string& error) {
    NorwegianFeed feed(platform);
    feed.set_base_address(http.Url(""));
    feed.set_us(us);
    try {
      const bool result = feed.DownloadNew();
      error = feed.m_error();
      return result;
    } catch (const Failure& failure) {
      error = failure.description();
      return false;
    }
  };
  std::string error;
  EXPECT_FALSE(run(error));
  EXPECT_NE(error.find("lost the connection"), std::string::npos) << error;

  ASSERT_TRUE(server.Run("resume"));
  platform.act_at = 0;
  ASSERT_TRUE(run(error)) << error;
  int64_t lines = 0;
  // Every line of the answer ends in '\n'. The first line is the header, so lines - 1 is the
  // number of data rows.
  for (char c : answer) lines += c == '\n';
  EXPECT_EQ(db.getsql("select count(*) as it from c.valuta_dag", "it", 0), HostValue(lines - 1));
  // The distinct (vdato, kode) count must equal the row count, so the rerun added no duplicate of
  // any row the halted run had kept.
  EXPECT_EQ(
      db.getsql("select count(*) as it from (select distinct vdato, kode from c.valuta_dag) d",
                "it", 0),
      HostValue(lines - 1));
}
#endif

}  // namespace
}  // namespace zelkor::testing
