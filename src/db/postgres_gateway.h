#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/user_context.h"
#include "core/platform.h"
#include "db/record_sets.h"

struct pg_conn;
struct pg_result;

namespace zelkor {

// The host's database gateway over a PostgreSQL server. The host's names "c..table" and
// "m..table" are tables of the schemas c and m. Each execute text runs in one transaction: all
// or nothing. Record sets are read whole and held in memory by name.
class PostgresGateway final : public DatabaseGateway {
 public:
  // conninfo is a postgresql:// URL or a libpq "key=value" text; the password comes from it,
  // PGPASSWORD or ~/.pgpass. date_order is the host's order of date literals ("dmy", "mdy",
  // "ymd", any case; another text means dmy, as for the literals themselves). Throws Failure
  // for "ydm", which the server cannot read, and (code kDatabase) when the connection fails.
  PostgresGateway(std::string conninfo, const Regional& regional, std::string_view date_order);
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

  // Creates the schemas c and m and the tables c..valuta_dag, c..valuta and m..Landkoder when
  // they are missing. Throws Failure.
  void EnsureSchema();
  // Empties the three tables. Throws Failure.
  void TruncateAll();

  // The connection text with any password left out, for error texts and logs.
  static std::string RedactedUrl(std::string_view conninfo);
  // The same connection (host, user, password, ...) to another database, as a "key=value" text.
  // Throws Failure when conninfo cannot be read.
  static std::string WithDatabase(std::string_view conninfo, std::string_view dbname);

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
  bool Reconnect(std::string* error);
  bool StartSession(std::string* error);
  // what, the redacted connection text and libpq's reason, any password in it masked.
  std::string ConnectionError(std::string_view what) const;
  // Reads the whole result of query into *set; on failure error_ holds the reason.
  Outcome Fetch(std::string_view query, RecordSet* set);

  std::string conninfo_;
  std::string redacted_;
  std::string password_;
  const Regional& regional_;
  std::string date_style_;
  std::unique_ptr<pg_conn, ConnectionCloser> conn_;
  std::string error_;
  RecordSets record_sets_;
};

// A database of its own on a server, dropped again with the object, so that test runs side by
// side on one server each have their own tables.
class PostgresScratchDatabase {
 public:
  // admin_conninfo reaches any database of the server as a user who may create databases.
  // Throws Failure.
  explicit PostgresScratchDatabase(std::string admin_conninfo);
  ~PostgresScratchDatabase();
  PostgresScratchDatabase(const PostgresScratchDatabase&) = delete;
  PostgresScratchDatabase& operator=(const PostgresScratchDatabase&) = delete;

  const std::string& name() const { return name_; }
  // The connection text of the new database.
  const std::string& conninfo() const { return conninfo_; }

 private:
  std::string admin_conninfo_;
  std::string name_;
  std::string conninfo_;
};

}  // namespace zelkor
