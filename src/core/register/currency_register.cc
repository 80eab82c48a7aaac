/*
 * Keeps the currency register in step with daily rates. RefreshRegister compares the newest day in
 * kValutaDag with the greatest gyldig_til_dato in kValuta; when they differ, it feeds every rate
 * row of that day to UpdateCurrency. UpdateCurrency looks up the code's country and description,
 * and builds both date literals through SqlDate in the user's date order. It then updates the row
 * whose kode matches, or inserts a row with the next id. Both functions work through the user
 * context's database gateway and its named recordsets.
 */
#include "core/register/currency_register.h"

#include "core/base/failure.h"
#include "core/feeds/recordset_text.h"
#include "core/register/sql_date.h"
#include "core/util/convert.h"

namespace zelkor {

namespace {

// The date a statement's date argument stands for, when the value reads as one. Never throws:
// the text of the argument is what the statement is made of.
std::optional<Date> DateValue(const HostValue& value, const Regional& regional) {
  // ConvertToDate throws Failure for some unreadable values. That becomes nullopt, so the
  // statement still carries the text alone.
  try {
    return ConvertToDate(value, regional);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The date in the database's order between its qualifiers.
SqlArgument DateArgument(const std::string& qualifier, const HostValue& value, UserContext& us,
                         const Regional& regional) {
  const std::string text = SqlDate(value, &us, regional);
  // An empty text (no date, or a failing context) carries no parsed date either. Otherwise the
  // date travels beside its text: under nb-NO and "dmy", "18.09.2020" gives 18/09/2020 between the
  // qualifiers.
  return SqlArgument::QualifiedDate(text, text.empty() ? std::nullopt : DateValue(value, regional),
                                    qualifier);
}

// Reads one matrix cell as a regional currency amount. A cell that does not convert stops the
// whole refresh with a type-mismatch Failure.
Currency RegisterAmount(std::string_view cell, const Regional& regional) {
  auto amount = ConvertToCurrency(HostValue(std::string(cell)), regional);
  if (!amount) throw Failure(codes::kTypeMismatch, "Type mismatch");
  return *amount;
}

}  // namespace

bool UpdateCurrency(UserContext& us, Platform& platform, std::string_view code, Currency factor,
                    Currency rate, std::string_view date_text, const TextMatrix* rate_matrix,
                    std::string& error_text) {
  DatabaseGateway& db = us.db();
  const Regional& regional = platform.regional();

  // The column numbers stay 0 without a matrix; they are read only when rate_matrix is set.
  int name_column = 0;
  int currency_column = 0;
  if (rate_matrix) {
    name_column = rate_matrix->FindColumn("name", 1, 1);
    currency_column = rate_matrix->FindColumn("currency", 1, 1);
  }

  std::string country;
  std::string description;
  SqlStatement countries("Select landkode, valuta from ");
  countries << kLandkoder << " where valutakode like " << SqlArgument::Text(code);
  if (db.RunSql(countries, "_x")) {
    // Only a single matching row sets the country, so a code shared by several countries (EUR for
    // DE and FR) leaves it empty. The description below still takes the valuta of the row the
    // gateway reads first.
    if (db.Count("_x") == 1) country = TextOf(db.getfield("landkode", "_x", ""), regional);
    if (rate_matrix) {
      // The matrix is consulted only after the country query ran. An empty name cell, as for SEK
      // in the tests, falls back to the Landkoder text.
      const int row = rate_matrix->FindRow(code, 2, currency_column);
      description = rate_matrix->TextArray(name_column, row);
    }
    if (description.empty()) description = TextOf(db.getfield("valuta", "_x", ""), regional);
    db.CloseRS("_x");
  }

  // Amounts always go into SQL with a point, whatever the regional decimal mark.
  const SqlArgument rate_value = SqlArgument::Amount(rate);
  const SqlArgument factor_value = SqlArgument::Amount(factor);
  // Both dates are wrapped in the gateway's qualifier; the tests show it as single quotes.
  const std::string qualifier = db.dateQualifier();
  // run_date is today without its time, and valid_from is the caller's text. An unreadable text
  // gives an empty literal between the qualifiers.
  const SqlArgument run_date =
      DateArgument(qualifier, HostValue(platform.Now().DateOnly()), us, regional);
  const SqlArgument valid_from =
      DateArgument(qualifier, HostValue(std::string(date_text)), us, regional);

  SqlStatement id_query("select id from ");
  id_query << kValuta << " where kode like " << SqlArgument::Text(code);
  // No matching row reads as 0 and selects the insert branch. kode is matched with like, so the
  // code text acts as a pattern.
  const int32_t id = WholeNumberOf(db.getsql(id_query, "id", 0), regional);

  SqlStatement statement;
  if (id > 0) {
    statement << "update " << kValuta << " set eurokurs=" << rate_value
              << ", eurokjopskurs=" << rate_value << ", eurokalkkurs=" << rate_value
              << ", omregningsenhet=" << factor_value;
    statement << ", gyldig_fra_dato = " << valid_from << ", Sist_oppdatert = " << run_date;
    // Country and description are written only when found, so a failed lookup keeps the row's
    // earlier values.
    if (!country.empty()) statement << ",landkode=" << SqlArgument::Text(country);
    if (!description.empty()) statement << ",beskrivelse=" << SqlArgument::Text(description);
    statement << " where id=" << SqlArgument::Integer(id);
  } else {
    // The next id is the greatest id plus one, summed in 64 bits so it cannot wrap. An existing id
    // 12 gives 13; an empty table gives 1.
    const int64_t new_id =
        int64_t{WholeNumberOf(
            db.getsql(SqlStatement("select max(id) as it from ") << kValuta, "it", 0), regional)} +
        1;
    // An id past the 32-bit range throws instead of going through error_text.
    if (new_id > INT32_MAX) throw Failure(codes::kOverflow, "Overflow");
    std::string columns =
        "id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, sist_oppdatert, "
        "gyldig_fra_dato";
    std::vector<SqlArgument> values = {SqlArgument::Integer(new_id),
                                       SqlArgument::Text(code),
                                       rate_value,
                                       rate_value,
                                       rate_value,
                                       factor_value,
                                       run_date,
                                       valid_from};
    // Optional columns are appended to the column list and to the values in the same order,
    // keeping each name paired with its value.
    if (!country.empty()) {
      columns += ",LandKode";
      values.push_back(SqlArgument::Text(country));
    }
    if (!description.empty()) {
      columns += ",Beskrivelse";
      values.push_back(SqlArgument::Text(description));
    }
    statement = SqlStatement::InsertRow(kValuta, columns, std::move(values));
  }

  // A refused statement leaves the gateway's reason in error_text and returns false. Exceptions
  // from the queries above pass on instead.
  if (db.execute(statement)) return true;
  error_text = db.m_error();
  return false;
}

RegisterRefresh RefreshRegister(UserContext& us, Platform& platform, const TextMatrix* rate_matrix,
                                std::string& error_text) {
  DatabaseGateway& db = us.db();
  const Regional& regional = platform.regional();
  RegisterRefresh refresh;

  const HostValue newest_value =
      db.getsql(SqlStatement("select max(vdato)as it from ") << kValutaDag, "it", "");
  const std::string newest = TextOf(newest_value, regional);
  const std::string valid =
      TextOf(db.getsql(SqlStatement("select max(gyldig_til_dato)as it from ") << kValuta, "it", ""),
             regional);
  // Both maxima are compared as regional texts. Equal texts, including both empty, leave result
  // true and refreshed at 0.
  if (valid == newest) return refresh;

  SqlStatement day_query("Select kode,faktor,kurs,vdato from ");
  day_query << kValutaDag << " where vdato = "
            << SqlArgument::QuotedDate(newest, DateValue(newest_value, regional));
  TextMatrix day;
  // Matrix columns 1 to 4 follow the select order kode, faktor, kurs, vdato, and rows count from
  // 1.
  day.SetMatrixText(RecordsetText(db, day_query, "_Getstuff"));
  for (int k = 1; k <= day.RowCount(); ++k) {
    // Each row overwrites result, so the returned value is the last row's outcome. refreshed
    // counts only the rows the database accepted.
    refresh.result = UpdateCurrency(us, platform, day.TextArray(1, k),
                                    RegisterAmount(day.TextArray(2, k), regional),
                                    RegisterAmount(day.TextArray(3, k), regional),
                                    day.TextArray(4, k), rate_matrix, error_text);
    if (refresh.result) ++refresh.refreshed;
  }
  return refresh;
}

}  // namespace zelkor
