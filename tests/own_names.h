#pragma once

// The tests write their SQL texts once, in the host's names, for every database; a database's
// text calls run a text as it is, so each test's text is put in that database's own names first.

#include <string>
#include <string_view>

#include "core/host/sql_statement.h"

namespace zelkor::testing {

// sql with each of c..valuta_dag, c..valuta and m..Landkoder named as naming says. The tests'
// texts hold these names nowhere but as tables; any other text stays as it is.
inline std::string InOwnNames(std::string_view sql, TableNaming naming) {
  const auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::string out;
  size_t i = 0;
  while (i < sql.size()) {
    bool renamed = false;
    for (const SqlTable table : {kValutaDag, kValuta, kLandkoder}) {  // c..valuta_dag first
      const std::string host = TableName(table);
      const size_t end = i + host.size();
      if (sql.compare(i, host.size(), host) == 0 && (i == 0 || !is_name_char(sql[i - 1])) &&
          (end == sql.size() || !is_name_char(sql[end]))) {
        out += TableName(table, naming);
        i = end;
        renamed = true;
        break;
      }
    }
    if (!renamed) out += sql[i++];
  }
  return out;
}

}  // namespace zelkor::testing
