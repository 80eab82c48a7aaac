#pragma once

// The zelkor command as a user runs it: a separate process in a folder of the test's own, its
// exit code and its output.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelkor::testing {

struct CommandOutcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// text's lines, without their line breaks; a last line without one counts too.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// text as one word for the shell.
inline std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A folder named after the running test, emptied at the start and removed at the end.
class CommandFolder {
 public:
  CommandFolder()
      : dir_(std::filesystem::temp_directory_path() /
             ("zelkor-cmd-" + std::to_string(::getpid()) + "-" + TestName())) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~CommandFolder() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& dir() const { return dir_; }

  // Runs a shell command line in the folder, stdin from /dev/null.
  CommandOutcome Run(const std::string& command_line) const {
    const std::filesystem::path out = dir_ / ".out", err = dir_ / ".err";
    const std::string command = "cd '" + dir_.string() + "' && " + command_line + " >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    CommandOutcome outcome;
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadWholeFile(out);
    outcome.err = ReadWholeFile(err);
    return outcome;
  }
  // Runs zelkor with arguments (already quoted for the shell), ZELKOR_DB unset unless the
  // environment sets it.
  CommandOutcome Zelkor(const std::string& arguments, const std::string& environment = "") const {
    return Run("env -u ZELKOR_DB " + environment + " '" + ZELKOR_BINARY + "' " + arguments);
  }

 private:
  static std::string TestName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return name;
  }
  std::filesystem::path dir_;
};

}  // namespace zelkor::testing
