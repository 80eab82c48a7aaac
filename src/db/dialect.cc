#include "db/odbc_dialect.h"

#include "core/base/text.h"
#include "db/sql_lexing.h"
#include "db/sql_names.h"

namespace zelkor {

namespace {

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The column types the command's own tables have on every server: exact amounts, dates as
// dates, codes short enough that (vdato, kode) can be a unique key.
constexpr const char* kMariaDbValutaDag =
    "create table c.valuta_dag (vdato date not null, kurs decimal(19,4) not null,"
    " kode varchar(32) not null, faktor decimal(19,4) not null, unique key (vdato, kode),"
    " key valuta_dag_kode_vdato (kode, vdato)) engine=InnoDB default charset=utf8mb4"
    " collate=utf8mb4_bin";
constexpr const char* kMariaDbValuta =
    "create table c.valuta (id integer primary key, kode varchar(32), eurokurs decimal(19,4),"
    " eurokjopskurs decimal(19,4), eurokalkkurs decimal(19,4), omregningsenhet decimal(19,4),"
    " sist_oppdatert date, gyldig_fra_dato date, gyldig_til_dato date, LandKode varchar(32),"
    " Beskrivelse varchar(255)) engine=InnoDB default charset=utf8mb4 collate=utf8mb4_bin";
constexpr const char* kMariaDbLandkoder =
    "create table m.Landkoder (valutakode varchar(32), landkode varchar(32), valuta"
    " varchar(255), key Landkoder_valutakode (valutakode)) engine=InnoDB default"
    " charset=utf8mb4 collate=utf8mb4_bin";

constexpr const char* kPostgresValutaDag =
    "create table if not exists c.valuta_dag (vdato date not null, kurs numeric(19,4) not null,"
    " kode text not null, faktor numeric(19,4) not null, unique (vdato, kode))";
constexpr const char* kPostgresValuta =
    "create table if not exists c.valuta (id integer primary key, kode text,"
    " eurokurs numeric(19,4), eurokjopskurs numeric(19,4), eurokalkkurs numeric(19,4),"
    " omregningsenhet numeric(19,4), sist_oppdatert date, gyldig_fra_dato date,"
    " gyldig_til_dato date, landkode text, beskrivelse text)";

// MariaDB and MySQL know the type "double precision" in a table but cast only to "double";
// the command's queries cast the standard way. Quoted pieces and comments are left alone.
std::string MariaDbCasts(std::string_view sql) {
  static constexpr std::string_view kStandard = "double precision";
  std::string out;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    size_t next = i + 1;
    if (c == '\'' || c == '"' || c == '`') {
      next = std::min(QuotedEnd(sql, i), sql.size());
    } else if (c == '-' && sql.substr(i, 2) == "--") {
      next = std::min(sql.find('\n', i), sql.size());
    } else if (c == '/' && sql.substr(i, 2) == "/*") {
      const size_t end = sql.find("*/", i + 2);
      next = end == std::string_view::npos ? sql.size() : end + 2;
    } else if ((i == 0 || !IsSqlNameChar(sql[i - 1])) &&
               EqualsNoCase(sql.substr(i, kStandard.size()), kStandard) &&
               (i + kStandard.size() == sql.size() || !IsSqlNameChar(sql[i + kStandard.size()]))) {
      out += "double";
      i += kStandard.size();
      continue;
    }
    out.append(sql.substr(i, next - i));
    i = next;
  }
  return out;
}

}  // namespace

OdbcServer ServerOfDbmsName(std::string_view dbms_name) {
  const std::string name = AsciiLower(dbms_name);
  if (Contains(name, "mariadb") || Contains(name, "mysql")) return OdbcServer::kMariaDb;
  if (Contains(name, "postgres")) return OdbcServer::kPostgres;
  if (Contains(name, "sqlite")) return OdbcServer::kSqlite;
  if (Contains(name, "sql server") || Contains(name, "sybase") || Contains(name, "adaptive server"))
    return OdbcServer::kSqlServer;
  return OdbcServer::kOther;
}

std::string MapOdbcNames(std::string_view sql, OdbcServer server) {
  switch (server) {
    case OdbcServer::kMariaDb:
      return MariaDbCasts(MapHostNames(sql, SqlDialect::kPostgres));  // "db.table"
    case OdbcServer::kPostgres:
      return MapHostNames(sql, SqlDialect::kPostgres);
    case OdbcServer::kSqlite:
      return MapHostNames(sql, SqlDialect::kSqlite);
    default:
      return std::string(sql);
  }
}

std::string CatalogQuery(OdbcServer server) {
  switch (server) {
    case OdbcServer::kMariaDb:
      return "select s.schema_name, t.table_name from information_schema.schemata s"
             " left join information_schema.tables t on t.table_schema = s.schema_name"
             " and t.table_name in ('valuta_dag', 'valuta', 'Landkoder')"
             " where s.schema_name in ('c', 'm')";
    case OdbcServer::kPostgres:
      return "select n.nspname, c.relname from pg_catalog.pg_namespace n"
             " left join pg_catalog.pg_class c on c.relnamespace = n.oid"
             " and c.relkind in ('r', 'p', 'v', 'm', 'f')"
             " and c.relname in ('valuta_dag', 'valuta', 'landkoder')"
             " where n.nspname in ('c', 'm')";
    default:
      return "";
  }
}

