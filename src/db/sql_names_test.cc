#include "db/sql_names.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

struct NameCase {
  const char* sql;
  const char* sqlite;
  const char* postgres;
};

constexpr NameCase kCases[] = {
    {"select max(vdato) as it from c..valuta_dag", "select max(vdato) as it from valuta_dag",
     "select max(vdato) as it from c.valuta_dag"},
    {"Select landkode, valuta from m..Landkoder where valutakode like 'USD'",
     "Select landkode, valuta from Landkoder where valutakode like 'USD'",
     "Select landkode, valuta from m.Landkoder where valutakode like 'USD'"},
    // Two statements joined by ';', names at the very start and end of the text.
    {"insert into c..valuta_dag values ('x..y',1,'A',1);delete from c..valuta",
     "insert into valuta_dag values ('x..y',1,'A',1);delete from valuta",
     "insert into c.valuta_dag values ('x..y',1,'A',1);delete from c.valuta"},
    {"c..valuta", "valuta", "c.valuta"},
    // Hostile literals: doubled quotes keep the literal open across the name-like text.
    {"select 'it''s c..valuta' from c..valuta", "select 'it''s c..valuta' from valuta",
     "select 'it''s c..valuta' from c.valuta"},
    {"select '''' , 'c..x''' , c..y", "select '''' , 'c..x''' , y", "select '''' , 'c..x''' , c.y"},
    {"select 'a\\' , c..y", "select 'a\\' , y", "select 'a\\' , c.y"},
    // Quoted identifiers and comments are left alone; a quoted table name after the dots is
    // still a host name.
    {"select \"c..x\" from c..\"valuta\"", "select \"c..x\" from \"valuta\"",
     "select \"c..x\" from c.\"valuta\""},
    {"select 1 -- it's c..x\nfrom c..valuta", "select 1 -- it's c..x\nfrom valuta",
     "select 1 -- it's c..x\nfrom c.valuta"},
    {"select /* c..x 'a */ c..y", "select /* c..x 'a */ y", "select /* c..x 'a */ c.y"},
    // Not host names: numbers, a single dot, dots with nothing after them, an unterminated
    // literal.
    {"select 1..2, a.b, c.. , x..", "select 1..2, a.b, c.. , x..", "select 1..2, a.b, c.. , x.."},
    {"select 'c..x", "select 'c..x", "select 'c..x"},
};

TEST(MapHostNames, RewritesNamesOutsideQuotesOnly) {
  for (const auto& c : kCases) {
    EXPECT_EQ(MapHostNames(c.sql, SqlDialect::kSqlite), c.sqlite) << c.sql;
    EXPECT_EQ(MapHostNames(c.sql, SqlDialect::kPostgres), c.postgres) << c.sql;
  }
}

TEST(MapHostNames, DialectSpecificQuoting) {
  // PostgreSQL: backslash escapes in E'' strings, dollar quoting, nested block comments.
  EXPECT_EQ(MapHostNames("select E'it\\'s c..x', c..y", SqlDialect::kPostgres),
            "select E'it\\'s c..x', c.y");
  EXPECT_EQ(MapHostNames("select $t$ c..x $t$, $$c..x$$, c..y", SqlDialect::kPostgres),
            "select $t$ c..x $t$, $$c..x$$, c.y");
  EXPECT_EQ(MapHostNames("select /* a /* b */ c..x */ c..y", SqlDialect::kPostgres),
            "select /* a /* b */ c..x */ c.y");
  // SQLite: bracket and backtick identifiers.
  EXPECT_EQ(MapHostNames("select [c..x], `c..x` from c..y", SqlDialect::kSqlite),
            "select [c..x], `c..x` from y");
  // A name ending in E before a quote is no escape string.
  EXPECT_EQ(MapHostNames("select namE'a\\', c..y", SqlDialect::kPostgres), "select namE'a\\', c.y");
}

}  // namespace
}  // namespace zelkor
