/*
 * Caches the prepared ODBC statements of one connection, keyed by a statement's shape plus its
 * binding key, in a list kept most recently used first with a map from key to list node. Bound
 * prepares on a miss, evicts the least recently used entry when kMaxPrepared is reached, and
 * rebinds the entry's arguments on every call.
 */
#include "db/odbc_prepared.h"

namespace zelkor {

std::string OdbcMarkedSql(const SqlStatement& statement, ServerKind server) {
  std::string sql;
  statement.AppendMarked(sql, DialectOf(server).naming,
                         [](std::string& out, size_t) { out += '?'; });
  return sql;
}

OdbcPreparedStatements::Ready OdbcPreparedStatements::Bound(const SqlStatement& statement) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  std::string key = statement.ShapeKey();
  // A null byte separates the shape from the binding key in the map key.
  key.push_back('\0');
  key += OdbcBindingKey(statement);
  auto found = by_key_.find(key);
  if (found == by_key_.end()) {
    OdbcHandle handle = NewStatement(dbc_, timeout_s_);
    // No statement could be allocated, so the connection handle carries the diagnostics.
    if (!handle) return {dbc_, false};
    if (!Succeeded(CallWithText(handle.get(), OdbcMarkedSql(statement, server_), narrow_,
                                odbc.PrepareNarrow, odbc.Prepare))) {
      // Kept only so the returned reference and its diagnostics stay valid; it never enters the
      // cache.
      refused_ = std::move(handle);
      return {refused_, false};
    }
    // Evicting the back before inserting keeps the cache at kMaxPrepared entries at most.
    if (entries_.size() >= kMaxPrepared) {
      by_key_.erase(entries_.back().key);
      entries_.pop_back();
    }
    entries_.push_front(Entry{key, std::move(handle), {}});
    found = by_key_.emplace(std::move(key), entries_.begin()).first;
  } else if (found->second != entries_.begin()) {
    // splice moves the node without invalidating it, so the iterator stored in by_key_ stays
    // valid.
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
