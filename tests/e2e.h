#pragma once

// What the end-to-end suites share: the databases they run on (SQLite always, PostgreSQL when
// the test script started a server), the Linux platform with a Cancel that a test can press,
// and small readers of the tables. The tests write their SQL texts in the host's names
// (c..valuta_dag); OwnNames puts them in the database's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host/user_context.h"
#include "core/util/settings_regional.h"
#include "db/sqlite_driver.h"
#include "own_names.h"
#include "posix/posix_platform.h"
#include "recording_gateway.h"
#ifdef ZELKOR_WITH_POSTGRES
#include "db/postgres_driver.h"
#include "pg_test_server.h"
#endif

namespace zelkor::testing {

// The databases every end-to-end suite runs on.
inline std::vector<std::string> E2eDatabases() { return {"sqlite", "postgres"}; }

class E2eDatabase {
 public:
  // kind "sqlite" or "postgres"; a PostgreSQL test is skipped when no server was started.
  E2eDatabase(const std::string& kind, const Regional& regional, const std::string& date_order) {
    if (kind == "sqlite") {
      gateway_ =
          std::make_unique<CommandDatabase>(std::make_unique<SqliteDriver>(":memory:"), regional);
      EXPECT_TRUE(gateway_->EnsureSchema()) << gateway_->m_error();
      return;
    }
#ifdef ZELKOR_WITH_POSTGRES
    const char* url = std::getenv("ZELKOR_TEST_PG_URL");
    if (!url || !*url) return;
    scratch_ = std::make_unique<PostgresScratchDatabase>(url);
    gateway_ = std::make_unique<CommandDatabase>(
        std::make_unique<PostgresDriver>(scratch_->conninfo(), date_order), regional);
    EXPECT_TRUE(gateway_->EnsureSchema()) << gateway_->m_error();
#endif
  }
  bool available() const { return gateway_ != nullptr; }
  DatabaseGateway& gateway() { return *gateway_; }
  // The same database with its row queries.
  CommandDatabase& database() { return *gateway_; }
#ifdef ZELKOR_WITH_POSTGRES
  const PostgresScratchDatabase* scratch() const { return scratch_.get(); }
#endif

  // sql, written in the host's names, in the database's own, for its text calls.
  std::string OwnNames(std::string_view sql) const {
    return InOwnNames(sql, gateway_->dialect().naming);
  }

  // The count a query answers as "it"; the query in the host's names.
  int64_t Count(const std::string& query) {
    const HostValue value = gateway_->getsql(OwnNames(query), "it", 0);
    if (const int64_t* n = value.get_if<int64_t>()) return *n;
    if (const Currency* n = value.get_if<Currency>()) return n->scaled() / Currency::kScale;
    ADD_FAILURE() << "no count from " << query;
    return -1;
  }
  // The rows of a query in the host's names as text, one a line, fields split by tabs.
  std::string Rows(const std::string& query) {
    EXPECT_TRUE(gateway_->RunSql(OwnNames(query), "_rows")) << gateway_->m_error();
    std::string text = gateway_->getString("_rows", '\t', '\n');
    gateway_->CloseRS("_rows");
    return text;
  }

 private:
#ifdef ZELKOR_WITH_POSTGRES
  std::unique_ptr<PostgresScratchDatabase> scratch_;
#endif
  std::unique_ptr<CommandDatabase> gateway_;
};

// The Linux platform, with Cancel pressed during the n-th DoEvents when a test asks for it.
class CancellablePlatform final : public Platform {
 public:
  explicit CancellablePlatform(const Regional& regional, HttpSettings http = {})
      : inner_(regional, http) {
    inner_.set_progress_enabled(false);
  }
  const Regional& regional() const override { return inner_.regional(); }
  std::unique_ptr<HttpRequest> CreateHttpRequest() override { return inner_.CreateHttpRequest(); }
  Date Now() const override { return inner_.Now(); }
  Date UtcNow() const override { return inner_.UtcNow(); }
  double SecondsSinceMidnight() const override { return inner_.SecondsSinceMidnight(); }
  std::string MessageText(int32_t code) const override { return inner_.MessageText(code); }
  std::unique_ptr<ProgressView> ShowProgress(const HostWindow* owner,
                                             ProgressEvents& events) override {
    events_ = &events;
    do_events_ = 0;
    return inner_.ShowProgress(owner, events);
  }
  void DoEvents() override {
    inner_.DoEvents();
    if (++do_events_ != cancel_at && do_events_ != act_at) return;
    if (do_events_ == cancel_at && events_) events_->OnCancel();
    if (do_events_ == act_at && action) action();
  }

  int cancel_at = 0;  // press Cancel during this DoEvents call; 0: never
  int act_at = 0;     // run action during this DoEvents call; 0: never
  std::function<void()> action;

 private:
  PosixPlatform inner_;
  ProgressEvents* events_ = nullptr;
  int do_events_ = 0;
};

// Codes a feed must pass over: the register looks codes up with like, where these match other
// currencies' rows ('_', '%', and '\' as PostgreSQL's escape) or make the lookup fail on every
// later run (a pattern SQLite finds too complex, a trailing escape that PostgreSQL refuses).
inline std::vector<std::string> CodesTheRegisterWouldTakeAsPatterns() {
  return {"___", "%", "U_D", "E%", "US\\D", "SEK\\", std::string(size_t{1} << 20, 'A')};
}

// Codes a feed must pass over as well: bytes that are no UTF-8 text, which PostgreSQL refuses
// and SQLite keeps. A stray byte (0xFF, written in octal), Windows-1252 letters, a character cut
// short, a surrogate, an overlong form.
inline std::vector<std::string> CodesThatAreNoUtf8Text() {
  return {"U\377D", "D\xD8K", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAFX"};
}

inline constexpr const char* kE2eLayout =
    "name\tlabel\n"
    "err_updating_line\tFeil ved oppdatering av linje %1\n";

}  // namespace zelkor::testing
