#include "db/literal_query.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

std::string Texts(const LiteralQuery& query) {
  std::string out;
  for (const std::string_view text : query.texts) out.append(out.empty() ? "" : "|").append(text);
  return out;
}

TEST(LiteralQueryTest, TakesTheLiteralsAfterTheWhereOutOfTheText) {
  struct Case {
    const char* query;
    const char* skeleton;
    const char* texts;
  };
  const Case cases[] = {
      {"select count(distinct kode) as it from c..valuta_dag where vdato = '2026-12-11' and "
       "kode in ('AUD','BGN','')",
       "select count(distinct kode) as it from c..valuta_dag where vdato = ? and kode in (?,?,?)",
       "2026-12-11|AUD|BGN|"},
      {"select count(*) as it from c..valuta_dag where vdato = '2020-09-17' and kode = 'USD'",
       "select count(*) as it from c..valuta_dag where vdato = ? and kode = ?", "2020-09-17|USD"},
      {"  SELECT id FROM c..valuta WHERE kode LIKE 'usd';  \n",
       "  SELECT id FROM c..valuta WHERE kode LIKE ?;  \n", "usd"},
      // Numbers, quoted names and the quotes inside them stay; ';' and '--' in a text are text.
      {"select \"it's\", [a'b], `c``'` from t where x=1.5e3 and y='a;--/*' order by 2 limit 3",
       "select \"it's\", [a'b], `c``'` from t where x=1.5e3 and y=? order by 2 limit 3", "a;--/*"},
      {"select a from t where b = 'x' group by a having max(b) > 'c' order by 'd'",
       "select a from t where b = ? group by a having max(b) > ? order by ?", "x|c|d"},
      // A FILTER clause after the WHERE is no part of a column name.
      {"select a from t where (b = 'x') group by a having count(*) filter (where c in('y')) > 0",
       "select a from t where (b = ?) group by a having count(*) filter (where c in(?)) > 0",
       "x|y"},
      {"select max(vdato)as it from c..valuta_dag", "select max(vdato)as it from c..valuta_dag",
       ""},
      {"select a from t where b = 'æøå'", "select a from t where b = ?", "æøå"},
  };
  for (const Case& c : cases) {
    const auto query = ParseLiteralQuery(c.query);
    ASSERT_TRUE(query) << c.query;
    EXPECT_EQ(query->skeleton, c.skeleton) << c.query;
    EXPECT_EQ(Texts(*query), c.texts) << c.query;
  }
}

TEST(LiteralQueryTest, LeavesToSqliteWhatItMightReadOtherwise) {
  const char* const cases[] = {
      // The select list names the columns: a literal there is a column's name or its alias.
      "select 'x' from t where a = 'b'",
      "select a as 'n' from t where a = 'b'",
      "select count(*) filter (where a = 'x') from t",
      "select a from t join u on u.k = 'x' where a = 1",  // before the WHERE
      // Subqueries and compounds, with or without the word select.
      "select a from t where b in (select c from u where d = 'x')",
      "select a from t where b = 'x' union select 'y'",
      "select a from t where b in (values ('x'))",
      "select a from t where b = 'x' except select a from u",
      // Comments may hold quotes or end inside a literal.
      "select a from t where b = 'x' -- it's",
      "select a from t where /* ' */ b = 'x'",
      // Its own parameters would be numbered among the literals.
      "select a from t where b = ? and c = 'x'",
      "select a from t where b = :b and c = 'x'",
      "select a from t where b = @b and c = 'x'",
      "select a from t where b = $b and c = 'x'",
      "select a from t where b = #b and c = 'x'",
      // A blob, and a literal that would join a number into a numbered parameter.
      "select a from t where b = x'00'",
      "select a from t where b = X'00'",
      "select a from t where b = 'x'1",
      // A doubled quote, a literal or a name that never ends.
      "select a from t where b = 'O''Brien'",
      "select a from t where b = 'x",
      "select a from t where \"b = 'x'",
      "select a from t where [b = 'x'",
      // Several statements.
      "select a from t where b = 'x'; select 1",
      "select a from t where b = 'x'; delete from t",
      // ESCAPE only as a literal lets SQLite read a LIKE from an index.
      "select a from t where b like 'x!%' escape '!'",
      // Not a select.
      "update t set a = 1 where b = 'x'",
      "with s as (select 1) select a from t where b = 'x'",
      "selectx from t where b = 'x'",
      "explain select a from t where b = 'x'",
      "select a from t where b = 'x')",
  };
  for (const char* query : cases) EXPECT_FALSE(ParseLiteralQuery(query)) << query;
  // SQLite reads no further than a NUL byte.
  using namespace std::string_literals;
  for (const std::string& query :
       {"select a from t where b = 'x\0y'"s, "select a from t where b = 'x'\0;drop"s,
        "select a from t where [b\0] = 'x'"s}) {
    EXPECT_FALSE(ParseLiteralQuery(query)) << query.size();
  }
}

}  // namespace
}  // namespace zelkor
