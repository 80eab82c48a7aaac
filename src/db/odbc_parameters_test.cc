/*
 * Checks that OdbcParameterTypeOf picks the expected C type, SQL type, size and digits for each
 * kind of argument, narrow and wide, and that OdbcBindingKey keeps a date bound as a date apart
 * from one bound as its text. The table test traces each case's description so a failure names its
 * case.
 */
#include "db/odbc_parameters.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

TEST(OdbcParametersTest, EachArgumentBindsAsItsType) {
  // A date at midnight, so QuotedDate and QualifiedDate built on it bind as dates.
  const std::optional<Date> day = Date::FromCivil(2026, 12, 13);
  struct Case {
    const char* what;
    SqlArgument argument;
    bool narrow;
    OdbcParameterType type;
  };
  // Text sizes come from the argument's text: "soon" gives 4, "2026-12-13 12:00" gives 16 because
  // its time of day makes it text, and an empty text or a null gives 1 from TextType's minimum.
  const Case cases[] = {
      {"amount: its own digits and decimals",
       SqlArgument::Amount(Currency::FromScaled(-123450)),
       false,
       {SQL_C_CHAR, SQL_DECIMAL, 5, 3}},
      {"whole amount",
       SqlArgument::Amount(Currency::FromScaled(1000000)),
       true,
       {SQL_C_CHAR, SQL_DECIMAL, 3, 0}},
      {"largest amount",
       SqlArgument::Amount(Currency::FromScaled(INT64_MAX)),
       false,
       {SQL_C_CHAR, SQL_DECIMAL, 19, 4}},
      {"integer", SqlArgument::Integer(-7), false, {SQL_C_SBIGINT, SQL_BIGINT, 19, 0}},
      {"date with its value",
       SqlArgument::QuotedDate("13.12.2026", day),
       false,
       {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0}},
      {"qualified date",
       SqlArgument::QualifiedDate("2026-12-13", day, "'"),
       true,
       {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0}},
      {"date without a value: its text",
       SqlArgument::QuotedDate("soon", std::nullopt),
       false,
       {SQL_C_WCHAR, SQL_WVARCHAR, 4, 0}},
      {"date with a time of day: its text",
       SqlArgument::QuotedDate("2026-12-13 12:00", day->WithTime(12, 0, 0)),
       true,
       {SQL_C_CHAR, SQL_VARCHAR, 16, 0}},
      // U+1D11E is two 16-bit units and four UTF-8 bytes.
      {"wide text in 16-bit units",
       SqlArgument::Text("\xC3\x86\xF0\x9D\x84\x9E"),
       false,
       {SQL_C_WCHAR, SQL_WVARCHAR, 3, 0}},
      {"narrow text in bytes",
       SqlArgument::Text("\xC3\x86\xF0\x9D\x84\x9E"),
       true,
       {SQL_C_CHAR, SQL_VARCHAR, 6, 0}},
      {"empty text", SqlArgument::Text(""), false, {SQL_C_WCHAR, SQL_WVARCHAR, 1, 0}},
      {"null", SqlArgument::Null(), true, {SQL_C_CHAR, SQL_VARCHAR, 1, 0}},
  };
  // Each field is compared apart, so a failure names the field that differs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OdbcParameterType type = OdbcParameterTypeOf(c.argument, c.narrow);
    EXPECT_EQ(type.c_type, c.type.c_type);
    EXPECT_EQ(type.sql_type, c.type.sql_type);
    EXPECT_EQ(type.column_size, c.type.column_size);
    EXPECT_EQ(type.decimal_digits, c.type.decimal_digits);
  }
}

// A date bound as a date and one bound as its text are prepared apart; a prepared statement
// serves any dates and amounts of the same binding.
TEST(OdbcParametersTest, BindingKeySeparatesDatesFromTheirTexts) {
  // Each statement holds an amount argument then a date argument, so its key has two characters.
  const auto query = [](SqlArgument day, int64_t rate) {
    SqlStatement statement("update t set kurs = ");
    statement << SqlArgument::Amount(Currency::FromScaled(rate))
              << " where vdato = " << std::move(day);
    return statement;
  };
  // Both dates carry values and both amounts bind alike, so both keys are "-D" whatever the dates,
  // amounts or texts.
  const SqlStatement bound = query(SqlArgument::QuotedDate("x", Date::FromCivil(2026, 1, 2)), 1);
  const SqlStatement other = query(SqlArgument::QuotedDate("y", Date::FromCivil(2025, 3, 4)), 15);
  // A date without a value binds as text, so this key is "--".
  const SqlStatement text = query(SqlArgument::QuotedDate("x", std::nullopt), 1);
  EXPECT_EQ(OdbcBindingKey(bound), OdbcBindingKey(other));
  EXPECT_NE(OdbcBindingKey(bound), OdbcBindingKey(text));
}

}  // namespace
}  // namespace zelkor
