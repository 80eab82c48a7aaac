/*
 * Tests SqlQuoted, SqlArgument literals, SqlStatement's text, pieces and shapes, table renaming
 * and MergedInserts. Most cases compare an expected SQL text with Text or AppendLiteral. The piece
 * checks rebuild the text the way a binding database reads it: the fixed pieces, with each
 * argument's place marked.
 */
#include "core/host/sql_statement.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

// Only the body is returned, with no surrounding quotes and each ' doubled, so quote-laden input
// stays inside one literal. The 4-byte "a\0'b" loses its NUL and gives a''b.
TEST(SqlQuoted, DoublesQuotesAndDropsNul) {
  EXPECT_EQ(SqlQuoted("O'Brien"), "O''Brien");
  EXPECT_EQ(SqlQuoted("''"), "''''");
  EXPECT_EQ(SqlQuoted("x'; DROP TABLE t; --"), "x''; DROP TABLE t; --");
  EXPECT_EQ(SqlQuoted(std::string_view("a\0'b", 4)), "a''b");
  EXPECT_EQ(SqlQuoted(""), "");
}

// Each case checks both the written literal and text(), which must agree on what is stored. The
// null literal is null while text() is empty, and a Text built from a view holding a NUL stands
// for the text without it.
TEST(SqlArgument, LiteralsAndTheTextsTheyStandFor) {
  const Date day = *Date::FromCivil(2026, 12, 11);
  struct Case {
    SqlArgument argument;
    const char* literal;
    std::string text;  // what the literal stands for
  };
  const Case cases[] = {
      {SqlArgument::Text("USD"), "'USD'", "USD"},
      {SqlArgument::Text("it's"), "'it''s'", "it's"},
      {SqlArgument::Text(std::string_view("a\0'b", 4)), "'a''b'", "a'b"},
      {SqlArgument::Text(""), "''", ""},
      {SqlArgument::Amount(Currency::FromScaled(89876)), "8.9876", "8.9876"},
      {SqlArgument::Amount(Currency::FromScaled(-15000)), "-1.5", "-1.5"},
      {SqlArgument::Amount(*Currency::FromWhole(100)), "100", "100"},
      {SqlArgument::Integer(-7), "-7", "-7"},
      {SqlArgument::Null(), "null", ""},
      {SqlArgument::QuotedDate("11.12.2026", day), "'11.12.2026'", "11.12.2026"},
      {SqlArgument::QuotedDate("d'x", std::nullopt), "'d''x'", "d'x"},
      // Between the database's qualifiers the text stands as it is.
      {SqlArgument::QualifiedDate("2026/12/11", day, "#"), "#2026/12/11#", "2026/12/11"},
      {SqlArgument::QualifiedDate("", std::nullopt, "'"), "''", ""},
  };
  for (const Case& c : cases) {
    std::string literal;
    c.argument.AppendLiteral(literal);
    EXPECT_EQ(literal, c.literal);
    EXPECT_EQ(c.argument.text(), c.text) << c.literal;
  }
  // FromScaled(5) is below one unit, so its text has a decimal mark, while a whole -3 has none.
  EXPECT_TRUE(SqlArgument::Amount(Currency::FromScaled(5)).HasFraction());
  EXPECT_FALSE(SqlArgument::Amount(*Currency::FromWhole(-3)).HasFraction());
  // date() returns the value it was given, whatever the text ("x" here) says.
  EXPECT_EQ(SqlArgument::QuotedDate("x", day).date(), day);
}

