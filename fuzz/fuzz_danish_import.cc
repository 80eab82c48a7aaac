// Feeds any bytes as the Danish rate file and runs the whole import into a fresh SQLite
// database, twice. The import never throws, counts exactly the rows it wrote, writes no row
// without a code, with one the register would take as a pattern or with a rate or factor of
// zero, and a second run of the same file writes nothing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "body_platform.h"
#include "core/feeds/danish/danish_feed.h"
#include "core/register/date_text.h"
#include "rate_table.h"

namespace {

// One import of the file; the rows it reports as written.
int64_t Import(fuzzing::BodyPlatform& platform, fuzzing::RateDatabase& database) {
  zelkor::DateTextReader::ResetForTesting();
  zelkor::DanishFeed feed(platform);
  feed.set_us(database.us);
  feed.DownloadNew();
  zelkor::DateTextReader::ResetForTesting();
  return feed.last_run().rows_written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // ISO dates: SQLite keeps vdato as text, and only that form orders as the dates do.
  fuzzing::BodyPlatform platform(std::string_view(reinterpret_cast<const char*>(data), size),
                                 "iso");
  const zelkor::Regional& regional = platform.regional();
  fuzzing::RateDatabase database(regional);

  fuzzing::CheckImportTwice(
      database, regional, [&] { return Import(platform, database); },
      std::string("trim(kode) = '' or kurs = 0 or faktor = 0 or ") + fuzzing::kPatternCodes);
  return 0;
}
