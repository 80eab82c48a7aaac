/*
 * Tests two helpers for running one command over several databases: how SplitDatabaseList cuts a
 * semicolon-separated list into addresses, and how RunEachDatabase deals with a failure that comes
 * after a database's outcome is settled. The first test walks a table of lists paired with the
 * addresses expected from them. The second test captures stderr so it can check the warning's
 * exact wording.
 */
#include "cli/many_databases.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelkor::cli {
namespace {

TEST(DatabaseList, SplitsAtSemicolonsOutsideQuotedValues) {
  struct Case {
    const char* list;
    std::vector<std::string> addresses;
  };
  // The cases show the rules: blanks and empty pieces are dropped, and an empty list gives no
  // address. A semicolon stays inside an address when it falls within single quotes (a
  // backslash-escaped quote does not close them) or within braces, where }} does not close the
  // brace.
  const Case cases[] = {
      {"sqlite:a.db", {"sqlite:a.db"}},
      {" sqlite:a.db ; ;sqlite:b.db;\n", {"sqlite:a.db", "sqlite:b.db"}},
      {"", {}},
      {"postgresql://u@h:5432/db?sslmode=require;sqlite:c.db",
       {"postgresql://u@h:5432/db?sslmode=require", "sqlite:c.db"}},
      {"host=h password='a;b' dbname=x; host=h dbname=y",
       {"host=h password='a;b' dbname=x", "host=h dbname=y"}},
      {"host=h password='it\\'s;one' dbname=x;sqlite:d.db",
       {"host=h password='it\\'s;one' dbname=x", "sqlite:d.db"}},
      {"odbc:DRIVER={MariaDB Unicode};SERVER=h;PWD={it's;}}x};sqlite:e.db;odbc:DSN=r;",
       {"odbc:DRIVER={MariaDB Unicode};SERVER=h;PWD={it's;}}x}", "sqlite:e.db", "odbc:DSN=r"}},
      {"odbc:DSN=r; host=h dbname=y;odbc:DSN=s;rates.db",
       {"odbc:DSN=r", "host=h dbname=y", "odbc:DSN=s", "rates.db"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(SplitDatabaseList(c.list), c.addresses);
  }
}

// What fails once a database's outcome is settled (telling it, say) is a warning: the outcome
// keeps its exit code and the next database still runs.
TEST(EachDatabase, AFailureAfterAnOutcomeIsAWarningAndTheNextDatabaseRuns) {
  std::vector<std::string> told;
  ::testing::internal::CaptureStderr();
  // The reporting callback throws for every database, yet both are still told. This shows that a
  // throw for the first database does not stop the second.
  const std::vector<DatabaseOutcome> outcomes = RunEachDatabase<DatabaseOutcome>(
      {"sqlite:a.db", "sqlite:b.db"}, [](const std::string&) { return DatabaseOutcome{}; },
      [&](const DatabaseOutcome& outcome) {
        told.push_back(outcome.database);
        throw std::runtime_error("standard output is gone");
      });
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, (std::vector<std::string>{"sqlite:a.db", "sqlite:b.db"}));
  // The default outcome keeps its exit code, so the throws from the callback do not turn the run
  // into a failure.
  EXPECT_EQ(WorstExitCode(outcomes), kExitOk);
  EXPECT_NE(warnings.find("sqlite:b.db: warning: reporting its outcome failed; the outcome "
                          "stands: standard output is gone"),
            std::string::npos)
      << warnings;
}

}  // namespace
}  // namespace zelkor::cli