TEST(SqlStatement, TextIsThePiecesWithTheLiteralsInPlace) {
  // Four arguments of four kinds sit between fixed pieces. The qualified date with ' as its
  // qualifier gives the same literal a quoted date would.
  SqlStatement update("update ");
  update << kValuta << " set eurokurs=" << SqlArgument::Amount(Currency::FromScaled(8954700))
         << ", gyldig_fra_dato = " << SqlArgument::QualifiedDate("2026-12-11", std::nullopt, "'")
         << ",beskrivelse=" << SqlArgument::Text("l'euro")
         << " where id=" << SqlArgument::Integer(12);
  EXPECT_EQ(update.Text(),
            "update c..valuta set eurokurs=895.47, gyldig_fra_dato = '2026-12-11',"
            "beskrivelse='l''euro' where id=12");
  ASSERT_EQ(update.ArgumentCount(), 4u);
  // Piece(0) carries the table in host form, since Piece does no renaming.
  EXPECT_EQ(update.Piece(0), "update c..valuta set eurokurs=");
  EXPECT_EQ(update.Piece(3), " where id=");
  // The last argument ends the statement, so the trailing piece is empty. InsertHead is empty
  // because update was not made by InsertRow.
  EXPECT_EQ(update.Piece(4), "");
  EXPECT_EQ(update.InsertHead(), "");

  const SqlStatement insert =
      SqlStatement::InsertRow(kValutaDag, "vdato, kurs, kode, faktor",
                              {SqlArgument::QuotedDate("2020-09-17", std::nullopt),
                               SqlArgument::Amount(Currency::FromScaled(89876)),
                               SqlArgument::Text("USD"), SqlArgument::Integer(1)});
  EXPECT_EQ(insert.Text(),
            "insert into c..valuta_dag (vdato, kurs, kode, faktor) values "
            "('2020-09-17',8.9876,'USD',1)");
  // InsertHead stops before the "(" that Piece(0) includes; MergedInserts depends on that split.
  EXPECT_EQ(insert.InsertHead(), "insert into c..valuta_dag (vdato, kurs, kode, faktor) values ");
  EXPECT_EQ(insert.Piece(0), "insert into c..valuta_dag (vdato, kurs, kode, faktor) values (");

  SqlBatch batch;
  // An empty batch gives an empty text, and two statements are joined by one ';' with none after.
  EXPECT_EQ(batch.Text(), "");
  batch.Add(insert);
  batch.Add(SqlStatement("select 1"));
  EXPECT_EQ(batch.Text(), insert.Text() + ";select 1");
  EXPECT_EQ(SqlBatch(insert).Text(), insert.Text());
}

// Each database names the host's tables its own way; the host's text is as it always was, and
// nothing but a table is renamed: not a table's name in fixed SQL, nor one in an argument.
TEST(SqlStatement, TablesAreNamedAsEachDatabaseNamesThem) {
  // The argument text "c..valuta_dag" and the fixed literal 'm..Landkoder' look like host table
  // names, but neither is a table slot. So only the three tables put in with << are renamed.
  SqlStatement query("select count(*) as it from ");
  query << kValutaDag << " d join " << kLandkoder
        << " l on l.valutakode = d.kode where d.kode = " << SqlArgument::Text("c..valuta_dag")
        << " and l.valuta <> 'm..Landkoder' and d.kurs > " << SqlArgument::Integer(0)
        << " and exists (select 1 from " << kValuta << ")";
  struct Case {
    TableNaming naming;
    const char* text;
  };
  const Case cases[] = {
      {TableNaming::kHost,
       "select count(*) as it from c..valuta_dag d join m..Landkoder l on l.valutakode = d.kode "
       "where d.kode = 'c..valuta_dag' and l.valuta <> 'm..Landkoder' and d.kurs > 0 and exists "
       "(select 1 from c..valuta)"},
      {TableNaming::kSchema,
       "select count(*) as it from c.valuta_dag d join m.Landkoder l on l.valutakode = d.kode "
       "where d.kode = 'c..valuta_dag' and l.valuta <> 'm..Landkoder' and d.kurs > 0 and exists "
       "(select 1 from c.valuta)"},
      {TableNaming::kTableOnly,
       "select count(*) as it from valuta_dag d join Landkoder l on l.valutakode = d.kode "
       "where d.kode = 'c..valuta_dag' and l.valuta <> 'm..Landkoder' and d.kurs > 0 and exists "
       "(select 1 from valuta)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(query.Text(c.naming), c.text);
    // The pieces one by one, as a database that binds the arguments reads them.
    std::string pieces;
    for (size_t i = 0; i <= query.ArgumentCount(); ++i) {
      query.AppendPiece(pieces, i, c.naming);
      pieces += '|';
    }
    std::string expected = c.text;
    // The literal 'c..valuta_dag' is 15 characters and the integer literal is the 0 in " 0 ".
    // Swapping each for '|' gives the pieces joined by '|', and the loop adds one more '|' after
    // the last piece.
    expected.replace(expected.find("'c..valuta_dag'"), 15, "|");
    expected.replace(expected.find(" 0 "), 3, " | ");
    EXPECT_EQ(pieces, expected + "|");
  }
  EXPECT_EQ(query.Text(), query.Text(TableNaming::kHost));
  EXPECT_EQ(query.Piece(0),
            "select count(*) as it from c..valuta_dag d join m..Landkoder l on "
            "l.valutakode = d.kode where d.kode = ");

  // A table of no host database is named as it is everywhere.
  const SqlStatement insert =
      SqlStatement::InsertRow({.table = "t"}, "a", {SqlArgument::Integer(1)});
  // With the database empty, no ".." was written, so all three namings give the same text.
  for (TableNaming naming : {TableNaming::kHost, TableNaming::kSchema, TableNaming::kTableOnly})
    EXPECT_EQ(insert.Text(naming), "insert into t (a) values (1)");
  EXPECT_EQ(TableName(kLandkoder), "m..Landkoder");
  EXPECT_EQ(TableName(kValutaDag, TableNaming::kSchema), "c.valuta_dag");
  EXPECT_EQ(TableName(kValuta, TableNaming::kTableOnly), "valuta");
}

// Merged, the rows keep their table a piece of the statement.
TEST(MergedInserts, KeepTheTables) {
  SqlBatch batch;
  for (const char* code : {"USD", "SEK"}) {
    batch.Add(SqlStatement::InsertRow(kValutaDag, "kode, faktor", SqlArgument::Text(code),
                                      SqlArgument::Integer(1)));
  }
  // Two inserts of one shape with max_rows 10 form one run, and the merged statement still renames
  // its table under kTableOnly.
  const std::vector<SqlStatement> merged = MergedInserts(batch.statements(), 10);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].Text(),
            "insert into c..valuta_dag (kode, faktor) values ('USD',1),('SEK',1)");
  EXPECT_EQ(merged[0].Text(TableNaming::kTableOnly),
            "insert into valuta_dag (kode, faktor) values ('USD',1),('SEK',1)");
}

