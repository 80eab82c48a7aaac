#include "db/odbc_prepared.h"

#include "db/odbc_statements.h"

namespace zelkor {

OdbcPreparedStatements::Ready OdbcPreparedStatements::Bound(const SqlStatement& statement) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  std::string key = statement.ShapeKey();
  key.push_back('\0');
  key += OdbcBindingKey(statement);
  auto found = by_key_.find(key);
  if (found == by_key_.end()) {
    OdbcHandle handle(SQL_HANDLE_STMT, dbc_.get());
    if (!handle) return {dbc_, false};
    if (timeout_s_ > 0) {
      odbc.SetStmtAttr(handle.get(), SQL_ATTR_QUERY_TIMEOUT, AttributeValue(timeout_s_), 0);
    }
    std::string sql = OdbcMarkedSql(statement, server_);
    SQLRETURN rc;
    if (narrow_) {
      rc = odbc.PrepareNarrow(handle.get(), reinterpret_cast<SQLCHAR*>(sql.data()),
                              static_cast<SQLINTEGER>(sql.size()));
    } else {
      std::basic_string<SQLWCHAR> text = ToOdbcText(sql);
      rc = odbc.Prepare(handle.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
    }
    if (!Succeeded(rc)) {
      refused_ = std::move(handle);
      return {refused_, false};
    }
    if (entries_.size() >= kMaxPrepared) {
      by_key_.erase(entries_.back().key);
      entries_.pop_back();
    }
    entries_.push_front(Entry{key, std::move(handle), {}});
    found = by_key_.emplace(std::move(key), entries_.begin()).first;
  } else if (found->second != entries_.begin()) {
    entries_.splice(entries_.begin(), entries_, found->second);
  }
  Entry& entry = *found->second;
  return {entry.handle, entry.parameters.Bind(entry.handle.get(), statement, narrow_)};
}

void OdbcPreparedStatements::Clear() {
  by_key_.clear();
  entries_.clear();
  refused_.Reset();
}

}  // namespace zelkor
