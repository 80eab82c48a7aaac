// Bytes that are not UTF-8 where the command reads them (a code in the bank's answer, a
// database's file name, a host's tables written in Windows-1252) through the real command: each
// output stays UTF-8 text, shows U+FFFD where such a byte was, and the exit code is the run's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_context.h"
#include "core/util/settings_regional.h"
#include "own_names.h"
#include "support/fixtures.h"
#include "zelkor_command.h"
#ifdef ZELKOR_WITH_POSTGRES
#include "pg_test_server.h"
#endif

namespace zelkor::testing {
namespace {

namespace fs = std::filesystem;

const std::string kReplacement = "\xEF\xBF\xBD";
constexpr CivilDate kFirstAnswerDay{2026, 9, 1};
constexpr CivilDate kLastAnswerDay{2026, 9, 18};
const std::vector<std::string> kCodes = {"USD", "EUR", "SEK"};

// How the tables of a database start out before its first case.
enum class TableStart {
  kEmpty,         // no file, no tables
  kHostsOldRows,  // the clean answer imported, then rows an old Windows host wrote
};

class OutputBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NorwegianAnswerOptions options;
    options.codes = kCodes;
    const std::string clean = NorwegianAnswer(kFirstAnswerDay, kLastAnswerDay, options);
    std::ofstream(folder_.dir() / "clean.csv", std::ios::binary) << clean;
    // A line whose code holds 0xFF (in octal), among the others, dated the newest day.
    std::ofstream(folder_.dir() / "hostile.csv", std::ios::binary)
        << clean
        << "B;Virkedag;U\377D;n;NOK;Norske kroner;SP;Spot;4;false;0;Enheter;C;t;2026-09-18;9,5\n";
  }

  // The address of a database named in a case: "postgres" is a scratch database of the test
  // server (empty without one); any other name an SQLite file in the folder, given relative to
  // it as a user would.
  std::string Address(const std::string& name) {
    if (name != "postgres") return "sqlite:" + name;
#ifdef ZELKOR_WITH_POSTGRES
    const char* url = std::getenv("ZELKOR_TEST_PG_URL");
    if (url && *url) {
      if (!scratch_) scratch_ = std::make_unique<PostgresScratchDatabase>(url);
      return scratch_->conninfo();
    }
#endif
    return "";
  }

  void Prepare(const std::string& address, TableStart start) {
    if (start == TableStart::kEmpty) return;
    ASSERT_EQ(folder_.Zelkor("nok -q --no-progress --source clean.csv --db " + ShellQuoted(address))
                  .exit_code,
              0);
    const SettingsRegional regional(*RegionalSettings::Profile("iso"));
    const std::string path = (folder_.dir() / address.substr(address.find(':') + 1)).string();
    auto db = cli::OpenDatabase("sqlite:" + path, regional, "ymd");
    // A code and a description in Windows-1252, a day apart and a move of 100 % between them.
    ASSERT_TRUE(db->execute(
        InOwnNames("insert into c..valuta_dag (vdato, kurs, kode, faktor) values "
                   "('2026-09-17',1.5,'D\xD8K',1);"
                   "insert into c..valuta_dag (vdato, kurs, kode, faktor) values "
                   "('2026-09-18',3,'D\xD8K',1);"
                   "insert into c..valuta (id, kode, eurokurs, omregningsenhet, gyldig_fra_dato, "
                   "beskrivelse) values (1000,'D\xD8K',1.5,1,'2026-09-17','Norske kr\xF8ner');"
                   "insert into m..Landkoder (valutakode, landkode, valuta) values "
                   "('D\xD8K','DK','Norske kr\xF8ner')",
                   db->dialect().naming)))
        << db->m_error();
  }

  // Whether a strict decoder, not the command's own, reads the text as UTF-8.
  bool DecodesAsUtf8(const std::string& text) {
    const fs::path file = folder_.dir() / "decoded";
    std::ofstream(file, std::ios::binary) << text;
    return folder_
               .Run(
                   "/usr/bin/python3 -c \"import sys; open(sys.argv[1], 'rb').read()"
                   ".decode('utf-8', 'strict')\" " +
                   file.string())
               .exit_code == 0;
  }