TEST(SqlStatement, ShapesDifferByPiecesPlacesAndKindsButNotByValues) {
  // Builds head, argument, middle, argument, so the cases differ only where the test chooses.
  const auto make = [](std::string_view head, SqlArgument a, std::string_view middle,
                       SqlArgument b) {
    SqlStatement statement(head);
    statement << std::move(a) << middle << std::move(b);
    return statement;
  };
  const SqlStatement base = make("select 1 where a = ", SqlArgument::Text("x"),
                                 " and b = ", SqlArgument::Amount(Currency::FromScaled(1)));
  // Differs from base only in the argument values, which the shape ignores.
  const SqlStatement same = make("select 1 where a = ", SqlArgument::Text("other"),
                                 " and b = ", SqlArgument::Amount(*Currency::FromWhole(3)));
  // Each one differs from base in a single respect: the second argument's kind, the fixed text,
  // the place of the first argument, or no arguments at all with a quote in the fixed text where a
  // literal would stand.
  const SqlStatement others[] = {
      make("select 1 where a = ", SqlArgument::Text("x"), " and b = ", SqlArgument::Integer(1)),
      make("select 2 where a = ", SqlArgument::Text("x"),
           " and b = ", SqlArgument::Amount(Currency::FromScaled(1))),
      // The same fixed SQL with the argument one character further on.
      make("select 1 where a =", SqlArgument::Text("x"),
           "  and b = ", SqlArgument::Amount(Currency::FromScaled(1))),
      SqlStatement("select 1 where a = ' and b = "),
  };
  // A table's place and extent are part of the shape, not only the text it gives the host.
  SqlStatement valuta_dag_table("select 1 from ");
  valuta_dag_table << kValutaDag;
  SqlStatement valuta_table("select 1 from ");
  // kValuta followed by fixed "_dag" gives the same host text as kValutaDag, but its table slot
  // ends four characters earlier. The third statement has no table slot at all.
  valuta_table << kValuta << "_dag";
  const SqlStatement tables[] = {valuta_dag_table, valuta_table,
                                 SqlStatement("select 1 from c..valuta_dag")};
  for (const SqlStatement& a : tables) {
    for (const SqlStatement& b : tables) {
      EXPECT_EQ(a.Text(), b.Text());
      // Equal host text is not enough: each of the three matches only itself, by SameShape and by
      // ShapeKey alike.
      EXPECT_EQ(a.SameShape(b), &a == &b);
      EXPECT_EQ(a.ShapeKey() == b.ShapeKey(), &a == &b);
    }
  }
  EXPECT_TRUE(base.SameShape(same));
  EXPECT_EQ(base.ShapeKey(), same.ShapeKey());
  // Every statement in others differs from base by both measures, so ShapeKey tells apart what
  // SameShape tells apart.
  for (const SqlStatement& other : others) {
    EXPECT_FALSE(base.SameShape(other)) << other.Text();
    EXPECT_NE(base.ShapeKey(), other.ShapeKey()) << other.Text();
  }
}

}  // namespace
}  // namespace zelkor
