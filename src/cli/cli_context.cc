#include "cli/cli_context.h"

#include "cli/country_currencies.h"
#include "cli/host_values.h"
#include "core/base/failure.h"
#include "core/util/convert.h"
#include "db/command_gateway.h"
#include "db/sqlite_gateway.h"
#ifdef ZELKOR_WITH_POSTGRES
#include "db/postgres_gateway.h"
#endif

namespace zelkor::cli {

const char* const kBuiltInLayout =
    "name\tlabel\n"
    "err_updating_line\tFeil ved oppdatering av linje %1\n";

HostValue CliUserContext::GetLayout(std::string_view name) {
  if (name == "valuta") return HostValue(layout_);
  return HostValue(std::string());
}

bool IsServerDatabase(const std::string& url) {
  return url.rfind("postgresql:", 0) == 0 || url.rfind("postgres:", 0) == 0 ||
         url.find("host=") != std::string::npos || url.find("dbname=") != std::string::npos;
}

std::string DisplayUrl(const std::string& url) {
#ifdef ZELKOR_WITH_POSTGRES
  if (IsServerDatabase(url)) return PostgresGateway::RedactedUrl(url);
#endif
  return url;
}

std::string SqlitePath(const std::string& url) {
  std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
  if (path.rfind("//", 0) == 0) path = path.substr(2);  // sqlite://PATH
  if (path.empty()) throw Failure(codes::kInvalidArg, "no database file in " + url);
  return path;
}

std::unique_ptr<DatabaseGateway> OpenDatabase(const std::string& url, const Regional& regional,
                                              const std::string& date_order,
                                              ServerTimeouts timeouts, DatabaseAccess access) {
  if (IsServerDatabase(url)) {
#ifdef ZELKOR_WITH_POSTGRES
    return std::make_unique<PostgresGateway>(
        url, regional, date_order,
        PostgresSettings{.connect_timeout_s = timeouts.connect_s,
                         .statement_timeout_s = timeouts.statement_s,
                         .access = access,
                         .lock_timeout_s = timeouts.lock_s});
#else
    (void)timeouts;
    throw Failure(codes::kInvalidArg, "this build has no PostgreSQL support");
#endif
  }
  return std::make_unique<SqliteGateway>(SqlitePath(url), regional, access, timeouts.lock_s * 1000);
}

bool BeginRun(DatabaseGateway& db) {
  auto* gateway = dynamic_cast<CommandGateway*>(&db);
  return !gateway || gateway->BeginRun();
}

bool RunLost(DatabaseGateway& db) {
  auto* gateway = dynamic_cast<CommandGateway*>(&db);
  return gateway && gateway->RunLost();
}

void CommitRun(DatabaseGateway& db) {
  if (auto* gateway = dynamic_cast<CommandGateway*>(&db); gateway && !gateway->CommitRun())
    throw Failure(codes::kDatabase, "could not commit the rows of the run: " + db.m_error());
}

int PrepareDatabase(DatabaseGateway& db) {
  if (auto* sqlite = dynamic_cast<SqliteGateway*>(&db)) sqlite->EnsureSchema();
#ifdef ZELKOR_WITH_POSTGRES
  if (auto* postgres = dynamic_cast<PostgresGateway*>(&db)) postgres->EnsureSchema();
#endif
  const HostValue count = db.getsql("select count(*) as it from m..Landkoder", "it", 0);
  if (CountValue(count) > 0) return 0;

  const std::vector<CountryCurrency> countries = CountryCurrencies("nb");
  if (countries.empty()) return 0;
  std::string statements;
  for (const CountryCurrency& c : countries) {
    if (!statements.empty()) statements += ';';
    statements += "insert into m..Landkoder (valutakode, landkode, valuta) values ('" +
                  SqlQuoted(c.currency) + "','" + SqlQuoted(c.country) + "','" +
                  SqlQuoted(c.currency_name) + "')";
  }
  if (!db.execute(statements))
    throw Failure(codes::kDatabase, "could not fill m..Landkoder: " + db.m_error());
  return static_cast<int>(countries.size());
}

}  // namespace zelkor::cli
