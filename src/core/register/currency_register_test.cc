/*
 * Tests UpdateCurrency against an in-memory SQLite schema seen through a RecordingGateway, which
 * records the text of every executed statement. The tests therefore compare the exact SQL sent.
 * The fixture's Update helper clears that record, runs one update with a fresh user context in the
 * given date order, and returns the last statement. The expected texts show the platform's today
 * as 21/09/2020 in sist_oppdatert, beside the valid-from date.
 */
#include "core/register/currency_register.h"

#include <gtest/gtest.h>

#include "db/sqlite_driver.h"
#include "fakes.h"
#include "recording_gateway.h"

namespace zelkor {
namespace {

using testing::FakePlatform;
using testing::RecordingGateway;
using testing::TestUserContext;

class CurrencyRegisterTest : public ::testing::Test {
 protected:
  CurrencyRegisterTest()
      : platform_("nb-NO"),
        sqlite_(SqliteDatabase(":memory:", platform_.regional())),
        db_(sqlite_) {
    // The schema must exist before any test inserts rows; a failure is reported with the driver's
    // text.
    EXPECT_TRUE(sqlite_.EnsureSchema()) << sqlite_.m_error();
  }

  std::string Update(const std::string& code, int factor, double rate, const std::string& date,
                     const std::string& order = "dmy", const TextMatrix* matrix = nullptr) {
    TestUserContext us(db_, "", order);
    std::string error;
    db_.executes.clear();
    UpdateCurrency(us, platform_, code, *Currency::FromWhole(factor), *Currency::FromDouble(rate),
                   date, matrix, error);
    // Empty when the call executed no statement.
    return db_.executes.empty() ? "" : db_.executes.back();
  }

  FakePlatform platform_;
  CommandDatabase sqlite_;
  RecordingGateway db_;
};

TEST_F(CurrencyRegisterTest, InsertThenUpdateTextForText) {
  // Row 12 for NOK makes the next id 13. No row matches USD, so the first call inserts.
  ASSERT_TRUE(sqlite_.execute("insert into valuta (id, kode) values (12, 'NOK')"));
  EXPECT_EQ(
      Update("USD", 100, 895.47, "18.09.2020"),
      "insert into c..valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, "
      "sist_oppdatert, gyldig_fra_dato) values (13,'USD',895.47,895.47,895.47,100,'21/09/2020',"
      "'18/09/2020')");

  // With the USD row now present and one Landkoder row for USD, the second call updates id 13 and
  // adds the country and description.
  ASSERT_TRUE(
      sqlite_.execute("insert into Landkoder (valutakode, landkode, valuta) values "
                      "('USD','US','amerikanske dollar')"));
  EXPECT_EQ(Update("USD", 100, 895.47, "18.09.2020"),
            "update c..valuta set eurokurs=895.47, eurokjopskurs=895.47, eurokalkkurs=895.47, "
            "omregningsenhet=100, gyldig_fra_dato = '18/09/2020', Sist_oppdatert = '21/09/2020',"
            "landkode='US',beskrivelse='amerikanske dollar' where id=13");
}

TEST_F(CurrencyRegisterTest, DateLiteralsFollowTheHostOrder) {
  struct Case {
    const char* order;
    const char* literals;
  };
  // "MDY" is matched after lowering. " dmy" with its leading space matches no order and takes the
  // default, which is also dd/mm/yyyy.
  const Case cases[] = {{"dmy", "'21/09/2020','18/09/2020'"},
                        {"MDY", "'09/21/2020','09/18/2020'"},
                        {"ydm", "'2020/21/09','2020/18/09'"},
                        {"ymd", "'2020/09/21','2020/09/18'"},
                        {" dmy", "'21/09/2020','18/09/2020'"}};
  for (const Case& c : cases) {
    const std::string statement = Update("GBP", 1, 8.9475, "18.09.2020", c.order);
    EXPECT_NE(statement.find(std::string("8.9475,8.9475,8.9475,1,") + c.literals),
              std::string::npos)
        << c.order << ": " << statement;
    // Emptying the table makes every case insert again, so each case searches the same kind of
    // statement.
    ASSERT_TRUE(sqlite_.execute("delete from valuta"));
  }
}

TEST_F(CurrencyRegisterTest, SharedCurrencyHasNoCountryButTheFirstDescription) {
  // Two Landkoder rows for EUR give a count of 2, so no LandKode column is written, while
  // Beskrivelse gets the first row's 'euro'. The empty table gives id 1.
  ASSERT_TRUE(sqlite_.execute(
      "insert into Landkoder (valutakode, landkode, valuta) values ('EUR','DE','euro');"
      "insert into Landkoder (valutakode, landkode, valuta) values ('EUR','FR','euro (FR)')"));
  EXPECT_EQ(
      Update("EUR", 1, 10.5, "18.09.2020"),
      "insert into c..valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, "
      "sist_oppdatert, gyldig_fra_dato,Beskrivelse) values (1,'EUR',10.5,10.5,10.5,1,"
      "'21/09/2020','18/09/2020','euro')");
}

TEST_F(CurrencyRegisterTest, MatrixNameWinsOverTheCountryTable) {
  ASSERT_TRUE(
      sqlite_.execute("insert into Landkoder (valutakode, landkode, valuta) values "
                      "('SEK','SE','svenske kroner')"));
  TextMatrix matrix;
  // The matrix text is tab-separated with a header row; USD is named Dollar and SEK's name cell is
  // empty.
  matrix.SetMatrixText(
      "dato\trate\tcurrency\tfaktor\tname\n18.09.2020\t70\tUSD\t100\tDollar\n"
      "18.09.2020\t70\tSEK\t100\t\n");
  // USD has no Landkoder row, so the matrix name is the only description and no country is
  // written.
  EXPECT_NE(Update("USD", 100, 630, "18.09.2020", "dmy", &matrix).find(",'Dollar')"),
            std::string::npos);
  // SEK's empty matrix name falls back to the Landkoder valuta, next to its country.
  EXPECT_NE(Update("SEK", 100, 70, "18.09.2020", "dmy", &matrix).find(",'SE','svenske kroner')"),
            std::string::npos);
}

TEST_F(CurrencyRegisterTest, RefusedStatementGivesTheGatewayText) {
  ASSERT_TRUE(sqlite_.execute(
      "create trigger refuse before insert on valuta begin select raise(abort, 'nei'); end"));
  TestUserContext us(db_, "", "dmy");
  std::string error = "earlier";
  EXPECT_FALSE(UpdateCurrency(us, platform_, "USD", *Currency::FromWhole(1),
                              *Currency::FromWhole(9), "18.09.2020", nullptr, error));
  // The earlier text is replaced by the gateway's message.
  EXPECT_EQ(error, "nei");
}

TEST_F(CurrencyRegisterTest, UnreadableDateGivesAnEmptyLiteral) {
  // The run date is still written, while the unreadable valid-from date becomes two qualifiers
  // with nothing between them.
  EXPECT_NE(Update("USD", 1, 9, "not a date").find(",'21/09/2020','')"), std::string::npos);
}

}  // namespace
}  // namespace zelkor
