/*
 * Chooses how each SqlArgument of a statement goes to an ODBC parameter marker, and binds them.
 * OdbcParameterTypeOf maps an argument to a C type, SQL type, column size and decimal digits.
 * OdbcBindingKey records, per argument, whether it binds as a date, so statements whose bindings
 * differ can be kept apart. OdbcParameters::Bind fills one Value per argument and hands the driver
 * pointers into those values or into the statement's own strings. Those buffers must stay alive
 * and unchanged until the execute that uses them, and the next Bind replaces values_.
 */
#include "db/odbc_parameters.h"

#include <algorithm>

namespace zelkor {
namespace {

// True only for a date argument that has a date value whose time of day is 0 seconds; any other
// date binds as its text. OdbcParameterTypeOf, OdbcBindingKey and Bind share this one test, so the
// key always agrees with the binding made.
bool BindsAsDate(const SqlArgument& argument) {
  return argument.kind() == SqlArgument::Kind::kDate && argument.date() &&
         argument.date()->SecondsOfDay() == 0;
}

// Precision and scale of an amount's written digits ("-12.345": 5 and 3).
std::pair<SQLULEN, SQLSMALLINT> DecimalSize(const std::string& digits) {
  // Only digit characters are counted for precision, so a sign and the point add nothing.
  const size_t point = digits.find('.');
  // Scale is the count of characters after the point, and 0 when there is no point, as for "100".
  const size_t scale = point == std::string::npos ? 0 : digits.size() - point - 1;
  const size_t precision =
      std::count_if(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Precision is kept at least 1 so that a text without digits still declares a nonzero decimal
  // size.
  return {std::max<SQLULEN>(precision, 1), static_cast<SQLSMALLINT>(scale)};
}

// Length is counted in the same units as the binding: bytes for narrow (SQL_C_CHAR as
// SQL_VARCHAR), 16-bit units otherwise (SQL_C_WCHAR as SQL_WVARCHAR).
OdbcParameterType TextType(size_t length, bool narrow) {
  // A column size of 0 reads as "unknown" to some drivers: an empty text is one character wide.
  const SQLULEN size = std::max<SQLULEN>(length, 1);
  return narrow ? OdbcParameterType{SQL_C_CHAR, SQL_VARCHAR, size, 0}
                : OdbcParameterType{SQL_C_WCHAR, SQL_WVARCHAR, size, 0};
}

}  // namespace

OdbcParameterType OdbcParameterTypeOf(const SqlArgument& argument, bool narrow) {
  switch (argument.kind()) {
    case SqlArgument::Kind::kInteger:
      // 19 is the digit count of the largest signed 64-bit integer, 9223372036854775807.
      return {SQL_C_SBIGINT, SQL_BIGINT, 19, 0};
    case SqlArgument::Kind::kAmount: {
      const auto [precision, scale] = DecimalSize(argument.text());
      return {SQL_C_CHAR, SQL_DECIMAL, precision, scale};
    }
    case SqlArgument::Kind::kDate:
      // A date that fails BindsAsDate breaks out of the switch and binds as its text below.
      if (BindsAsDate(argument)) return {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0};
      break;
    case SqlArgument::Kind::kNull:
      // Bind sets the length to SQL_NULL_DATA for a null, so no buffer is read; the text type only
      // gives the marker a type.
      return TextType(0, narrow);
    case SqlArgument::Kind::kText:
      break;
  }
  // Wide texts are measured after conversion, since a character outside the basic plane takes two
  // 16-bit units and its UTF-8 byte count differs from both.
  return TextType(narrow ? argument.text().size() : ToOdbcText(argument.text()).size(), narrow);
}

std::string OdbcBindingKey(const SqlStatement& statement) {
  // One character per argument, 'D' for a date binding and '-' for anything else; an amount
  // followed by a date with a value gives "-D".
  std::string key(statement.ArgumentCount(), '-');
  for (size_t i = 0; i < statement.ArgumentCount(); ++i)
    if (BindsAsDate(statement.Argument(i))) key[i] = 'D';
  return key;
}

bool OdbcParameters::Bind(SQLHSTMT handle, const SqlStatement& statement, bool narrow) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  // Reserved once: the driver keeps pointers into the values until the execute.
  values_.clear();
  // Sized before the loop and never grown in it, so the addresses of each Value's fields and wide
  // data stay fixed while the driver holds them.
  values_.resize(statement.ArgumentCount());
  for (size_t i = 0; i < statement.ArgumentCount(); ++i) {
    const SqlArgument& argument = statement.Argument(i);
    Value& value = values_[i];
    SQLPOINTER buffer = nullptr;
    // A null leaves buffer null and capacity 0.
    SQLLEN capacity = 0;
    bool wide = false;
    if (BindsAsDate(argument)) {
      const CivilDate day = argument.date()->Civil();
      value.date = {static_cast<SQLSMALLINT>(day.year), static_cast<SQLUSMALLINT>(day.month),
                    static_cast<SQLUSMALLINT>(day.day)};
      buffer = &value.date;
      // length serves both as the byte count and as the indicator the driver reads through
      // &value.length.
      capacity = value.length = sizeof value.date;
    } else if (argument.kind() == SqlArgument::Kind::kInteger) {
      value.integer = argument.integer();
      buffer = &value.integer;
      capacity = value.length = sizeof value.integer;
    } else if (argument.kind() == SqlArgument::Kind::kNull) {
      value.length = SQL_NULL_DATA;
    } else if (narrow || argument.kind() == SqlArgument::Kind::kAmount) {
      // Amounts are ASCII digits either way; narrow texts are the UTF-8 the driver takes.
      const std::string& text = argument.text();
      // The driver reads the statement's own string in place; the const_cast only fits it to
      // SQLPOINTER.
      buffer = const_cast<char*>(text.data());
      capacity = value.length = static_cast<SQLLEN>(text.size());
    } else {
      wide = true;
      value.wide = ToOdbcText(argument.text());
      buffer = value.wide.data();
      // Byte capacity is 16-bit units times sizeof(SQLWCHAR).
      capacity = value.length = static_cast<SQLLEN>(value.wide.size() * sizeof(SQLWCHAR));
    }
    // A wide text's size is that of its converted characters, which are at hand.
    const OdbcParameterType type =
        wide ? TextType(value.wide.size(), false) : OdbcParameterTypeOf(argument, narrow);
    // ODBC numbers parameters from 1, hence i + 1.
    const SQLRETURN rc = odbc.BindParameter(
        handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, type.c_type, type.sql_type,
        type.column_size, type.decimal_digits, buffer, capacity, &value.length);
    // Stops at the first refused binding; earlier parameters stay bound and the driver's
    // diagnostics are on handle.
    if (!Succeeded(rc)) return false;
  }
  return true;
}

}  // namespace zelkor
