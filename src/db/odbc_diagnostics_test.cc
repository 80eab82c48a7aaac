/*
 * Checks that an "odbc:" address is shown without its password value and that OdbcPassword reads
 * the password from the text after the prefix. Also checks each kind that ConnectFailureKind
 * names, and its empty answer.
 */
#include "db/odbc_diagnostics.h"

#include <gtest/gtest.h>

#include "db/open_database.h"

namespace zelkor {
namespace {

struct RedactionCase {
  const char* address;
  const char* shown;
  const char* password;
};

TEST(OdbcAddressTest, ShowsTheConnectionTextWithoutItsPassword) {
  const RedactionCase cases[] = {
      {"odbc:DRIVER={MariaDB Unicode};SERVER=h;UID=u;PWD=secret",
       "odbc:DRIVER={MariaDB Unicode};SERVER=h;UID=u", "secret"},
      {"odbc:PWD=secret;DSN=rates", "odbc:DSN=rates", "secret"},
      {"odbc:dsn=rates;pwd=secret;uid=u", "odbc:dsn=rates;uid=u", "secret"},
      {"odbc:DSN=rates;Password=secret", "odbc:DSN=rates", "secret"},
      {"odbc:DSN=rates;PASSWORD={se;cr}}et};UID=u", "odbc:DSN=rates;UID=u", "se;cr}et"},
      {"odbc:DSN=rates; Pwd ={a=b}", "odbc:DSN=rates", "a=b"},
      // A brace that never closes: the rest is not shown, a password may be in it.
      {"odbc:DSN=rates;PWD={secret", "odbc:DSN=rates;...", ""},
      {"odbc:DSN=x;UID={u;PWD=secret", "odbc:DSN=x;...", ""},
      {"odbc:no pairs secret", "odbc:...", ""},
      {"odbc:DSN=rates", "odbc:DSN=rates", ""},
  };
  for (const RedactionCase& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(KindOfAddress(c.address), DatabaseKind::kOdbc);
    EXPECT_EQ(DisplayAddress(c.address), c.shown);
    // substr(5) drops the "odbc:" prefix, leaving only the connection text.
    EXPECT_EQ(OdbcPassword(std::string_view(c.address).substr(5)), c.password);
    // "secret" must not show in any case, including those where the password could not be read as
    // a pair.
    EXPECT_EQ(DisplayAddress(c.address).find("secret"), std::string::npos);
  }
}

TEST(OdbcAddressTest, ConnectFailuresSayWhichKind) {
  EXPECT_EQ(ConnectFailureKind("01000", "[unixODBC][Driver Manager]Can't open lib 'x'"),
            "the ODBC driver or data source is not installed");
  EXPECT_EQ(ConnectFailureKind("IM002", ""), "the ODBC driver or data source is not installed");
  EXPECT_EQ(ConnectFailureKind("28000", "Access denied"),
            "the server refused the user name or password");
  EXPECT_EQ(ConnectFailureKind("08001", ""), "the server cannot be reached");
  EXPECT_EQ(ConnectFailureKind("HY000", "Can't connect to server on '127.0.0.1' (111)"),
            "the server cannot be reached");
  EXPECT_EQ(ConnectFailureKind("42000", "syntax"), "");
}

}  // namespace
}  // namespace zelkor
