#pragma once

// A fresh in-memory SQLite database with the host's tables, for targets that import into one.

#include <cstdint>
#include <memory>
#include <string>

#include "core/util/convert.h"
#include "db/sqlite_gateway.h"
#include "recording_gateway.h"

namespace fuzzing {

struct RateDatabase {
  explicit RateDatabase(const zelkor::Regional& regional) : db(":memory:", regional) {
    db.EnsureSchema();
  }
  // Rows of c..valuta_dag, all or those of a where clause.
  int64_t Count(const zelkor::Regional& regional, const std::string& where = "") {
    const std::string query = "select count(*) as n from c..valuta_dag" + where;
    return zelkor::WholeNumberOf(db.getsql(query, "n", 0), regional);
  }

  zelkor::SqliteGateway db;
  std::shared_ptr<zelkor::UserContext> us =
      std::make_shared<zelkor::testing::TestUserContext>(db, zelkor::testing::kTestLayout);
};

}  // namespace fuzzing
