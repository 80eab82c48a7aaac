// Feeds any bytes as the Norwegian bank's answer and imports them into a fresh SQLite database,
// twice. The import ends in a result or a Failure, counts exactly the rows it wrote, writes no
// row without a code or with one the register would take as a pattern, and a second run of the
// same answer writes nothing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/failure.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "fakes.h"
#include "rate_table.h"

namespace {

// One import of the answer; the rows it reports as written.
int64_t Import(zelkor::testing::FakePlatform& platform, fuzzing::RateDatabase& database) {
  zelkor::NorwegianFeed feed(platform);
  feed.set_us(database.us);
  try {
    feed.DownloadNew();
  } catch (const zelkor::Failure&) {
    // Failures inside the import pass on to the caller by design.
  }
  return feed.last_run().rows_written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // ISO dates: SQLite keeps vdato as text, and only that form orders as the dates do.
  zelkor::testing::FakePlatform platform("iso");
  platform.answer.body.assign(reinterpret_cast<const char*>(data), size);
  const zelkor::Regional& regional = platform.regional();
  fuzzing::RateDatabase database(regional);

  fuzzing::CheckImportTwice(
      database, regional, [&] { return Import(platform, database); },
      std::string("kode = '' or ") + fuzzing::kPatternCodes);
  return 0;
}
