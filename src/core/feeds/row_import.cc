/*
 * Writes a feed's new rows into c..valuta_dag in batches through the context's gateway, moves the
 * status window's bar and watches its Cancel, and ends with a register refresh. The caller calls
 * Add for each new row and Step after each line, then Finish once. A refused Send sets error_ and
 * leaves the batch as it was.
 */
#include "core/feeds/row_import.h"

#include "core/feeds/feed_text.h"
#include "core/register/currency_register.h"

namespace zelkor {

namespace {

// Statements per execute: few round trips, and a refused batch still names its line closely.
constexpr size_t kRowsPerExecute = 101;

}  // namespace

RowImport::RowImport(UserContext* us, Platform& platform, const HostWindow* owner,
                     const TextMatrix& layout, RunStats& stats, std::string& error)
    : us_(us),
      platform_(platform),
      layout_(layout),
      stats_(stats),
      error_(error),
      window_(platform, owner) {}

bool RowImport::Send(int64_t line) {
  DatabaseGateway& db = us_->db();
  if (db.execute(batch_)) {
    stats_.rows_written += static_cast<int64_t>(batch_.size());
    batch_.Clear();
    return true;
  }
  error_ = UpdateErrorText(layout_, line, db.m_error());
  return false;
}

bool RowImport::Add(SqlStatement row, int64_t line) {
  batch_.Add(std::move(row));
  // A batch is sent once it holds 101 statements, so a refusal is reported under the line of the
  // row that filled the batch, which need not be the refused one.
  return batch_.size() < kRowsPerExecute || Send(line);
}

bool RowImport::Step(int64_t done, int64_t total) {
  if (window_.m_cancel()) {
    stats_.cancelled = true;
    return false;
  }
  window_.Progress(PercentOf(done, total));
  platform_.DoEvents();
  return true;
}

bool RowImport::Finish(int64_t line) {
  if (!batch_.empty() && !Send(line)) return false;
  window_.Progress(100);
  platform_.DoEvents();
  const RegisterRefresh refresh = RefreshRegister(*us_, platform_, nullptr, error_);
  stats_.currencies_refreshed = refresh.refreshed;
  return refresh.result;
}

}  // namespace zelkor
