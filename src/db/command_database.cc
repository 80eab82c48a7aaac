#include "db/command_database.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/base/failure.h"
#include "core/base/text.h"

namespace zelkor {

template <typename Query>
RecordSet CommandDatabase::Rows(const Query& query, size_t max_rows) {
  RecordSet rows;
  if (Fetch(query, &rows, max_rows) != DbOutcome::kDone) throw Failure(codes::kDatabase, error_);
  return rows;
}

// A refused query is false; a lost connection throws, since nothing after it can run.
template <typename Query>
bool CommandDatabase::Open(const Query& query, std::string_view name) {
  RecordSet rows;
  switch (Fetch(query, &rows, SIZE_MAX)) {
    case DbOutcome::kDone:
      record_sets_.Open(name, std::move(rows));
      return true;
    case DbOutcome::kRefused:
      return false;
    case DbOutcome::kLost:
      break;
  }
  throw Failure(codes::kDatabase, error_);
}

HostValue CommandDatabase::getsql(std::string_view query, std::string_view field,
                                  const HostValue& def) {
  return Rows(query, 1).FirstRowField(field, def);
}

HostValue CommandDatabase::getsql(const SqlStatement& query, std::string_view field,
                                  const HostValue& def) {
  return Rows(query, 1).FirstRowField(field, def);
}

bool CommandDatabase::RunSql(std::string_view query, std::string_view name) {
  return Open(query, name);
}

bool CommandDatabase::RunSql(const SqlStatement& query, std::string_view name) {
  return Open(query, name);
}

RecordSet CommandDatabase::Select(std::string_view query) { return Rows(query, SIZE_MAX); }

RecordSet CommandDatabase::Select(const SqlStatement& query) { return Rows(query, SIZE_MAX); }

void CommandDatabase::CreateMissingSchema(const Dialect& dialect, const std::string& where) {
  const std::string in = where.empty() ? "" : " in" + where;
  if (dialect.schema.empty()) {
    throw Failure(codes::kDatabase, "cannot create the tables" + in +
                                        ": the gateway does not know this server's SQL");
  }
  std::set<std::string> present;
  if (!dialect.catalog.empty()) {
    RecordSet rows;
    if (Fetch(std::string_view(dialect.catalog), &rows, SIZE_MAX) != DbOutcome::kDone)
      throw Failure(codes::kDatabase, "cannot read the catalog of" + where + ": " + error_);
    for (const std::vector<HostValue>& row : rows.rows) {
      const std::string* schema = row[0].get_if<std::string>();
      const std::string* table = row[1].get_if<std::string>();
      if (schema) present.insert(*schema);
      if (schema && table) present.insert(*schema + "." + AsciiLower(*table));
    }
  }
  for (const SchemaPart& part : dialect.schema) {
    if (present.contains(part.name)) continue;
    for (const std::string& create : part.creates) {
      if (!execute(create))
        throw Failure(codes::kDatabase, "cannot create the tables" + in + ": " + error_);
    }
    const std::string error = error_;
    for (const std::string& help : part.helps) execute(help);
    error_ = error;
  }
}

int32_t CommandDatabase::Count(std::string_view name) {
  return static_cast<int32_t>(record_sets_.Find(name).rows.size());
}

HostValue CommandDatabase::getfield(std::string_view field, std::string_view name,
                                    const HostValue& def) {
  return record_sets_.Find(name).FirstRowField(field, def);
}

std::string CommandDatabase::getString(std::string_view name, char column_separator,
                                       char row_separator) {
  return record_sets_.Text(name, column_separator, row_separator, regional_);
}

void CommandDatabase::CloseRS(std::string_view name) { record_sets_.Close(name); }

std::string DatabaseInUseText(long waited_s) {
  return "the database is in use by another run or writer; gave up after waiting " +
         std::to_string(waited_s) + " s for it";
}

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool PauseBeforeAskingAgain(int64_t start_ms, long timeout_s, int64_t* pause_ms) {
  const int64_t left = start_ms + timeout_s * 1000 - SteadyMilliseconds();
  if (left <= 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(*pause_ms, left)));
  *pause_ms = std::min<int64_t>(*pause_ms * 2, 250);
  return true;
}

}  // namespace zelkor
