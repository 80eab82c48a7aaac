#pragma once

#include <list>
#include <string>
#include <unordered_map>

#include "core/host/sql_statement.h"
#include "db/dialect.h"
#include "db/odbc_library.h"
#include "db/odbc_parameters.h"

namespace zelkor {

// The statement's SQL with its tables named as the server holds them and a `?` marker in each
// argument's place.
std::string OdbcMarkedSql(const SqlStatement& statement, ServerKind server);

// The prepared statements of one connection: each statement shape (and binding of its
// arguments) is prepared once with its tables named as the server holds them and `?` for each
// argument, and executed again with new bindings. The least recently used is freed when the
// cache is full. Clear before the connection goes.
class OdbcPreparedStatements {
 public:
  // A statement's handle, bound or not: when not, its diagnostics (the connection's when no
  // statement could be allocated) tell why.
  struct Ready {
    const OdbcHandle& handle;
    bool bound;
  };

  // narrow: the statements' texts and arguments go as UTF-8 through the 8-bit calls.
  // timeout_s: each statement's query timeout; 0 for none.
  OdbcPreparedStatements(const OdbcHandle& dbc, ServerKind server, bool narrow, long timeout_s)
      : dbc_(dbc), server_(server), narrow_(narrow), timeout_s_(timeout_s) {}
  OdbcPreparedStatements(const OdbcPreparedStatements&) = delete;
  OdbcPreparedStatements& operator=(const OdbcPreparedStatements&) = delete;

  // The prepared statement of the statement's shape with its arguments bound, valid until the
  // next call; the statement must outlive its execute. A shape the driver refuses to prepare
  // is not kept.
  Ready Bound(const SqlStatement& statement);
  // Frees every statement.
  void Clear();

 private:
  // A host asks a handful of shapes again and again; merged inserts add one a row count.
  static constexpr size_t kMaxPrepared = 32;

  struct Entry {
    std::string key;
    OdbcHandle handle;
    OdbcParameters parameters;
  };
  using Entries = std::list<Entry>;  // the most recently used first

  const OdbcHandle& dbc_;
  ServerKind server_;
  bool narrow_;
  long timeout_s_;
  Entries entries_;
  std::unordered_map<std::string, Entries::iterator> by_key_;
  OdbcHandle refused_;  // the last statement the driver would not prepare, for its diagnostics
};

}  // namespace zelkor
