/*
 * Picks the smallest ECB file that covers what the stored tables lack, and builds its address.
 * EcbFileFor compares a table's start with the newest and previous publication days of the ECB
 * calendar. EcbAnswerReaches checks afterwards that a fetched answer goes back far enough.
 * EcbFilePlanner folds in one database at a time into the largest file any of them needs, and
 * keeps the reason for that file.
 */
#include "core/feeds/ecb/ecb_file_plan.h"

#include "core/base/publication_calendar.h"

namespace zelkor {

namespace {

// The 90-day file holds 90 calendar days back from its newest day; a margin keeps a table
// whose start is near that edge off it.
constexpr int64_t kNinetyDayReach = 85;

int64_t SerialDay(CivilDate day) { return DaysFromCivil(day.year, day.month, day.day); }

}  // namespace

// kHistory breaks out to the return after the switch, so a value outside the enum also gets the
// history file's name.
const char* EcbFileName(EcbFile file) {
  switch (file) {
    case EcbFile::kDaily:
      return "eurofxref-daily.xml";
    case EcbFile::kNinetyDays:
      return "eurofxref-hist-90d.xml";
    case EcbFile::kHistory:
      break;
  }
  return "eurofxref-hist.xml";
}

std::string EcbFileAddress(std::string base, EcbFile file) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + kEcbFilesPath + EcbFileName(file);
}

EcbFile LargerEcbFile(EcbFile file) {
  return file == EcbFile::kDaily ? EcbFile::kNinetyDays : EcbFile::kHistory;
}

EcbFile EcbFileFor(std::optional<CivilDate> start, Date utc_now) {
  if (!start) return EcbFile::kHistory;
  constexpr PublishingBank kEcb = PublishingBank::kEuropeanCentralBank;
  const int64_t newest = NewestPublicationDay(kEcb, utc_now);
  // Steps back over days without a publication. On Monday 14 December 2026 at 11:00 UTC the newest
  // is Friday the 11th, and this stops at the 10th.
  int64_t previous = newest - 1;
  while (!IsPublicationDay(kEcb, previous)) --previous;
  const int64_t first_lacking = SerialDay(*start);
  // A table that holds the previous publication lacks at most the newest day, and the daily file
  // alone carries that day.
  if (first_lacking >= previous) return EcbFile::kDaily;
  // With the 11th as newest, newest - 85 is 17 September, which still takes the 90-day file; the
  // 16th takes the history.
  if (first_lacking >= newest - kNinetyDayReach) return EcbFile::kNinetyDays;
  return EcbFile::kHistory;
}

bool EcbAnswerReaches(CivilDate oldest, std::optional<CivilDate> start) {
  if (!start) return false;  // an empty table needs the history
  // The first TARGET day after start is the first day the table can lack. A start of Friday the
  // 11th walks over the weekend to Monday the 14th, so an answer whose oldest day is the 14th
  // still reaches it.
  int64_t first_lacking = SerialDay(*start) + 1;
  while (!IsPublicationDay(PublishingBank::kEuropeanCentralBank, first_lacking)) ++first_lacking;
  return SerialDay(oldest) <= first_lacking;
}

void EcbFilePlanner::Need(EcbFile file, const char* reason) {
  // Relies on EcbFile running from smallest to largest. The first call always sets the file, and
  // on a tie the earlier reason stays.
  if (!any_ || file > file_) {
    file_ = file;
    reason_ = reason;
  }
  any_ = true;
}

void EcbFilePlanner::Add(const NewestDays& newest) {
  if (full_) return Need(EcbFile::kHistory, "the history file: --full");
  const std::optional<CivilDate> start = NarrowedStart(newest);
  // No start from NarrowedStart means no rates are stored, so only the history can fill the table.
  if (!start) return Need(EcbFile::kHistory, "the history file: a table holds no rates");
  switch (EcbFileFor(start, utc_now_)) {
    case EcbFile::kDaily:
      return Need(EcbFile::kDaily,
                  "the daily file: every table is current to the previous publication");
    case EcbFile::kNinetyDays:
      return Need(EcbFile::kNinetyDays, "the 90-day file: a table is behind within 90 days");
    case EcbFile::kHistory:
      return Need(EcbFile::kHistory, "the history file: a table is behind by more than 90 days");
  }
}

void EcbFilePlanner::AddUnreadable() {
  Need(EcbFile::kHistory, "the history file: a table is missing or cannot be read");
}

std::string EcbFilePlanner::Reason() const {
  if (!any_) return full_ ? "the history file: --full" : "the history file: no table was read";
  return reason_;
}

}  // namespace zelkor
