#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/user_context.h"
#include "core/platform.h"
#include "db/command_database.h"
#include "db/database_access.h"
#include "db/record_sets.h"

struct pg_conn;
struct pg_result;

namespace zelkor {

// How long the gateway waits for the server. A value the connection text sets itself wins.
struct PostgresSettings {
  long connect_timeout_s = 15;
  // The server ends a statement that runs longer; a server that does not even answer then (a
  // stopped backend, a host gone from the network) is given up the connect timeout later.
  // 0: no limit.
  long statement_timeout_s = 120;
  // Read-only, every transaction of the session is read-only, so the server refuses writes.
  DatabaseAccess access = DatabaseAccess::kReadWrite;
  // How long BeginRun waits for another run's overlap lock.
  long lock_timeout_s = 60;
};

// The host's database gateway over a PostgreSQL server. The host's names "c..table" and
// "m..table" are tables of the schemas c and m. Each execute text runs in one transaction: all
// or nothing. Record sets are read whole and held in memory by name.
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

  HostValue getsql(std::string_view query, std::string_view field, const HostValue& def) override;
  bool execute(std::string_view statements) override;
  std::string m_error() override { return error_; }
  bool RunSql(std::string_view query, std::string_view name) override;
  int32_t Count(std::string_view name) override;
  HostValue getfield(std::string_view field, std::string_view name, const HostValue& def) override;
  std::string getString(std::string_view name, char column_separator, char row_separator) override;
  void CloseRS(std::string_view name) override;
  std::string dateQualifier() override { return "'"; }
  RecordSet Select(std::string_view query) override;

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
  static std::string RedactedUrl(std::string_view conninfo);

 private:
  struct ConnectionCloser {
    void operator()(pg_conn* conn) const;
  };
  struct ResultClearer {
    void operator()(pg_result* result) const;
  };
  using Result = std::unique_ptr<pg_result, ResultClearer>;
  enum class Outcome { kDone, kRefused, kLost };

  // Runs sql; on kRefused and kLost, *error holds the reason. A connection lost before is
  // made again first.
  Outcome Run(const std::string& sql, Result* result, std::string* error);
  // Sends sql and waits for its last result until the deadline. Null when the connection
  // failed, or (*timed_out) when the server did not answer in time.
  Result Exec(const std::string& sql, bool* timed_out);
  void Connect();
  bool Reconnect(std::string* error);
  // How long a statement's answer is waited for: the statement timeout, then the connect
  // timeout for the server's own report of it. 0: no limit.
  long AnswerLimitSeconds() const;
  std::string NoAnswerError() const;
  bool StartSession(std::string* error);
  // what, the redacted connection text and libpq's reason, any password in it masked.
  std::string ConnectionError(std::string_view what) const;
  // Reads the whole result of query into *set; on failure error_ holds the reason.
  Outcome Fetch(std::string_view query, RecordSet* set);
  // Asks for the overlap lock until it is had or the lock timeout has passed.
  bool TakeOverlapLock();

  std::string conninfo_;
  PostgresSettings settings_;
  // What the connection is made with: the gateway's defaults, then the connection text's own.
  std::vector<std::pair<std::string, std::string>> connect_params_;
  std::string redacted_;
  std::string password_;
  const Regional& regional_;
  std::string date_style_;
  std::unique_ptr<pg_conn, ConnectionCloser> conn_;
  bool given_up_ = false;  // the server did not answer: the connection is made again
  std::string error_;
  bool run_ = false;
  bool locked_ = false;  // holds the overlap lock; a new session after a lost one asks again
  RecordSets record_sets_;
};

}  // namespace zelkor
