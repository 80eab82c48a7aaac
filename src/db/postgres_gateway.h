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

// The host's database over a PostgreSQL server, a driver of CommandDatabase. The host's names
// "c..table" and "m..table" are tables of the schemas c and m. Statements are prepared once a
// shape in each session and their arguments bound; texts go to the server as they are. Each
// call to the server is one transaction, so each execute of a run commits on its own, without
// waiting for the disk: one transaction with a savepoint per execute would take a
// subtransaction for each, which past a few dozen slows every other session's snapshots. A
// server crash can lose only the last moments of work, which the next run completes; CommitRun
// waits until all of it is on disk. The overlap lock is a session advisory lock, which a new
// session after a lost connection takes again.
class PostgresGateway final : public CommandDatabase {
 public:
  // conninfo is a postgresql:// URL or a libpq "key=value" text; the password comes from it,
  // PGPASSWORD or ~/.pgpass. date_order is the host's order of date literals ("dmy", "mdy",
  // "ymd", any case; another text means dmy, as for the literals themselves). Throws Failure
  // for "ydm", which the server cannot read, and (code kDatabase) when the connection fails.
  PostgresGateway(std::string conninfo, const Regional& regional, std::string_view date_order,
                  DatabaseSettings settings = {});
  ~PostgresGateway() override;
  PostgresGateway(const PostgresGateway&) = delete;
  PostgresGateway& operator=(const PostgresGateway&) = delete;

  const Dialect& dialect() const override { return DialectOf(ServerKind::kPostgres); }

  // The connection text with any password left out, for error texts and logs.
  static std::string RedactedUrl(std::string_view conninfo) {
    return RedactedConnectionText(conninfo);
  }

 private:
  DbStatus Fetch(std::string_view query, RecordSet* rows, size_t max_rows) override;
  DbStatus Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) override;
  DbStatus Run(std::string_view statements) override;
  // One round trip, one implicit transaction: a refused statement undoes the batch. A run of
  // inserts goes as one insert of its rows: the server took a pipeline of a hundred single
  // inserts in about twice the time of the one insert (bench/RESULTS.md).
  DbStatus Run(const SqlBatch& statements) override;
  DbStatus Begin() override { return {}; }
  DbStatus End(bool) override { return {}; }
  void RunChanged(bool in_run, bool locked) override;

  PostgresSession session_;
};

}  // namespace zelkor
