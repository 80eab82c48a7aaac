#include "db/dialect.h"

#include "core/base/failure.h"
#include "core/base/text.h"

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

constexpr const char* kPostgresCatalog =
    "select n.nspname, c.relname from pg_catalog.pg_namespace n"
    " left join pg_catalog.pg_class c on c.relnamespace = n.oid"
    " and c.relkind in ('r', 'p', 'v', 'm', 'f')"
    " and c.relname in ('valuta_dag', 'valuta', 'landkoder')"
    " where n.nspname in ('c', 'm')";

// The overlap lock's key among the database's advisory locks is "zelkor" in ASCII, for the
// command's PostgreSQL connections of every kind.
constexpr const char* kPostgresTakeLock =
    "select case when pg_try_advisory_lock(134576029265778) then 1 else 0 end";

const Dialect kDialects[] = {
    {.server = ServerKind::kMariaDb,
     .naming = TableNaming::kSchema,
     .catalog = "select s.schema_name, t.table_name from information_schema.schemata s"
                " left join information_schema.tables t on t.table_schema = s.schema_name"
                " and t.table_name in ('valuta_dag', 'valuta', 'Landkoder')"
                " where s.schema_name in ('c', 'm')",
     .schema = {{"c", {"create database if not exists c character set utf8mb4"}},
                {"m", {"create database if not exists m character set utf8mb4"}},
                {"c.valuta_dag", {kMariaDbValutaDag}},
                {"c.valuta", {kMariaDbValuta}},
                {"m.landkoder", {kMariaDbLandkoder}}},
     .run_lock = RunLock::kNamed,
     .take_lock = "select get_lock('zelkor', ",
     .take_lock_tail = ")",
     .lock_wait_scale = 1,
     .release_lock = "select release_lock('zelkor')",
     .ddl_commits_itself = true,
     .statement_undoes_itself = true,
     .in_transaction = "select @@in_transaction",
     .read_only_session = "set session transaction read only",
     .max_markers = 65535,
     .real_type = "double"},  // MariaDB and MySQL cast only to "double"
    {.server = ServerKind::kPostgres,
     .naming = TableNaming::kSchema,
     .catalog = kPostgresCatalog,
     .schema =
         {{"c", {"create schema if not exists c"}},
          {"m", {"create schema if not exists m"}},
          {"c.valuta_dag",
           {"create table if not exists c.valuta_dag (vdato date not null,"
            " kurs numeric(19,4) not null, kode text not null,"
            " faktor numeric(19,4) not null, unique (vdato, kode))",
            // The newest day of each currency, asked at the start of every run.
            "create index if not exists valuta_dag_kode_vdato on c.valuta_dag (kode, vdato)"}},
          {"c.valuta",
           {"create table if not exists c.valuta (id integer primary key, kode text,"
            " eurokurs numeric(19,4), eurokjopskurs numeric(19,4),"
            " eurokalkkurs numeric(19,4), omregningsenhet numeric(19,4),"
            " sist_oppdatert date, gyldig_fra_dato date, gyldig_til_dato date,"
            " landkode text, beskrivelse text)"}},
          {"m.landkoder",
           {"create table if not exists m.landkoder (valutakode text, landkode text,"
            " valuta text)",
            "create index if not exists landkoder_valutakode on m.landkoder (valutakode)"}}},
     .run_lock = RunLock::kNamed,
     .take_lock = kPostgresTakeLock,
     .release_lock = "select pg_advisory_unlock(134576029265778)",
     // PostgreSQL keeps the lock of each savepoint that wrote until the transaction ends, and
     // its lock table holds some thousands: a run of the XML file's 32 000 executes would run
     // out of it.
     .commit_each_execute = true,
     .run_commits_lazily = "set synchronous_commit to off",
     .last_commit_waits = {"set synchronous_commit to default", "select txid_current()"},
     .read_only_session = "set default_transaction_read_only to on",
     .max_markers = 32767},  // psqlODBC counts parameters in 16 signed bits
    {.server = ServerKind::kSqlite,
     .naming = TableNaming::kTableOnly,
     .schema =
         {// SQLite keeps any text in a date column, and a vdato that is no year-month-day
          // date would sort among the dates and stand as the newest day; the check refuses it
          // whoever writes it. A time of day may follow the date; '+0 days' makes date()
          // normalise, so 2021-02-30 fails.
          {"c.valuta_dag",
           {"CREATE TABLE IF NOT EXISTS valuta_dag (vdato TEXT NOT NULL"
            " CHECK (date(vdato, '+0 days') IS substr(vdato, 1, 10)),"
            " kurs NUMERIC NOT NULL, kode TEXT NOT NULL, faktor NUMERIC NOT NULL,"
            " UNIQUE (vdato, kode))"},
           // The newest day of each currency, asked at the start of every run, reads this
           // index instead of sorting the whole table; newest first, each currency's first
           // entry is its maximum. Only a help: a host's own table may be shaped otherwise.
           {"CREATE INDEX IF NOT EXISTS valuta_dag_kode_vdato ON valuta_dag (kode, vdato DESC)"}},
          {"c.valuta",
           {"CREATE TABLE IF NOT EXISTS valuta (id INTEGER PRIMARY KEY, kode TEXT,"
            " eurokurs NUMERIC, eurokjopskurs NUMERIC, eurokalkkurs NUMERIC,"
            " omregningsenhet NUMERIC, sist_oppdatert TEXT, gyldig_fra_dato TEXT,"
            " gyldig_til_dato TEXT, LandKode TEXT, Beskrivelse TEXT)"}},
          {"m.landkoder",
           {"CREATE TABLE IF NOT EXISTS Landkoder (valutakode TEXT COLLATE NOCASE, landkode TEXT, "
            "valuta TEXT)",
            "CREATE INDEX IF NOT EXISTS Landkoder_valutakode ON Landkoder (valutakode)"}}},
     .run_lock = RunLock::kWriteTransaction,
     .begin_write = "begin immediate",
     .commit_write = "commit",
     .rollback_write = "rollback",
     .lock_wait = "pragma busy_timeout = ",
     // SQLite's driver tells a locked file only in its text.
     .busy_markers = {"locked", "busy"},
     .read_only_session = "pragma query_only = 1",
     .max_markers = 999,  // the driver may be built with SQLite's old limit
     // Without an index that leads with kode and then vdato, the seeks would each read the
     // whole table.
     .newest_days_indexed =
         "select count(*) as it from sqlite_schema where type = 'index' and tbl_name ="
         " 'valuta_dag' and name = 'valuta_dag_kode_vdato' and (select group_concat(name, ',')"
         " from (select name from pragma_index_info('valuta_dag_kode_vdato') order by seqno"
         " limit 2)) = 'kode,vdato'",
     // Each code found from the one before it in the index, and its newest day read from there.
     .newest_days_seek =
         "with recursive codes(kode) as (select min(kode) from valuta_dag union all select"
         " (select min(kode) from valuta_dag where kode > codes.kode) from codes where"
         " codes.kode is not null) select kode, (select max(vdato) from valuta_dag where"
         " valuta_dag.kode = codes.kode) as it from codes where kode is not null"},
    {.server = ServerKind::kSqlServer,
     .schema = {{"c.valuta_dag",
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
                  " nvarchar(32), landkode nvarchar(32), valuta nvarchar(255))"}}},
     .run_lock = RunLock::kNamed,
     .take_lock = "declare @r int; exec @r = sp_getapplock @Resource = 'zelkor', @LockMode ="
                  " 'Exclusive', @LockOwner = 'Session', @LockTimeout = ",
     .take_lock_tail = "; select case when @r >= 0 then 1 else 0 end",
     .lock_wait_scale = 1000,
     .release_lock = "exec sp_releaseapplock @Resource = 'zelkor', @LockOwner = 'Session'",
     .savepoint = "save transaction zelkor_execute",
     .release_savepoint = "",
     .rollback_to_savepoint = "rollback transaction zelkor_execute",
     .max_markers = 2099},
    // A server of an unknown kind is held to SQL Server's limit of 2100 parameters.
    {.server = ServerKind::kOther, .max_markers = 2099},
};

}  // namespace

