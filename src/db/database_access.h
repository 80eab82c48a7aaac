#pragma once

namespace zelkor {

// How a driver opens its database. Read-only is for commands that must leave it as it was:
// the database itself refuses every write, not just the command's own code.
enum class DatabaseAccess { kReadWrite, kReadOnly };

// How a database is opened and how long it is waited for, for every kind of database. A
// connection text's own connect timeout wins.
struct DatabaseSettings {
  DatabaseAccess access = DatabaseAccess::kReadWrite;
  long connect_timeout_s = 15;  // servers: the login and each wait for the connection
  // Servers: the server ends a statement that runs longer, and one that does not even answer
  // is given up the connect timeout later. 0: no limit.
  long statement_timeout_s = 120;
  // How long a run waits for another run or writer: the overlap lock, and on SQLite every
  // lock from the opening on.
  long lock_timeout_s = 60;
};

}  // namespace zelkor