  CommandFolder folder_;
#ifdef ZELKOR_WITH_POSTGRES
  std::unique_ptr<PostgresScratchDatabase> scratch_;
#endif
};

TEST_F(OutputBytesTest, EveryOutputIsUtf8AndTheExitCodeIsTheRuns) {
  const int64_t clean_rows = static_cast<int64_t>(
      kCodes.size() * NorwegianBusinessDays(kFirstAnswerDay, kLastAnswerDay).size());
  const std::string firma = "firma" + kReplacement + ".db";
  const std::string dkk = "D" + kReplacement + "K";
  const struct Case {
    const char* name;
    const char* database;  // see Address; each starts as its first case says
    TableStart start;
    const char* arguments;
    int exit_code;
    std::string shown;          // on stdout or stderr; "" for no U+FFFD at all
    int64_t rows_written = -1;  // of the JSON document's database; -1: not looked at
  } cases[] = {
      // The feed passes over the code: nothing of it shows, every other line is stored.
      {"code 0xFF on SQLite", "koder.db", TableStart::kEmpty,
       "nok --json --no-progress --source hostile.csv", 0, "", clean_rows},
      {"code 0xFF on PostgreSQL", "postgres", TableStart::kEmpty,
       "nok --json --no-progress --source hostile.csv", 0, "", clean_rows},
      {"file name 0xF8: nok --json", "firma\xF8.db", TableStart::kEmpty,
       "nok --json --no-progress --source clean.csv", 0, firma, clean_rows},
      {"file name 0xF8: status --json", "firma\xF8.db", TableStart::kEmpty, "status --json", 0,
       firma},
      {"file name 0xF8: status", "firma\xF8.db", TableStart::kEmpty, "status", 0, firma},
      {"file name 0xF8: a database that cannot be read", "mangler\xF8.db", TableStart::kEmpty,
       "status --json", 3, "mangler" + kReplacement},
      {"Windows-1252 rows: status", "vert.db", TableStart::kHostsOldRows, "status", 0, dkk},
      {"Windows-1252 rows: status --json", "vert.db", TableStart::kHostsOldRows, "status --json", 0,
       dkk},
      {"Windows-1252 rows: status --check --json (a move of 100 %)", "vert.db",
       TableStart::kHostsOldRows, "status --check --json", 1, dkk},
      {"Windows-1252 rows: status --check", "vert.db", TableStart::kHostsOldRows, "status --check",
       1, dkk},
      {"Windows-1252 rows: report --html", "vert.db", TableStart::kHostsOldRows, "report --html -",
       0, dkk},
      // The register refresh takes the code's newest rate: its register row changes.
      {"Windows-1252 rows: nok --json", "vert.db", TableStart::kHostsOldRows,
       "nok --json --no-progress --source clean.csv", 0, dkk, 0},
  };
  std::map<std::string, bool> prepared;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = Address(c.database);
    if (address.empty()) continue;  // no PostgreSQL server for this run
    if (!prepared[address]) {
      prepared[address] = true;
      Prepare(address, c.start);
    }
    const CommandOutcome outcome =
        folder_.Zelkor(std::string(c.arguments) + " --db " + ShellQuoted(address));
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    EXPECT_TRUE(DecodesAsUtf8(outcome.out)) << outcome.out;
    EXPECT_TRUE(DecodesAsUtf8(outcome.err)) << outcome.err;
    const std::string both = outcome.out + outcome.err;
    if (c.shown.empty()) {
      EXPECT_EQ(both.find(kReplacement), std::string::npos) << both;
    } else {
      EXPECT_NE(both.find(c.shown), std::string::npos) << both;
    }
    if (std::string(c.arguments).find("--json") == std::string::npos) continue;
    const nlohmann::json document = nlohmann::json::parse(outcome.out, nullptr, false);
    if (document.is_discarded()) {
      ADD_FAILURE() << "no JSON document: " << outcome.out;
      continue;
    }
    EXPECT_EQ(document["exit_code"], c.exit_code);
    if (c.rows_written >= 0) EXPECT_EQ(document["databases"][0]["rows_written"], c.rows_written);
  }
}

}  // namespace
}  // namespace zelkor::testing
