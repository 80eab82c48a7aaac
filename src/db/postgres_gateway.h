#pragma once

#include <string>
#include <string_view>

#include "core/host/user_context.h"
#include "core/platform.h"
#include "db/command_database.h"
#include "db/database_access.h"
#include "db/postgres_session.h"
#include "db/record_sets.h"

namespace zelkor {

// The host's database gateway over a PostgreSQL server. The host's tables c..valuta_dag,
// c..valuta and m..Landkoder are tables of the schemas c and m (c.valuta_dag). Each execute
// runs in one transaction: all or nothing. Statements are prepared once a shape in each session
// and their arguments bound; texts go to the server as they are, in its own names. Record sets are
// read whole and held in memory by name.
class PostgresGateway final : public CommandDatabase {
 public:
  // conninfo is a postgresql:// URL or a libpq "key=value" text; the password comes from it,
  // PGPASSWORD or ~/.pgpass. date_order is the host's order of date literals ("dmy", "mdy",
  // "ymd", any case; another text means dmy, as for the literals themselves). Throws Failure
  // for "ydm", which the server cannot read, and (code kDatabase) when the connection fails.
  PostgresGateway(std::string conninfo, const Regional& regional, std::string_view date_order,
                  PostgresSettings settings = {});
  ~PostgresGateway() override;
  PostgresGateway(const PostgresGateway&) = delete;
  PostgresGateway& operator=(const PostgresGateway&) = delete;

  bool execute(std::string_view statements) override;
  bool execute(const SqlBatch& statements) override;
  const Dialect& dialect() const override { return DialectOf(ServerKind::kPostgres); }

  // A run lets each execute commit without waiting for the server's disk: one transaction
  // with a savepoint per execute would take a subtransaction for each, which past a few dozen
  // slows every other session's snapshots. A server crash can lose only the last moments of
  // work, which the next run completes; CommitRun waits until all of it is on disk. The overlap
  // lock is a session advisory lock on a fixed key, which needs no privilege and serializes
  // runs from every host that writes the database.
  bool BeginRun() override;
  bool CommitRun() override;
  // Each execute commits on its own: the server never drops what a run wrote before.
  bool RunLost() const override { return false; }

  // Creates those of the schemas c and m and the tables c..valuta_dag, c..valuta and
  // m..Landkoder that the catalog does not list, so that a user who may only read and write
  // the existing tables needs no other privilege. Throws Failure.
  void EnsureSchema() override;

  // The connection text with any password left out, for error texts and logs.
  static std::string RedactedUrl(std::string_view conninfo) {
    return RedactedConnectionText(conninfo);
  }

 private:
  DbOutcome Fetch(std::string_view query, RecordSet* rows, size_t max_rows) override;
  DbOutcome Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) override;
  // Asks for the overlap lock until it is had or the lock timeout has passed.
  bool TakeOverlapLock();

  long lock_timeout_s_;
  PostgresSession session_;
  bool run_ = false;
};

}  // namespace zelkor
