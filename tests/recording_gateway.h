/*
 * Wraps a real gateway so that getsql, execute, RunSql and CloseRS calls are logged as text in
 * calls, in the order made, before being passed on; execute texts are also kept apart in executes.
 * Count, getfield, getString, m_error and dateQualifier pass straight through unrecorded.
 * TestUserContext hands a gateway to code under test and answers every layout request with the one
 * layout text it holds, counting the requests. Both hold the inner gateway by reference, so it
 * must outlive them.
 */
#pragma once

// A user context over a real gateway that records every call made on it, for tests that check
// the statements text for text and count the database work.

#include <memory>
#include <string>
#include <vector>

#include "core/host/user_context.h"

namespace zelkor::testing {

class RecordingGateway final : public DatabaseGateway {
 public:
  explicit RecordingGateway(DatabaseGateway& inner) : inner_(inner) {}

  // Each entry starts with the call's name, so one list shows all recorded kinds of call
  // interleaved.
  HostValue getsql(std::string_view query, std::string_view field, const HostValue& def) override {
    calls.push_back("getsql " + std::string(query));
    return inner_.getsql(query, field, def);
  }
  bool execute(std::string_view statements) override {
    calls.push_back("execute " + std::string(statements));
    // executes holds only execute texts, the list ExecutesStartingWith searches.
    executes.emplace_back(statements);
    return inner_.execute(statements);
  }
  std::string m_error() override { return inner_.m_error(); }
  bool RunSql(std::string_view query, std::string_view name) override {
    // The result set's name follows in brackets, e.g. "RunSql select 1 [rs]".
    calls.push_back("RunSql " + std::string(query) + " [" + std::string(name) + "]");
    return inner_.RunSql(query, name);
  }
  int32_t Count(std::string_view name) override { return inner_.Count(name); }
  HostValue getfield(std::string_view field, std::string_view name, const HostValue& def) override {
    return inner_.getfield(field, name, def);
  }
  std::string getString(std::string_view name, char column_separator, char row_separator) override {
    return inner_.getString(name, column_separator, row_separator);
  }
  void CloseRS(std::string_view name) override {
    calls.push_back("CloseRS " + std::string(name));
    inner_.CloseRS(name);
  }
  std::string dateQualifier() override { return inner_.dateQualifier(); }

  // Statements are recorded as their texts, what a host receives, and reach the real gateway as
  // statements.
  HostValue getsql(const SqlStatement& query, std::string_view field,
                   const HostValue& def) override {
    calls.push_back("getsql " + query.Text());
    return inner_.getsql(query, field, def);
  }
  bool execute(const SqlBatch& statements) override {
    // The batch's text is built once for both records; the inner gateway still receives the batch
    // itself.
    const std::string text = statements.Text();
    calls.push_back("execute " + text);
    executes.push_back(text);
    return inner_.execute(statements);
  }
  bool RunSql(const SqlStatement& query, std::string_view name) override {
    calls.push_back("RunSql " + query.Text() + " [" + std::string(name) + "]");
    return inner_.RunSql(query, name);
  }

  // Statements of execute calls whose text starts with prefix.
  std::vector<std::string> ExecutesStartingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    // rfind at position 0 matches only at the start, so this is a prefix test; an empty prefix
    // returns every execute.
    for (const auto& text : executes)
      if (text.rfind(prefix, 0) == 0) found.push_back(text);
    return found;
  }

  std::vector<std::string> calls;
  std::vector<std::string> executes;

 private:
  DatabaseGateway& inner_;
};

class TestUserContext final : public UserContext {
 public:
  TestUserContext(DatabaseGateway& db, std::string layout, std::string date_order = "ymd")
      : layout_(std::move(layout)), db_(db), date_order_(std::move(date_order)) {}
  DatabaseGateway& db() override { return db_; }
  HostValue GetLayout(std::string_view name) override {
    // The name is ignored; every call returns layout_ and raises the count tests can check.
    ++layout_requests;
    return HostValue(layout_);
  }
  HostValue Textdateformat() override { return HostValue(date_order_); }

  std::string layout_;
  int layout_requests = 0;

 private:
  DatabaseGateway& db_;
  std::string date_order_;
};

// A header row of column names, then one row whose label holds %1.
inline constexpr const char* kTestLayout =
    "name\tlabel\n"
    "err_updating_line\tFeil i linje %1\n";

}  // namespace zelkor::testing
