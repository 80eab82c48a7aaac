#pragma once

// Which of the ECB's three files a run asks for: the smallest that holds every day the tables
// lack. Pure: fed each database's newest stored days one database at a time, so that none has
// to stay open while the others are read.

#include <optional>
#include <string>

#include "core/base/date.h"
#include "core/feeds/norwegian/request_period.h"

namespace zelkor {

// Ordered from the smallest file to the largest.
enum class EcbFile {
  kDaily,       // the newest day, about 1.5 KB
  kNinetyDays,  // the last 90 calendar days, about 75 KB
  kHistory,     // every day since 1999, several MB
};

inline constexpr const char* kEcbDefaultBase = "https://www.ecb.europa.eu";
inline constexpr const char* kEcbFilesPath = "/stats/eurofxref/";

// "eurofxref-daily.xml", "eurofxref-hist-90d.xml", "eurofxref-hist.xml".
const char* EcbFileName(EcbFile file);
// The file's address under base (scheme, host, port, optional path prefix; a trailing '/' is
// dropped).
std::string EcbFileAddress(std::string base, EcbFile file);
// The next larger file; the history for the history.
EcbFile LargerEcbFile(EcbFile file);

// The file that brings a table up to date at the UTC instant utc_now, start being the first
// day after which it may lack rates (NarrowedStart of its newest stored days; none for an
// empty table): the daily file when start is the ECB's previous publication or later, the
// 90-day file when start is within 85 days of the newest publication, else the history.
EcbFile EcbFileFor(std::optional<CivilDate> start, Date utc_now);

// Whether an answer whose oldest day is oldest holds every day after start that the ECB
// published: oldest is no later than the first TARGET day after start. A daily file fetched
// between the publication and the hour it is due may hold a day past the one that table lacks.
bool EcbAnswerReaches(CivilDate oldest, std::optional<CivilDate> start);

// The file for all the databases of one run: the largest any of them needs.
class EcbFilePlanner {
 public:
  // full: the history whatever is stored (--full).
  EcbFilePlanner(Date utc_now, bool full) : utc_now_(utc_now), full_(full) {}

  // A database whose newest stored days were read.
  void Add(const NewestDays& newest);
  // A database whose newest stored days could not be read: its import says why; until then it
  // is taken for one that needs everything.
  void AddUnreadable();
  // The file to ask for; the history when no database was added.
  EcbFile Finish() const { return any_ ? file_ : EcbFile::kHistory; }
  // Why that file, for people: "the daily file: every table is current to the previous
  // publication".
  std::string Reason() const;

 private:
  void Need(EcbFile file, const char* reason);

  Date utc_now_;
  bool full_;
  bool any_ = false;
  EcbFile file_ = EcbFile::kDaily;
  std::string reason_;
};

}  // namespace zelkor
