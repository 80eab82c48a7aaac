#include "core/register/currency_register.h"

#include "core/base/failure.h"
#include "core/feeds/recordset_text.h"
#include "core/register/sql_date.h"
#include "core/util/convert.h"

namespace zelkor {

namespace {

std::string DateLiteral(const std::string& qualifier, const HostValue& value, UserContext& us,
                        const Regional& regional) {
  return qualifier + SqlDate(value, &us, regional) + qualifier;
}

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
  const std::string quoted_code = SqlQuoted(code);

  int name_column = 0;
  int currency_column = 0;
  if (rate_matrix) {
    name_column = rate_matrix->FindColumn("name", 1, 1);
    currency_column = rate_matrix->FindColumn("currency", 1, 1);
  }

  std::string country;
  std::string description;
  if (db.RunSql(
          "Select landkode, valuta from m..Landkoder where valutakode like '" + quoted_code + "'",
          "_x")) {
    if (db.Count("_x") == 1) country = TextOf(db.getfield("landkode", "_x", ""), regional);
    if (rate_matrix) {
      const int row = rate_matrix->FindRow(code, 2, currency_column);
      description = rate_matrix->TextArray(name_column, row);
    }
    if (description.empty()) description = TextOf(db.getfield("valuta", "_x", ""), regional);
    db.CloseRS("_x");
  }

  // Amounts always go into SQL with a point, whatever the regional decimal mark.
  const std::string rate_text = rate.ToText();
  const std::string factor_text = factor.ToText();
  const std::string qualifier = db.dateQualifier();
  const std::string run_date =
      DateLiteral(qualifier, HostValue(platform.Now().DateOnly()), us, regional);
  const std::string valid_from =
      DateLiteral(qualifier, HostValue(std::string(date_text)), us, regional);

  const int32_t id = WholeNumberOf(
      db.getsql("select id from c..valuta where kode like '" + quoted_code + "'", "id", 0),
      regional);

  std::string statement;
  if (id > 0) {
    statement = "update c..valuta set eurokurs=" + rate_text + ", eurokjopskurs=" + rate_text +
                ", eurokalkkurs=" + rate_text + ", omregningsenhet=" + factor_text;
    statement += ", gyldig_fra_dato = " + valid_from + ", Sist_oppdatert = " + run_date;
    if (!country.empty()) statement += ",landkode='" + SqlQuoted(country) + "'";
    if (!description.empty()) statement += ",beskrivelse='" + SqlQuoted(description) + "'";
    statement += " where id=" + std::to_string(id);
  } else {
    const int64_t new_id =
        int64_t{
            WholeNumberOf(db.getsql("select max(id) as it from c..valuta", "it", 0), regional)} +
        1;
    if (new_id > INT32_MAX) throw Failure(codes::kOverflow, "Overflow");
    statement =
        "insert into c..valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, "
        "sist_oppdatert, gyldig_fra_dato";
    if (!country.empty()) statement += ",LandKode";
    if (!description.empty()) statement += ",Beskrivelse";
    statement += ") values (" + std::to_string(new_id) + ",'" + quoted_code + "'";
    for (int k = 0; k < 3; ++k) statement += "," + rate_text;
    statement += "," + factor_text + "," + run_date + "," + valid_from;
    if (!country.empty()) statement += ",'" + SqlQuoted(country) + "'";
    if (!description.empty()) statement += ",'" + SqlQuoted(description) + "'";
    statement += ")";
  }

  if (db.execute(statement)) return true;
  error_text = db.m_error();
  return false;
}

RegisterRefresh RefreshRegister(UserContext& us, Platform& platform, const TextMatrix* rate_matrix,
                                std::string& error_text) {
  DatabaseGateway& db = us.db();
  const Regional& regional = platform.regional();
  RegisterRefresh refresh;

  const std::string newest =
      TextOf(db.getsql("select max(vdato)as it from c..valuta_dag", "it", ""), regional);
  const std::string valid =
      TextOf(db.getsql("select max(gyldig_til_dato)as it from c..valuta", "it", ""), regional);
  if (valid == newest) return refresh;

  TextMatrix day;
  day.SetMatrixText(RecordsetText(
      db,
      "Select kode,faktor,kurs,vdato from c..valuta_dag where vdato = '" + SqlQuoted(newest) + "'",
      "_Getstuff"));
  for (int k = 1; k <= day.RowCount(); ++k) {
    refresh.result = UpdateCurrency(us, platform, day.TextArray(1, k),
                                    RegisterAmount(day.TextArray(2, k), regional),
                                    RegisterAmount(day.TextArray(3, k), regional),
                                    day.TextArray(4, k), rate_matrix, error_text);
    if (refresh.result) ++refresh.refreshed;
  }
  return refresh;
}

}  // namespace zelkor
