/*
 * Gives the command its user context and its database helpers. GetLayout answers only the name
 * "valuta". OpenDatabase puts the chosen access into the settings and passes the rest on.
 * PrepareDatabase first ensures the schema, then fills m..Landkoder from ICU's region list, but
 * only while that table is empty.
 */
#include "cli/cli_context.h"

#include "cli/country_currencies.h"
#include "cli/host_values.h"
#include "core/base/failure.h"
#include "db/open_database.h"

namespace zelkor::cli {

const char* const kBuiltInLayout =
    "name\tlabel\n"
    "err_updating_line\tFeil ved oppdatering av linje %1\n";

HostValue CliUserContext::GetLayout(std::string_view name) {
  // Every other layout name gets an empty text, not a failure.
  if (name == "valuta") return HostValue(layout_);
  return HostValue(std::string());
}

std::string DisplayUrl(const std::string& url) { return DisplayAddress(url); }

std::unique_ptr<CommandDatabase> OpenDatabase(const std::string& url, const Regional& regional,
                                              const std::string& date_order,
                                              DatabaseSettings settings, DatabaseAccess access) {
  settings.access = access;
  return zelkor::OpenDatabase(url, regional, date_order, settings);
}

int PrepareDatabase(CommandDatabase& db) {
  if (DbStatus created = db.EnsureSchema(); !created.ok())
    throw Failure(codes::kDatabase, created.error);
  const HostValue count =
      db.getsql(SqlStatement("select count(*) as it from ") << kLandkoder, "it", 0);
  // Any existing row leaves the table alone, so a second run writes nothing and returns 0.
  if (CountValue(count) > 0) return 0;

  const std::vector<CountryCurrency> countries = CountryCurrencies("nb");
  if (countries.empty()) return 0;
  SqlBatch statements;
  for (const CountryCurrency& c : countries) {
    statements.Add(SqlStatement::InsertRow(
        kLandkoder, "valutakode, landkode, valuta", SqlArgument::Text(c.currency),
        SqlArgument::Text(c.country), SqlArgument::Text(c.currency_name)));
  }
  // All rows go in one batch, and a refusal throws with the database's own message.
  if (!db.execute(statements))
    throw Failure(codes::kDatabase, "could not fill m..Landkoder: " + db.m_error());
  return static_cast<int>(countries.size());
}

}  // namespace zelkor::cli
