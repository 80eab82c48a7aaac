#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/host_value.h"
#include "core/host/sql_statement.h"

namespace zelkor {

// The host's database gateway (us.db). Every call may throw Failure where the host raises an
// error; execute and RunSql report a refused statement by returning false instead.
class DatabaseGateway {
 public:
  virtual ~DatabaseGateway() = default;

  // The field's value in the first result row; def when there is no row or the value is null.
  virtual HostValue getsql(std::string_view query, std::string_view field,
                           const HostValue& def) = 0;
  // Runs one text, which may hold several statements joined by ';', all or nothing.
  virtual bool execute(std::string_view statements) = 0;
  // The text of the last failure.
  virtual std::string m_error() = 0;
  // Opens the query's result under a name; false when it cannot be opened.
  virtual bool RunSql(std::string_view query, std::string_view name) = 0;
  virtual int32_t Count(std::string_view name) = 0;
  // The field of the current (first) row of the named record set; def when there is none.
  virtual HostValue getfield(std::string_view field, std::string_view name,
                             const HostValue& def) = 0;
  // All rows of the named record set, fields split by column_separator, rows by row_separator.
  virtual std::string getString(std::string_view name, char column_separator,
                                char row_separator) = 0;
  virtual void CloseRS(std::string_view name) = 0;
  // The text that stands before and after a date literal.
  virtual std::string dateQualifier() = 0;

  // The same calls for statements built as values. By default each goes to its text call with
  // the statement's text, which is what a host receives; a database that binds the arguments
  // overrides them and must answer and store as the text would.
  virtual HostValue getsql(const SqlStatement& query, std::string_view field,
                           const HostValue& def) {
    return getsql(query.Text(), field, def);
  }
  virtual bool execute(const SqlBatch& statements) { return execute(statements.Text()); }
  virtual bool RunSql(const SqlStatement& query, std::string_view name) {
    return RunSql(query.Text(), name);
  }

  // Opens under name the newest vdato of each kode in c..valuta_dag, fields kode and it, as
  // NewestDaysQuery does; its text is what a host receives. A database may find the same rows
  // another way (a row of a null kode may be left out), and false means as for RunSql.
  static SqlStatement NewestDaysQuery() {
    SqlStatement query("select kode, max(vdato) as it from ");
    query << kValutaDag << " group by kode";
    return query;
  }
  virtual bool RunNewestDays(std::string_view name) { return RunSql(NewestDaysQuery(), name); }
};

// The host's user context (us): its database, its layouts and its date order.
class UserContext {
 public:
  virtual ~UserContext() = default;
  virtual DatabaseGateway& db() = 0;
  // us.stdlib.getlayout(name)
  virtual HostValue GetLayout(std::string_view name) = 0;
  // us.Textdateformat
  virtual HostValue Textdateformat() = 0;
};

}  // namespace zelkor
