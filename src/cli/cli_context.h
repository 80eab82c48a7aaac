#pragma once

#include <memory>
#include <string>

#include "core/host/user_context.h"
#include "core/platform.h"
#include "db/command_database.h"
#include "db/database_access.h"

namespace zelkor::cli {

// The command's user context: the chosen database, the layout text and the date order.
class CliUserContext final : public UserContext {
 public:
  CliUserContext(std::unique_ptr<CommandDatabase> db, std::string layout, std::string date_order)
      : db_(std::move(db)), layout_(std::move(layout)), date_order_(std::move(date_order)) {}

  DatabaseGateway& db() override { return *db_; }
  // The same database with what the command does beyond the host's calls.
  CommandDatabase& database() { return *db_; }
  HostValue GetLayout(std::string_view name) override;
  HostValue Textdateformat() override { return HostValue(date_order_); }

 private:
  std::unique_ptr<CommandDatabase> db_;
  std::string layout_;
  std::string date_order_;
};

// The built-in layout "valuta": the columns "name" and "label" and the texts the feeds need.
extern const char* const kBuiltInLayout;

// Opens the database of a --db address: "sqlite:PATH" (or a bare path), a PostgreSQL URL or
// connection string, or "odbc:CONNECTION TEXT", with access in place of settings.access. Throws
// Failure when it cannot be opened.
std::unique_ptr<CommandDatabase> OpenDatabase(const std::string& url, const Regional& regional,
                                              const std::string& date_order,
                                              DatabaseSettings settings = {},
                                              DatabaseAccess access = DatabaseAccess::kReadWrite);
// Creates the host tables that are missing and fills m..Landkoder when it is empty. Returns
// the number of country rows written. Throws Failure when the database refuses.
int PrepareDatabase(CommandDatabase& db);
// The address with any password left out, for messages.
std::string DisplayUrl(const std::string& url);

}  // namespace zelkor::cli
