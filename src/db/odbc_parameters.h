#pragma once

#include <string>
#include <vector>

#include "core/host/sql_statement.h"
#include "db/odbc_library.h"

namespace zelkor {

// How an argument goes to the driver: its C type and buffer, the SQL type the server reads it
// as, and that type's size and decimal digits.
struct OdbcParameterType {
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  SQLULEN column_size;
  SQLSMALLINT decimal_digits;
  friend bool operator==(const OdbcParameterType&, const OdbcParameterType&) = default;
};

// The type an argument is bound as, so that the server stores what the literal stands for:
// a date with a date value (and no time of day) as a date, any other date as its text; an
// amount as its exact decimal digits with their own precision and scale, never a binary
// floating number; an integer as a 64-bit integer; a text (and null) as 16-bit characters, or
// as UTF-8 bytes when narrow (a driver of 8-bit calls, SQLite's).
OdbcParameterType OdbcParameterTypeOf(const SqlArgument& argument, bool narrow);

// One character a binding kind of each argument: statements whose arguments bind alike may
// share one prepared statement, others must not (a driver may fix the types at its prepare).
std::string OdbcBindingKey(const SqlStatement& statement);

// The arguments of one statement bound to a prepared statement handle, in buffers of their
// own that must outlive each execute of it: keep this object and the statement together.
class OdbcParameters {
 public:
  // Binds statement's arguments to the markers of handle, in order. The statement must outlive
  // the execute (narrow texts and amounts are read from it in place). False when the driver
  // refuses a binding; its diagnostics are on handle.
  bool Bind(SQLHSTMT handle, const SqlStatement& statement, bool narrow);

 private:
  struct Value {
    std::basic_string<SQLWCHAR> wide;  // a text as 16-bit characters
    SQL_DATE_STRUCT date{};
    SQLBIGINT integer = 0;
    SQLLEN length = 0;  // the value's length in bytes, or SQL_NULL_DATA
  };
  std::vector<Value> values_;
};

}  // namespace zelkor
