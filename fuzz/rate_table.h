#pragma once

// A fresh in-memory SQLite database with the host's tables, for targets that import into one.

#include <cstdint>
#include <memory>
#include <string>

#include "core/util/convert.h"
#include "db/sqlite_driver.h"
#include "fuzz_check.h"
#include "recording_gateway.h"

namespace fuzzing {

struct RateDatabase {
  explicit RateDatabase(const zelkor::Regional& regional)
      : db(zelkor::SqliteDatabase(":memory:", regional)) {
    FUZZ_CHECK(db.EnsureSchema().ok());
  }
  // Rows of c..valuta_dag, all or those of a where clause.
  int64_t Count(const zelkor::Regional& regional, const std::string& where = "") {
    const std::string query = "select count(*) as n from valuta_dag" + where;
    return zelkor::WholeNumberOf(db.getsql(query, "n", 0), regional);
  }

  zelkor::CommandDatabase db;
  std::shared_ptr<zelkor::UserContext> us =
      std::make_shared<zelkor::testing::TestUserContext>(db, zelkor::testing::kTestLayout);
};

// Rows whose code no feed may write: a code the register's like lookup would take as a pattern
// ('%', '_', '\') or one longer than a currency code can be.
inline constexpr const char* kPatternCodes =
    "instr(kode, '%') or instr(kode, '_') or instr(kode, char(92)) or "
    "length(cast(kode as blob)) > 10";

// Runs an import (which gives the rows it reports as written) twice on the same answer: the
// first counts exactly the rows it wrote and writes none that the where clause bad_rows picks
// out; the second writes nothing.
template <typename Import>
void CheckImportTwice(RateDatabase& database, const zelkor::Regional& regional, Import import,
                      const std::string& bad_rows) {
  const int64_t written = import();
  const int64_t rows = database.Count(regional);
  FUZZ_CHECK(written == rows);
  FUZZ_CHECK(database.Count(regional, " where " + bad_rows) == 0);

  FUZZ_CHECK(import() == 0);
  FUZZ_CHECK(database.Count(regional) == rows);
}

}  // namespace fuzzing
