#pragma once

#include <cstdint>
#include <string>

#include "core/feeds/run_stats.h"
#include "core/host/sql_statement.h"
#include "core/host/text_matrix.h"
#include "core/host/user_context.h"
#include "core/platform.h"
#include "core/ui/status_window.h"

namespace zelkor {

// The writing half of a feed's import: rows of c..valuta_dag sent in batches, the progress
// window with its Cancel, and the register refreshed from the newest day at the end. The feed
// decides which rows are new; this counts what the database accepted into stats.
class RowImport {
 public:
  // us: the host's context, checked by the caller before any row (the window shows from here,
  // as the import's first step); layout: the feed's "valuta" texts, for the error of a refused
  // row; error receives the text of a failure.
  RowImport(UserContext* us, Platform& platform, const HostWindow* owner, const TextMatrix& layout,
            RunStats& stats, std::string& error);

  // Adds a row, sending the batch once it is full. False, with the error text for line, when the
  // database refused the batch.
  bool Add(SqlStatement row, int64_t line);
  // After each line of the answer: the bar at done of total. False when Cancel was pressed
  // (stats.cancelled set).
  bool Step(int64_t done, int64_t total);
  // Sends the last batch (its error for line), shows the end, refreshes the register. False,
  // with the error text, when either failed.
  bool Finish(int64_t line);

 private:
  bool Send(int64_t line);

  UserContext* us_;
  Platform& platform_;
  const TextMatrix& layout_;
  RunStats& stats_;
  std::string& error_;
  StatusWindow window_;
  SqlBatch batch_;
};

}  // namespace zelkor
