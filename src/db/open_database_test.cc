#include "db/open_database.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

// The command overwrites its own arguments with these: the same length, every password byte
// masked, everything else as written.
TEST(MaskedAddressTest, MasksEachPasswordByteAndNothingElse) {
  struct Case {
    const char* address;
    const char* masked;
  };
  const Case cases[] = {
      {"odbc:DRIVER={MariaDB Unicode};SERVER=h;UID=u;PWD=secret",
       "odbc:DRIVER={MariaDB Unicode};SERVER=h;UID=u;PWD=xxxxxx"},
      {"odbc:pwd=secret;DSN=rates", "odbc:pwd=xxxxxx;DSN=rates"},
      {"odbc:DSN=rates;PassWord={se;cr}}et};UID=u", "odbc:DSN=rates;PassWord=xxxxxxxxxxx;UID=u"},
      {"odbc:DSN=rates; Pwd = {a=b}", "odbc:DSN=rates; Pwd =xxxxxx"},
      // A brace that never closes: the driver may read a password anywhere in the rest.
      {"odbc:DSN=x;UID={u;PWD=secret", "odbc:DSN=xxxxxxxxxxxxxxxxxxx"},
      {"odbc:DSN=rates", "odbc:DSN=rates"},
      {"postgresql://zelkor:s3cret@db:5432/erp", "postgresql://zelkor:xxxxxx@db:5432/erp"},
      {"postgres://zelkor:a:b@db/erp?sslmode=require&PASSWORD=two",
       "postgres://zelkor:xxx@db/erp?sslmode=require&PASSWORD=xxx"},
      // The '@' after the path is no user part.
      {"postgresql://db/erp?application_name=a:b@c", "postgresql://db/erp?application_name=a:b@c"},
      {"postgresql://zelkor@db/erp", "postgresql://zelkor@db/erp"},
      // libpq decodes the parameter's name as well.
      {"postgresql://db/erp?pass%77ord=two", "postgresql://db/erp?pass%77ord=xxx"},
      {"host=db password='a b\\' c' dbname=erp", "host=db password=xxxxxxxxx dbname=erp"},
      {"host=db password = secret", "host=db password = xxxxxx"},
      {"host=db password='unclosed", "host=db xxxxxxxxxxxxxxxxxx"},
      {"sqlite:/var/lib/zelkor/pass:word.db", "sqlite:/var/lib/zelkor/pass:word.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(MaskedAddress(c.address), c.masked);
  }
}

// A file's address decides the checks made before opening (its folder, a dry run's refusal);
// only the embedded SQLite takes dates as text.
TEST(DatabaseFileOfTest, FilesAreSqliteAddressesAndOdbcTextsOfSqlitesDriver) {
  struct Case {
    const char* address;
    std::optional<std::string> file;
    bool takes_date_text;
  };
  const Case cases[] = {
      {"sqlite:/var/lib/zelkor/rates.db", "/var/lib/zelkor/rates.db", true},
      {"sqlite:///srv/rates.db", "/srv/rates.db", true},
      {"rates.db", "rates.db", true},
      {"sqlite:", "", true},
      {"odbc:DRIVER={SQLite3};Database=/srv/a;b.db", "/srv/a", false},
      {"odbc:driver={SQLite3 ODBC Driver};DATABASE={/srv/a;b.db};Timeout=5", "/srv/a;b.db", false},
      {"odbc:DRIVER={SQLite3}", "", false},
      {"odbc:DRIVER={MariaDB Unicode};SERVER=h;Database=erp", std::nullopt, false},
      {"odbc:DSN=rates", std::nullopt, false},
      {"postgresql://db/erp", std::nullopt, false},
      {"host=db dbname=erp", std::nullopt, false},
      {"mysql://db/erp", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(DatabaseFileOf(c.address), c.file);
    EXPECT_EQ(TakesDateText(c.address), c.takes_date_text);
  }
}

}  // namespace
}  // namespace zelkor
