// Feeds any bytes as the Norwegian bank's answer and imports them into a fresh SQLite database,
// twice. The import ends in a result or a Failure, counts exactly the rows it wrote, writes no
// row without a code, and a second run of the same answer writes nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/failure.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "core/util/convert.h"
#include "db/sqlite_gateway.h"
#include "fakes.h"
#include "fuzz_check.h"
#include "recording_gateway.h"

namespace {

int64_t Count(zelkor::SqliteGateway& db, const zelkor::Regional& regional, const char* where) {
  const std::string query = std::string("select count(*) as n from c..valuta_dag") + where;
  return zelkor::WholeNumberOf(db.getsql(query, "n", 0), regional);
}

// One import of the answer; the rows it reports as written.
int64_t Import(zelkor::testing::FakePlatform& platform,
               const std::shared_ptr<zelkor::UserContext>& us) {
  zelkor::NorwegianFeed feed(platform);
  feed.set_us(us);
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
  zelkor::SqliteGateway db(":memory:", regional);
  db.EnsureSchema();
  auto us = std::make_shared<zelkor::testing::TestUserContext>(db, zelkor::testing::kTestLayout);

  const int64_t written = Import(platform, us);
  const int64_t rows = Count(db, regional, "");
  FUZZ_CHECK(written == rows);
  FUZZ_CHECK(Count(db, regional, " where kode = ''") == 0);

  FUZZ_CHECK(Import(platform, us) == 0);
  FUZZ_CHECK(Count(db, regional, "") == rows);
  return 0;
}
