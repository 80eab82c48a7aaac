/*
 * Tests the choice of date pattern and the SQL date text using OrderContext, a user context that
 * answers only Textdateformat and can be told to throw. DateOrderFormat is expected to pass that
 * failure on, while SqlDate turns it into an empty text. Dates are written under three regional
 * profiles: iso writes "-" between the parts, while nb-NO and en-US both come out with "/".
 */
#include "core/register/sql_date.h"

#include <gtest/gtest.h>

#include "core/base/failure.h"
#include "core/util/settings_regional.h"

namespace zelkor {
namespace {

// A user context that only knows its date order; asking it fails when told to.
class OrderContext final : public UserContext {
 public:
  explicit OrderContext(HostValue order, bool fails = false)
      : order_(std::move(order)), fails_(fails) {}
  // These tests never reach the database, so asking for it throws.
  DatabaseGateway& db() override { throw Failure(codes::kNoObject, "no database"); }
  HostValue GetLayout(std::string_view) override { return HostValue(""); }
  HostValue Textdateformat() override {
    if (fails_) throw Failure(codes::kFail, "Object doesn't support this property or method");
    return order_;
  }

 private:
  HostValue order_;
  bool fails_;
};

TEST(DateOrderFormat, PicksThePatternOfTheOrder) {
  const struct {
    HostValue order;
    const char* pattern;
  } cases[] = {
      {HostValue("dmy"), "dd/mm/yyyy"},      {HostValue("mdy"), "mm/dd/yyyy"},
      {HostValue("ydm"), "yyyy/dd/mm"},      {HostValue("ymd"), "yyyy/mm/dd"},
      {HostValue("DMY"), "dd/mm/yyyy"},      {HostValue("Ymd"), "yyyy/mm/dd"},
      {HostValue("MDY"), "mm/dd/yyyy"},      {HostValue(" ymd"), "dd/mm/yyyy"},
      {HostValue("ymd "), "dd/mm/yyyy"},     {HostValue("y/m/d"), "dd/mm/yyyy"},
      {HostValue(""), "dd/mm/yyyy"},         {HostValue(), "dd/mm/yyyy"},
      {HostValue(int64_t{3}), "dd/mm/yyyy"}, {HostValue::MakeNull(), "dd/mm/yyyy"},
  };
  // Order names match in any case, but surrounding spaces, other separators, empty, missing, null
  // and integer values all give the default pattern.
  for (const auto& c : cases) {
    OrderContext context(c.order);
    EXPECT_EQ(DateOrderFormat(&context), c.pattern) << ::testing::PrintToString(c.pattern);
  }
  // Without a context there is no order to ask, so the default applies.
  EXPECT_EQ(DateOrderFormat(nullptr), "dd/mm/yyyy");
}

TEST(DateOrderFormat, PassesAFailureOfTheContextOn) {
  OrderContext context(HostValue("ymd"), /*fails=*/true);
  // The failure is not caught here; only SqlDate absorbs it.
  EXPECT_THROW(DateOrderFormat(&context), Failure);
}

class SqlDateTest : public ::testing::Test {
 protected:
  const Date sept18_ = *Date::FromCivil(2020, 9, 18);
  // Each profile brings its own date separator and reading of date texts.
  SettingsRegional iso_{*RegionalSettings::Profile("iso")};
  SettingsRegional nb_{*RegionalSettings::Profile("nb-NO")};
  SettingsRegional us_{*RegionalSettings::Profile("en-US")};
};

TEST_F(SqlDateTest, WritesEachOrder) {
  const struct {
    const char* order;
    const char* iso;     // date separator "-"
    const char* dotted;  // nb-NO, date separator "."
  } cases[] = {
      {"dmy", "18-09-2020", "18/09/2020"},   {"mdy", "09-18-2020", "09/18/2020"},
      {"ydm", "2020-18-09", "2020/18/09"},   {"ymd", "2020-09-18", "2020/09/18"},
      {"other", "18-09-2020", "18/09/2020"},
  };
  for (const auto& c : cases) {
    OrderContext context{HostValue(c.order)};
    EXPECT_EQ(SqlDate(HostValue(sept18_), &context, iso_), c.iso) << c.order;
    EXPECT_EQ(SqlDate(HostValue(sept18_), &context, nb_), c.dotted) << c.order;
    // en-US writes the same text as nb-NO for every order.
    EXPECT_EQ(SqlDate(HostValue(sept18_), &context, us_), c.dotted) << c.order;
  }
}

TEST_F(SqlDateTest, ValuesOfEveryKind) {
  OrderContext ymd{HostValue("ymd")};
  EXPECT_EQ(SqlDate(HostValue(*Date::FromCivil(2021, 3, 5)), &ymd, nb_), "2021/03/05");
  // A time of day is dropped; only the day part is written.
  EXPECT_EQ(SqlDate(HostValue(sept18_.WithTime(14, 30, 0)), &ymd, nb_), "2020/09/18");
  EXPECT_EQ(SqlDate(HostValue("18.09.2020"), &ymd, nb_), "2020/09/18");
  EXPECT_EQ(SqlDate(HostValue("18.09.2020 14:30"), &ymd, nb_), "2020/09/18");
  // Text is read in the profile's own order, so the en-US month-first text gives the same day.
  EXPECT_EQ(SqlDate(HostValue("9/18/2020"), &ymd, us_), "2020/09/18");
  // A numeric value is converted by ConvertToDate as well, and only its day part is written.
  EXPECT_EQ(SqlDate(HostValue(44092.75), &ymd, nb_), "2020/09/18");
  // Year 100 is zero-padded to four digits.
  EXPECT_EQ(SqlDate(HostValue(*Date::FromCivil(100, 1, 1)), &ymd, nb_), "0100/01/01");
  // Empty, unreadable, missing and null values all give the empty text.
  EXPECT_EQ(SqlDate(HostValue(""), &ymd, nb_), "");
  EXPECT_EQ(SqlDate(HostValue("no date"), &ymd, nb_), "");
  EXPECT_EQ(SqlDate(HostValue(), &ymd, nb_), "");
  EXPECT_EQ(SqlDate(HostValue::MakeNull(), &ymd, nb_), "");
  // A null context falls back to dd/mm/yyyy with nb-NO's "." replaced by "/".
  EXPECT_EQ(SqlDate(HostValue(sept18_), nullptr, nb_), "18/09/2020");
}

TEST_F(SqlDateTest, AFailingContextGivesTheEmptyText) {
  OrderContext failing(HostValue("ymd"), /*fails=*/true);
  // The context's failure is absorbed, so the result is empty rather than a throw.
  EXPECT_EQ(SqlDate(HostValue(sept18_), &failing, nb_), "");
}

}  // namespace
}  // namespace zelkor
