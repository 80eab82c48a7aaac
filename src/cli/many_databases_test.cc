#include "cli/many_databases.h"

#include <gtest/gtest.h>

namespace zelkor::cli {
namespace {

TEST(DatabaseList, SplitsAtSemicolonsOutsideQuotedValues) {
  struct Case {
    const char* list;
    std::vector<std::string> addresses;
  };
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

}  // namespace
}  // namespace zelkor::cli