std::vector<SchemaPart> SchemaParts(OdbcServer server) {
  switch (server) {
    case OdbcServer::kMariaDb:
      return {{"c", {"create database if not exists c character set utf8mb4"}},
              {"m", {"create database if not exists m character set utf8mb4"}},
              {"c.valuta_dag", {kMariaDbValutaDag}},
              {"c.valuta", {kMariaDbValuta}},
              {"m.landkoder", {kMariaDbLandkoder}}};
    case OdbcServer::kPostgres:
      return {{"c", {"create schema if not exists c"}},
              {"m", {"create schema if not exists m"}},
              {"c.valuta_dag",
               {kPostgresValutaDag,
                "create index if not exists valuta_dag_kode_vdato on c.valuta_dag (kode, vdato)"}},
              {"c.valuta", {kPostgresValuta}},
              {"m.landkoder",
               {"create table if not exists m.landkoder (valutakode text, landkode text,"
                " valuta text)",
                "create index if not exists landkoder_valutakode on m.landkoder (valutakode)"}}};
    case OdbcServer::kSqlite:
      return {{"c.valuta_dag",
               {"create table if not exists valuta_dag (vdato text not null"
                " check (date(vdato, '+0 days') is substr(vdato, 1, 10)), kurs numeric not null,"
                " kode text not null, faktor numeric not null, unique (vdato, kode))",
                "create index if not exists valuta_dag_kode_vdato on valuta_dag (kode, vdato)"}},
              {"c.valuta",
               {"create table if not exists valuta (id integer primary key, kode text,"
                " eurokurs numeric, eurokjopskurs numeric, eurokalkkurs numeric,"
                " omregningsenhet numeric, sist_oppdatert text, gyldig_fra_dato text,"
                " gyldig_til_dato text, LandKode text, Beskrivelse text)"}},
              {"m.landkoder",
               {"create table if not exists Landkoder (valutakode text, landkode text,"
                " valuta text)",
                "create index if not exists Landkoder_valutakode on Landkoder (valutakode)"}}};
    case OdbcServer::kSqlServer:
      return {{"c.valuta_dag",
               {"if object_id('c..valuta_dag') is null create table c..valuta_dag (vdato date"
                " not null, kurs decimal(19,4) not null, kode nvarchar(32) not null,"
                " faktor decimal(19,4) not null, unique (vdato, kode))"}},
              {"c.valuta",
               {"if object_id('c..valuta') is null create table c..valuta (id integer primary"
                " key, kode nvarchar(32), eurokurs decimal(19,4), eurokjopskurs decimal(19,4),"
                " eurokalkkurs decimal(19,4), omregningsenhet decimal(19,4), sist_oppdatert"
                " date, gyldig_fra_dato date, gyldig_til_dato date, LandKode nvarchar(32),"
                " Beskrivelse nvarchar(255))"}},
              {"m.landkoder",
               {"if object_id('m..Landkoder') is null create table m..Landkoder (valutakode"
                " nvarchar(32), landkode nvarchar(32), valuta nvarchar(255))"}}};
    case OdbcServer::kOther:
      break;
  }
  return {};
}

std::string SqliteBusyTimeout(long timeout_s) {
  return "pragma busy_timeout = " + std::to_string(timeout_s * 1000);
}

std::string TakeLockStatement(OdbcServer server, long timeout_s) {
  switch (server) {
    case OdbcServer::kMariaDb:
      return "select get_lock('zelkor', " + std::to_string(timeout_s) + ")";
    case OdbcServer::kPostgres:
      // The same key as the command's own PostgreSQL gateway: runs of both exclude each other.
      return "select case when pg_try_advisory_lock(134576029265778) then 1 else 0 end";
    case OdbcServer::kSqlServer:
      return "declare @r int; exec @r = sp_getapplock @Resource = 'zelkor', @LockMode ="
             " 'Exclusive', @LockOwner = 'Session', @LockTimeout = " +
             std::to_string(timeout_s * 1000) + "; select case when @r >= 0 then 1 else 0 end";
    default:
      return "";
  }
}

std::string ReleaseLockStatement(OdbcServer server) {
  switch (server) {
    case OdbcServer::kMariaDb:
      return "select release_lock('zelkor')";
    case OdbcServer::kPostgres:
      return "select pg_advisory_unlock(134576029265778)";
    case OdbcServer::kSqlServer:
      return "exec sp_releaseapplock @Resource = 'zelkor', @LockOwner = 'Session'";
    default:
      return "";
  }
}

std::string ReadOnlySessionStatement(OdbcServer server) {
  switch (server) {
    case OdbcServer::kMariaDb:
      return "set session transaction read only";
    case OdbcServer::kPostgres:
      return "set default_transaction_read_only to on";
    case OdbcServer::kSqlite:
      return "pragma query_only = 1";
    default:
      return "";
  }
}

std::string SavepointStatement(OdbcServer server) {
  return server == OdbcServer::kSqlServer ? "save transaction zelkor_execute"
                                          : "savepoint zelkor_execute";
}

std::string ReleaseSavepointStatement(OdbcServer server) {
  // SQL Server keeps a savepoint until the transaction ends.
  return server == OdbcServer::kSqlServer ? "" : "release savepoint zelkor_execute";
}

std::string RollbackToSavepointStatement(OdbcServer server) {
  return server == OdbcServer::kSqlServer ? "rollback transaction zelkor_execute"
                                          : "rollback to savepoint zelkor_execute";
}

}  // namespace zelkor
