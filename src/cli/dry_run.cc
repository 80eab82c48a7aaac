/*
 * Copies three rate tables from a database opened read-only into an in-memory SQLite database,
 * which the caller takes with TakeDatabase and imports into; Changes then reports what the import
 * wrote there. The constructor records how many valuta_dag rows came from the source. It also
 * installs temporary triggers on valuta after the copying, so only the import's own writes are
 * noted. Changes reads rows past that count and the ids the triggers noted, and compares the
 * register against the status the caller read before the import.
 */
#include "cli/dry_run.h"

#include "cli/cli_context.h"
#include "cli/host_values.h"
#include "core/base/failure.h"
#include "db/open_database.h"
#include "db/table_rows.h"

namespace zelkor::cli {

namespace {

// A table to copy and the column list read from the source; the rows go into the copy's table of
// the same name.
struct CopiedTable {
  SqlTable table;
  const char* columns;
};

constexpr CopiedTable kCopiedTables[] = {
    {kValutaDag, "vdato, kurs, kode, faktor"},
    {kValuta,
     "id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, sist_oppdatert,"
     " gyldig_fra_dato, gyldig_til_dato, landkode, beskrivelse"},
    {kLandkoder, "valutakode, landkode, valuta"},
};

// Every register row the import writes is noted, so that a refresh that writes the same
// values still shows.
constexpr const char* kNoteRegisterWrites =
    "CREATE TEMP TABLE dry_run_register_writes (id INTEGER);"
    "CREATE TEMP TRIGGER dry_run_register_insert AFTER INSERT ON main.valuta"
    " BEGIN INSERT INTO dry_run_register_writes VALUES (new.id); END;"
    "CREATE TEMP TRIGGER dry_run_register_update AFTER UPDATE ON main.valuta"
    " BEGIN INSERT INTO dry_run_register_writes VALUES (new.id); END;";

// Added to a failure's description only when url names a database file, so the user learns that no
// table is made for them.
constexpr const char* kCreatesNothing =
    " (a dry run creates nothing: zelkor init creates the database and its tables)";

// Yields 0 when the query returns no row; otherwise the first column of the first row.
int64_t Count(CommandDatabase& db, const std::string& query) {
  const RecordSet result = db.Select(query);
  return result.rows.empty() ? 0 : CountValue(result.rows[0][0]);
}

}  // namespace

DryRunCopy::DryRunCopy(const std::string& url, const Regional& regional,
                       const std::string& date_order, DatabaseSettings timeouts) {
  ScratchDatabase copy(regional);
  {
    std::unique_ptr<CommandDatabase> source;
    try {
      source = OpenDatabase(url, regional, date_order, timeouts, DatabaseAccess::kReadOnly);
    } catch (const Failure& failure) {
      // For a server database the open's own failure is passed on unchanged.
      if (!DatabaseFileOf(url)) throw;  // a server's refusal says it all
      throw Failure(failure.code(), failure.description() + kCreatesNothing);
    }
    for (const CopiedTable& table : kCopiedTables) {
      RecordSet rows;
      try {
        rows = source->Select(SqlStatement("select ") << table.columns << " from " << table.table);
      } catch (const Failure& failure) {
        throw Failure(failure.code(), "cannot read " + TableName(table.table) + " of " +
                                          DisplayUrl(url) + ": " + failure.description() +
                                          kCreatesNothing);
      }
      copy.Insert(table.table, rows);
    }
  }  // the database is closed again before the import starts
  // The copy is taken only after the source has been closed at the end of the block above.
  database_ = copy.Take();
  // The rows the import adds follow the copied ones. For example, with 500 copied rows this is
  // 500, and Changes counts only rows with rowid above 500.
  copied_rows_ = Count(*database_, "select max(rowid) from valuta_dag");
  // Installed after the copying, so the copied rows are not taken for the import's writes.
  if (!database_->execute(kNoteRegisterWrites))
    throw Failure(codes::kDatabase, database_->m_error());
}

ImportChanges DryRunCopy::Changes(CommandDatabase& copy, const RateStatus& before) const {
  ImportChanges changes;
  // One row per currency code: how many rows the import added, and the earliest and latest vdato
  // among them.
  const RecordSet added =
      copy.Select("select kode, count(*), min(vdato), max(vdato) from valuta_dag where rowid > " +
                  std::to_string(copied_rows_) + " group by kode");
  for (const std::vector<HostValue>& row : added.rows) {
    CurrencyRows& rows = changes.rows_by_currency[TextValue(row[0])];
    rows.rows = CountValue(row[1]);
    rows.first_day = TextValue(row[2]);
    rows.last_day = TextValue(row[3]);
  }
  const RateStatus after = ReadRateStatus(copy);
  // The triggers note an id once for each insert or update, so distinct folds repeated writes of
  // one currency into one change.
  const RecordSet written = copy.Select(
      "select distinct v.kode from temp.dry_run_register_writes w join valuta v on v.id = w.id"
      " order by v.kode");
  for (const std::vector<HostValue>& row : written.rows) {
    const std::string code = TextValue(row[0]);
    const CurrencyState* old_state = before.Find(code);
    const CurrencyState* new_state = after.Find(code);
    // A currency without a register entry after the import gives no change.
    if (!new_state || !new_state->register_entry) continue;
    RegisterChange change;
    change.code = code;
    change.new_rate = new_state->register_entry->rate;
    change.new_valid_from = new_state->register_entry->valid_from;
    // For a currency new to the register, the old rate and valid-from date stay unset.
    if (old_state && old_state->register_entry) {
      change.old_rate = old_state->register_entry->rate;
      change.old_valid_from = old_state->register_entry->valid_from;
    }
    changes.register_changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace zelkor::cli
