#pragma once

// PostgreSQL for the tests: a database of a test's own on the common server, and a server of a
// test's own started and stopped through scripts/pg-test-server.sh.

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#ifdef ZELKOR_WITH_POSTGRES
#include <libpq-fe.h>

#include "core/base/failure.h"
#include "db/postgres_driver.h"
#endif

namespace zelkor::testing {

#ifdef ZELKOR_WITH_POSTGRES

// The same connection (host, user, password, ...) to another database, as a "key=value" text.
// Throws Failure when conninfo cannot be read.
inline std::string WithDatabase(std::string_view conninfo, std::string_view dbname) {
  auto quoted = [](std::string_view value) {
    std::string out = "'";
    for (char c : value) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  };
  char* message = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(std::string(conninfo).c_str(), &message), &PQconninfoFree);
  PQfreemem(message);
  if (!options) {
    throw Failure(codes::kInvalidArg,
                  "invalid PostgreSQL connection text " + RedactedConnectionText(conninfo));
  }
  std::string out;
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (!option->val || std::string_view(option->keyword) == "dbname") continue;
    out.append(option->keyword).append("=").append(quoted(option->val)).append(" ");
  }
  return out + "dbname=" + quoted(dbname);
}

// One statement on its own connection, outside any transaction (CREATE/DROP DATABASE, roles).
inline void RunAdmin(const std::string& conninfo, const std::string& sql) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()), &PQfinish);
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    throw Failure(codes::kDatabase, "cannot connect to the PostgreSQL database " +
                                        RedactedConnectionText(conninfo) + ": " +
                                        (conn ? PQerrorMessage(conn.get()) : "out of memory"));
  }
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw Failure(codes::kDatabase, PQerrorMessage(conn.get()));
}

// A database of its own on a server, dropped again with the object, so that test runs side by
// side on one server each have their own tables.
class PostgresScratchDatabase {
 public:
  // admin_conninfo reaches any database of the server as a user who may create databases.
  // Throws Failure.
  explicit PostgresScratchDatabase(std::string admin_conninfo)
      : admin_conninfo_(std::move(admin_conninfo)) {
    static std::atomic<int> counter{0};
    name_ = "zelkor_scratch_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    conninfo_ = WithDatabase(admin_conninfo_, name_);
    // A name left over by a process that died with the same id.
    RunAdmin(admin_conninfo_, "drop database if exists " + name_ + " with (force)");
    RunAdmin(admin_conninfo_, "create database " + name_);
  }
  ~PostgresScratchDatabase() {
    try {
      RunAdmin(admin_conninfo_, "drop database if exists " + name_ + " with (force)");
    } catch (const Failure&) {
      // The server may be gone already; its folder goes with it.
    }
  }
  PostgresScratchDatabase(const PostgresScratchDatabase&) = delete;
  PostgresScratchDatabase& operator=(const PostgresScratchDatabase&) = delete;

  const std::string& name() const { return name_; }
  // The connection text of the new database.
  const std::string& conninfo() const { return conninfo_; }
  const std::string& admin_conninfo() const { return admin_conninfo_; }

 private:
  std::string admin_conninfo_;
  std::string name_;
  std::string conninfo_;
};

// Empties the host tables between cases. Throws Failure.
inline void TruncateAll(DatabaseGateway& db) {
  if (!db.execute("truncate c.valuta_dag, c.valuta, m.Landkoder"))
    throw Failure(codes::kDatabase, db.m_error());
}

#endif  // ZELKOR_WITH_POSTGRES

// A server of a test's own: for tests that stop the server mid-run, which would fail the tests
// sharing the common one.
class PrivateServer {
 public:
  PrivateServer() {
    char dir[] = "/tmp/zelkor-pg-XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    FILE* out = popen(Command("start").c_str(), "r");
    if (!out) return;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, out)) url_ += buffer;
    if (pclose(out) != 0) url_.clear();
    while (!url_.empty() && url_.back() == '\n') url_.pop_back();
  }
  ~PrivateServer() {
    if (!dir_.empty()) Run("stop");
  }
  const std::string& url() const { return url_; }
  bool Run(const char* what) { return std::system(Command(what).c_str()) == 0; }

 private:
  std::string Command(const char* what) const {
    return std::string(ZELKOR_SOURCE_DIR) + "/scripts/pg-test-server.sh " + what + " " + dir_;
  }
  std::string dir_;
  std::string url_;
};

}  // namespace zelkor::testing
