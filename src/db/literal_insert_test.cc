/*
 * Checks ParseLiteralInsert and UnquotedText against fixed texts. The tests cover inserts the
 * parser must take, with their heads and each value's kind and text, and texts it must leave to
 * SQLite. They also check where a parse ends, so the next statement can be parsed from there, and
 * how doubled quotes are undone. Describe flattens the parsed values into one string, so each case
 * compares them in one check.
 */
#include "db/literal_insert.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

// The kinds and texts of the values, "I:5 T:a''b R:-1.5e3 N:".
std::string Describe(const LiteralInsert& insert) {
  std::string out;
  for (const SqlLiteral& value : insert.values) {
    if (!out.empty()) out += ' ';
    // The kind's character comes from the enum's own values ('T', 'I', 'R', 'N'), so a null shows
    // as "N:" with its empty text.
    out += static_cast<char>(value.kind);
    out += ':';
    out += value.text;
  }
  return out;
}

TEST(LiteralInsertTest, RecognizesLiteralRowsWithTheKindSqliteGivesThem) {
  struct Case {
    const char* text;
    const char* head;
    const char* values;
  };
  // Heads keep the blank before "values" only where one is written, and "t(a)values" has none.
  // Integer texts keep their sign and leading zeros ("-0", "007"). 9223372036854775807 stays an
  // integer, while a longer number with a fraction becomes a real. Semicolons and comment marks
  // inside quotes stay text.
  const Case cases[] = {
      {"insert into c..valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-17',8.9876,'USD',1)",
       "insert into c..valuta_dag (vdato, kurs, kode, faktor) ", "T:2020-09-17 R:8.9876 T:USD I:1"},
      {"INSERT INTO t VALUES (NULL, 'it''s', -0, +7, 007)", "INSERT INTO t ",
       "N: T:it''s I:-0 I:+7 I:007"},
      {"insert or replace into t(a)values(.5)", "insert or replace into t(a)", "R:.5"},
      {"  insert into t values (1e308, 5., -1.5E-3)", "insert into t ", "R:1e308 R:5. R:-1.5E-3"},
      {"insert into t values (9223372036854775807, 99999999999999999999.0)", "insert into t ",
       "I:9223372036854775807 R:99999999999999999999.0"},
      {"insert into t values (1,'a');", "insert into t ", "I:1 T:a"},
      {"insert into t values ('x;y', '--', '/*')", "insert into t ", "T:x;y T:-- T:/*"},
  };
  for (const Case& c : cases) {
    const auto insert = ParseLiteralInsert(c.text, 0);
    ASSERT_TRUE(insert) << c.text;
    EXPECT_EQ(insert->head, c.head) << c.text;
    EXPECT_EQ(Describe(*insert), c.values) << c.text;
    // The row view runs from its opening to its closing parenthesis.
    EXPECT_EQ(insert->row.front(), '(');
    EXPECT_EQ(insert->row.back(), ')');
  }
}

TEST(LiteralInsertTest, LeavesEverythingElseToSqlite) {
  const char* const cases[] = {
      "insert into t values (--5\n)",                 // a comment, not a double minus
      "insert into t values (- 5)",                   // an expression
      "insert into t values (1+1)",                   //
      "insert into t values (0x1F)",                  // hex
      "insert into t values (1e)",                    //
      "insert into t values (1.2.3)",                 //
      "insert into t values (9223372036854775808)",   // past 64 bits: SQLite makes it a real
      "insert into t values (-9223372036854775808)",  //
      "insert into t values (1), (1, 2)",             // rows of different lengths
      "insert into t values ('a)",                    // unterminated
      "insert into t values (x'00')",                 // a blob
      "insert into t values (abs(1))",                //
      "insert into t select 1",                       //
      "insert into \"t\" values (1)",                 // quoted names
      "insert into t values (1) returning *",         //
      "insert into t values (1) /* c */",             //
      "insert into t values (1) on conflict do nothing",
      "inserted into t values (1)",  //
      "update t set a = 1",          //
      "insert into t.. values (1)",  //
  };
  // Each text is refused, either for its statement's shape or for a value the parser cannot read
  // as a literal.
  for (const char* text : cases) EXPECT_FALSE(ParseLiteralInsert(text, 0)) << text;

  // The length 28 keeps the NUL and the bytes after it; built from the char pointer alone, the
  // string would stop at the NUL.
  const std::string with_nul("insert into t values ('a\0b')", 28);
  EXPECT_FALSE(ParseLiteralInsert(with_nul, 0));
  std::string wide = "insert into t values (1";
  // One value plus 149 more makes 150, past the 100 a row may hold.
  for (int i = 1; i < 150; ++i) wide += ",1";
  EXPECT_FALSE(ParseLiteralInsert(wide + ")", 0));  // too many slots for one bound statement
}

TEST(LiteralInsertTest, EndsAfterItsSemicolonSoTheNextStatementCanFollow) {
  const std::string text = "insert into t values (1); insert into t values (2)";
  const auto first = ParseLiteralInsert(text, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(text.substr(first->end), " insert into t values (2)");
  // The second parse starts at the blank after the ';' and skips it. With no ';' of its own, it
  // ends at the text's end.
  const auto second = ParseLiteralInsert(text, first->end);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->end, text.size());
  // Anything but a ';' after the row makes the whole insert refused.
  EXPECT_FALSE(ParseLiteralInsert("insert into t values (1) x", 0));
}

TEST(LiteralInsertTest, UnquotedTextUndoublesQuotes) {
  // Each doubled quote becomes one quote, and an empty body gives empty text.
  EXPECT_EQ(UnquotedText("it''s ''x''"), "it's 'x'");
  EXPECT_EQ(UnquotedText(""), "");
}

}  // namespace
}  // namespace zelkor
