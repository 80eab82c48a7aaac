#pragma once

// A PostgreSQL server of a test's own, started and stopped through scripts/pg-test-server.sh:
// for tests that stop the server mid-run, which would fail the tests sharing the common one.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace zelkor::testing {

class PrivateServer {
 public:
  PrivateServer() {
    char dir[] = "/tmp/zelkor-pg-XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    FILE* out = popen(Command("start").c_str(), "r");
    if (!out) return;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, out)) url_ += buffer;
    if (pclose(out) != 0) url_.clear();
    while (!url_.empty() && url_.back() == '\n') url_.pop_back();
  }
  ~PrivateServer() {
    if (!dir_.empty()) Run("stop");
  }
  const std::string& url() const { return url_; }
  bool Run(const char* what) { return std::system(Command(what).c_str()) == 0; }

 private:
  std::string Command(const char* what) const {
    return std::string(ZELKOR_SOURCE_DIR) + "/scripts/pg-test-server.sh " + what + " " + dir_;
  }
  std::string dir_;
  std::string url_;
};

}  // namespace zelkor::testing
