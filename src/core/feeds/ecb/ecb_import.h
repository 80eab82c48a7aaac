#pragma once

#include <memory>
#include <string>

#include "core/base/date.h"
#include "core/feeds/ecb/ecb_answer.h"
#include "core/feeds/run_stats.h"
#include "core/host/user_context.h"
#include "core/platform.h"

namespace zelkor {

// The ECB's rates into one database's c..valuta_dag as euro for `faktor` units (the inverse of
// the ECB's quotation; see euro_rate.h), then the register refreshed from the newest day. Each
// currency gets the days of the answer after its newest stored day, from keep_from on; nothing
// for the euro itself, and a currency the answer no longer names (one that joined the euro)
// keeps what is stored. Days are written oldest first, so a cancelled run leaves no gap.
class EcbImport {
 public:
  EcbImport(Platform& platform, std::shared_ptr<UserContext> us,
            std::shared_ptr<HostWindow> parent_form = nullptr)
      : platform_(platform), us_(std::move(us)), parent_form_(std::move(parent_form)) {}

  // False with error() set when the newest stored days cannot be read, the database refuses a
  // row or the register cannot be refreshed; host failures pass on to the caller.
  bool Run(const EcbAnswer& answer, CivilDate keep_from);

  const std::string& error() const { return error_; }
  const RunStats& stats() const { return stats_; }

 private:
  Platform& platform_;
  std::shared_ptr<UserContext> us_;
  std::shared_ptr<HostWindow> parent_form_;
  std::string error_;
  RunStats stats_;
};

}  // namespace zelkor
