/*
 * Builds the marked SQL by interleaving the statement's pieces, numbered 0 to ArgumentCount(),
 * with a ? after each piece but the last, naming tables as the server's dialect does.
 */
#include "db/odbc_statements.h"

#include <algorithm>

#include "db/command_database.h"

namespace zelkor {

std::string OdbcMarkedSql(const SqlStatement& statement, ServerKind server) {
  const TableNaming naming = DialectOf(server).naming;
  std::string sql;
  for (size_t i = 0; i < statement.ArgumentCount(); ++i) {
    statement.AppendPiece(sql, i, naming);
    sql += '?';
  }
  // The piece after the last argument; a statement without arguments is just this piece.
  statement.AppendPiece(sql, statement.ArgumentCount(), naming);
  return sql;
}

}  // namespace zelkor
