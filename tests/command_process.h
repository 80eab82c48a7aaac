#pragma once

// The command as a process of its own beside the test, and readers of the tables it wrote, for
// the tests that kill, cancel or overlap runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zelkor::testing {

// The command as its own process, with stdout and stderr to files of the test.
class Command {
 public:
  Command(const std::vector<std::string>& arguments, const std::filesystem::path& err) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(ZELKOR_BINARY));
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::unsetenv("ZELKOR_DB");
      ::execv(ZELKOR_BINARY, argv.data());
      ::_exit(127);
    }
  }
  void Signal(int signal) const { ::kill(pid_, signal); }
  pid_t pid() const { return pid_; }
  // The wait status, or nullopt when the process is still running after limit (it is then
  // killed), so that a test of a hang fails rather than hangs.
  std::optional<int> WaitFor(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        return std::nullopt;
      }
      ::usleep(20000);
    }
    return status;
  }
  // The wait status.
  int Wait() const {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Runs sql on the SQLite file; a failure fails the test with SQLite's text.
inline void ExecOnSqliteFile(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

inline std::string Query(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql.c_str(),
        [](void* text, int columns, char** values, char**) {
          for (int i = 0; i < columns; ++i) {
            *static_cast<std::string*>(text) += values[i] ? values[i] : "NULL";
            *static_cast<std::string*>(text) += i + 1 < columns ? "|" : "\n";
          }
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

// The daily table of a PostgreSQL database, one row a line.
inline std::string PostgresTable(const std::string& conninfo) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()), &PQfinish);
  std::unique_ptr<PGresult, decltype(&PQclear)> result(
      PQexec(conn.get(), "select vdato, kurs, kode, faktor from c.valuta_dag order by kode, vdato"),
      &PQclear);
  std::string out;
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
    return "<" + std::string(PQerrorMessage(conn.get())) + ">";
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    for (int column = 0; column < PQnfields(result.get()); ++column) {
      out += PQgetvalue(result.get(), row, column);
      out += column + 1 < PQnfields(result.get()) ? "|" : "\n";
    }
  }
  return out;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zelkor::testing
