/*
 * Tests DownloadEcbAnswer against a fake platform whose answer is a FakeXml tree in the Cube
 * layout: an Envelope holding a Cube of day Cubes, each with a time attribute and rate Cubes that
 * carry a currency and a rate. One test feeds days that are unordered, repeated, undated and
 * without codes, then checks the days, counts and bounds read from them. The other checks that
 * each way of holding no usable day, and an HTTP error status, throws kDownloadFailure with a
 * description that names the cause.
 */
#include "core/feeds/ecb/ecb_answer.h"

#include <gtest/gtest.h>

#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "fakes.h"

namespace zelkor {
namespace {

using testing::FakeXml;

// Builds one node from a local name, its attributes in order and its children; the layout helpers
// below are all built from it.
FakeXml EcbElement(std::string name, std::vector<std::pair<std::string, std::string>> attributes,
                   std::vector<FakeXml> children = {}) {
  FakeXml node;
  node.base_name = std::move(name);
  node.attributes = std::move(attributes);
  node.children = std::move(children);
  return node;
}

FakeXml EcbRate(const std::string& code, const std::string& rate) {
  return EcbElement("Cube", {{"currency", code}, {"rate", rate}});
}

FakeXml EcbDayOf(const std::string& time, std::vector<FakeXml> rates) {
  return EcbElement("Cube", {{"time", time}}, std::move(rates));
}

// The days sit inside an unnamed Cube next to a subject element, so the reader must find them
// below the Envelope rather than at its top.
FakeXml EcbEnvelope(std::vector<FakeXml> days) {
  return EcbElement("Envelope", {},
                    {EcbElement("subject", {}), EcbElement("Cube", {}, std::move(days))});
}

// Each day's codes and rates as one line, oldest day first.
std::string DaysText(const EcbAnswer& answer) {
  // Quotes are written in the order they were kept, so the expected text also checks which rate of
  // a repeated code survives.
  std::string text;
  for (const EcbDay& day : answer.days) {
    text += IsoDateText(day.day);
    for (const EcbQuote& quote : day.quotes) text += " " + quote.code + "=" + quote.rate;
    text += "\n";
  }
  return text;
}

TEST(EcbAnswer, DaysOldestFirstEachCurrencyOnceADay) {
  testing::FakePlatform platform;
  platform.answer.xml = EcbEnvelope({
      EcbDayOf("2026-12-11",
               {EcbRate("USD", "1.1056"), EcbRate(" JPY ", "173.03"), EcbRate("USD", "9.99")}),
      EcbDayOf("2026-12-09", {EcbRate("USD", "1.1")}),
      EcbDayOf("2026-12-10", {EcbRate("USD", "1.2")}),
      EcbDayOf("2026-12-09", {EcbRate("USD", "7"), EcbRate("GBP", "0.85")}),  // again
      EcbDayOf("11.12.2026", {EcbRate("USD", "1.3"), EcbRate("JPY", "170")}),
      EcbDayOf("2026-12-08", {EcbElement("Cube", {{"rate", "1.4"}})}),  // no code
  });
  // Trace: the 11th keeps its first USD and the trimmed JPY. The 9th keeps USD 1.1 from its first
  // entry and gains GBP from the repeat. The 10th sorts between them. The undated day's two rates
  // go to undated_rates. The 8th has no coded rate, so it gives no day. That leaves 2 + 2 + 1 = 5
  // quotes.
  const EcbAnswer answer = DownloadEcbAnswer(platform, "https://ecb.test/daily.xml");
  EXPECT_EQ(DaysText(answer),
            "2026-12-09 USD=1.1 GBP=0.85\n"
            "2026-12-10 USD=1.2\n"
            "2026-12-11 USD=1.1056 JPY=173.03\n");
  EXPECT_EQ(answer.quotes, 5);
  EXPECT_EQ(answer.undated_rates, 2);
  EXPECT_EQ(IsoDateText(answer.oldest()), "2026-12-09");
  EXPECT_EQ(IsoDateText(answer.newest()), "2026-12-11");
  EXPECT_EQ(answer.address, "https://ecb.test/daily.xml");
}

TEST(EcbAnswer, NoDayOrAnErrorStatusIsAFailedDownloadThatSaysWhy) {
  const struct {
    const char* name;
    int status;
    FakeXml xml;
    const char* text;
  } cases[] = {
      {"an empty container", 200, EcbEnvelope({}), "holds no day of rates (an empty rate table"},
      {"days without rates", 200, EcbEnvelope({EcbDayOf("2026-12-11", {})}),
       "holds no day of rates"},
      {"rates without a code", 200,
       EcbEnvelope({EcbDayOf("2026-12-11", {EcbElement("Cube", {{"rate", "1.1"}})})}),
       "holds no day of rates"},
      {"only undated days", 200, EcbEnvelope({EcbDayOf("soon", {EcbRate("USD", "1.1")})}),
       "holds no day of rates"},
      {"the Danish bank's own layout", 200,
       EcbElement("exchangerates", {},
                  {EcbElement("dailyrates", {{"id", "2026-12-11"}},
                              {EcbElement("currency", {{"code", "USD"}, {"rate", "674.52"}})})}),
       "holds no day of rates"},
      {"HTTP 404", 404, EcbEnvelope({EcbDayOf("2026-12-11", {EcbRate("USD", "1.1")})}),
       "HTTP status 404 Error from https://ecb.test/x.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakePlatform platform;
    // A fresh platform for each case keeps one case's status and tree out of the next.
    platform.answer.status = c.status;
    platform.answer.xml = c.xml;
    try {
      DownloadEcbAnswer(platform, "https://ecb.test/x.xml");
      // Reached only when the download returned, and every case here must throw.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), codes::kDownloadFailure);
      // Only part of the description is matched, so the wording around the cause can change
      // without failing the test.
      EXPECT_NE(failure.description().find(c.text), std::string::npos) << failure.description();
    }
  }
}

}  // namespace
}  // namespace zelkor