ServerKind ServerOfDbmsName(std::string_view dbms_name) {
  const std::string name = AsciiLower(dbms_name);
  if (Contains(name, "mariadb") || Contains(name, "mysql")) return ServerKind::kMariaDb;
  if (Contains(name, "postgres")) return ServerKind::kPostgres;
  if (Contains(name, "sqlite")) return ServerKind::kSqlite;
  if (Contains(name, "sql server") || Contains(name, "sybase") || Contains(name, "adaptive server"))
    return ServerKind::kSqlServer;
  return ServerKind::kOther;
}

const Dialect& DialectOf(ServerKind server) {
  for (const Dialect& dialect : kDialects) {
    if (dialect.server == server) return dialect;
  }
  return kDialects[std::size(kDialects) - 1];
}

std::string TakeLockStatement(const Dialect& dialect, long timeout_s) {
  if (dialect.lock_wait_scale == 0) return dialect.take_lock;
  return dialect.take_lock + std::to_string(timeout_s * dialect.lock_wait_scale) +
         dialect.take_lock_tail;
}

std::vector<std::string> SessionStatements(ServerKind server, std::string_view date_order) {
  const std::string order = AsciiLower(date_order);
  switch (server) {
    case ServerKind::kMariaDb:
      // MariaDB must read '\' in a literal as itself, as the feeds' quoting assumes, and each
      // run must see what the previous run committed.
      if (order != "ymd") {
        throw Failure(codes::kInvalidArg,
                      "MariaDB and MySQL read dates year-month-day only: use --date-order ymd");
      }
      return {"set session sql_mode = concat(@@session.sql_mode, ',NO_BACKSLASH_ESCAPES')",
              "set session transaction isolation level read committed"};
    case ServerKind::kPostgres:
      // The server reads the literals of the host's order with DateStyle; it writes ISO dates,
      // which are read back as dates.
      if (order == "ydm") {
        throw Failure(codes::kInvalidArg,
                      "PostgreSQL cannot read dates in the order ydm: use dmy, mdy or ymd");
      }
      return {order == "mdy"   ? "set datestyle to 'ISO, MDY'"
              : order == "ymd" ? "set datestyle to 'ISO, YMD'"
                               : "set datestyle to 'ISO, DMY'"};
    default:
      return {};
  }
}

std::string LockWaitStatement(const Dialect& dialect, long timeout_s) {
  if (dialect.lock_wait.empty()) return "";
  return dialect.lock_wait + std::to_string(timeout_s * 1000);
}

}  // namespace zelkor
