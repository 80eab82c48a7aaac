/*
 * Reads each currency's newest stored day from c..valuta_dag through the gateway's record set
 * "_Getstuff" and turns such days into request starts. NewestStoredDays makes any unreadable
 * result nullopt with an error, so a failed read never looks like an empty table; NarrowedStart
 * takes the oldest newest day among currencies within kCurrentWithinDays of the table's newest.
 */
#include "core/feeds/norwegian/request_period.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/feeds/recordset_text.h"
#include "core/host/text_matrix.h"
#include "core/util/convert.h"

namespace zelkor {

std::optional<NewestDays> NewestStoredDays(DatabaseGateway& db, const Regional& regional,
                                           std::string& error) {
  if (!db.RunNewestDays("_Getstuff")) {
    error =
        "Kan ikke lese siste lagrede dato per valuta i c..valuta_dag. Ingen kurser er lagret.\r\n" +
        db.m_error();
    return std::nullopt;
  }
  TextMatrix stored;
  stored.SetMatrixText(TakeRecordsetText(db, "_Getstuff"));
  NewestDays newest;
  for (int row = 1; row <= stored.RowCount(); ++row) {
    const std::string_view code = stored.TextArray(1, row);
    const std::string_view date_text = stored.TextArray(2, row);
    if (date_text.empty()) continue;  // no dated row of this currency: every line of it is new
    const std::optional<Date> date = ConvertToDate(HostValue(std::string(date_text)), regional);
    if (!date) {
      error = "Kan ikke lese siste lagrede dato for valutaen " + std::string(code) +
              " i c..valuta_dag: \"" + std::string(date_text) +
              "\" er ingen dato. Ingen kurser er lagret.";
      return std::nullopt;
    }
    // Column 1 holds the code and column 2 its date; a code met twice keeps the later row's date.
    newest[std::string(code)] = *date;
  }
  return newest;
}

CivilDate ThreeYearStart(CivilDate today) { return {today.year - 3, today.month, today.day}; }

std::optional<CivilDate> NarrowedStart(const NewestDays& newest) {
  if (newest.empty()) return std::nullopt;
  auto day_of = [](const Date& date) {
    const CivilDate civil = date.Civil();
    return DaysFromCivil(civil.year, civil.month, civil.day);
  };
  // Pass one finds the table's newest day; pass two takes the oldest day at most 30 days before
  // it, starting from that newest day itself. USD 12-11, RUB 11-10 and SEK 12-09 give 12-09, as
  // RUB is 31 days behind.
  int64_t table_newest = std::numeric_limits<int64_t>::min();
  for (const auto& [code, date] : newest) table_newest = std::max(table_newest, day_of(date));
  int64_t start = table_newest;
  for (const auto& [code, date] : newest) {
    const int64_t day = day_of(date);
    if (day >= table_newest - kCurrentWithinDays) start = std::min(start, day);
  }
  return CivilFromDays(start);
}

}  // namespace zelkor
