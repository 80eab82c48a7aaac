// The test server and the fixture generators, checked against the real HTTP client of the
// Linux platform: what later end-to-end tests rely on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "core/base/failure.h"
#include "core/base/version.h"
#include "core/util/settings_regional.h"
#include "fakes.h"
#include "posix/posix_platform.h"
#include "posix/xml_reader.h"
#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor {
namespace {

using testing::HttpServer;

// Keeps empty pieces, so "a;;b" gives {"a", "", "b"} and "x\n" gives {"x", ""}. This lets a test
// see a final line feed.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1)
    parts.emplace_back(text.substr(start, end - start));
  parts.emplace_back(text.substr(start));
  return parts;
}

TEST(NorwegianAnswer, LooksLikeTheServiceAnswer) {
  const std::string answer = testing::NorwegianAnswer({2023, 9, 19}, {2026, 9, 18});
  std::vector<std::string> lines = SplitAt(answer, '\n');
  ASSERT_EQ(lines.back(), "");  // a final line feed
  lines.pop_back();
  // 38 series over three years of business days lands in this range.
  EXPECT_GE(lines.size(), 28000u);
  EXPECT_LE(lines.size(), 31000u);
  EXPECT_EQ(lines[0],
            "FREQ;Frekvens;BASE_CUR;Basisvaluta;QUOTE_CUR;Kvoteringsvaluta;TENOR;L\xC3\xB8petid;"
            "DECIMALS;CALCULATED;UNIT_MULT;Multiplikator;COLLECTION;Innsamlingstidspunkt;"
            "TIME_PERIOD;OBS_VALUE");

  // These currencies must carry "2;Hundre" in the UNIT_MULT and Multiplikator columns (fields 10
  // and 11); every other currency must carry "0;Enheter".
  const std::set<std::string> per_hundred = {"DKK", "SEK", "JPY", "CHF", "CNY", "CZK", "HUF",
                                             "IDR", "INR", "ISK", "KRW", "MXN", "RON", "THB",
                                             "TRY", "TWD", "VND", "BDT", "MMK", "PHP", "PKR"};
  std::vector<std::string> order;
  std::set<std::string> dates;
  int grouped = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto fields = SplitAt(lines[i], ';');
    ASSERT_EQ(fields.size(), 16u) << lines[i];
    // An entry is added only when the base currency changes. A series split into two blocks would
    // appear twice and fail the comparison below.
    if (order.empty() || order.back() != fields[2]) order.push_back(fields[2]);
    EXPECT_EQ(fields[10] + ";" + fields[11],
              per_hundred.count(fields[2]) ? "2;Hundre" : "0;Enheter")
        << lines[i];
    dates.insert(fields[14]);
    // Field 15, OBS_VALUE, must use a decimal comma.
    EXPECT_NE(fields[15].find(','), std::string::npos) << lines[i];
    // The counted byte pair may appear only in CHF values, and in fewer than 300 lines.
    if (fields[15].find("\xC2\xA0") != std::string::npos) {
      ++grouped;
      EXPECT_EQ(fields[2], "CHF");
    }
  }
  EXPECT_EQ(order, testing::NorwegianSeriesCodes());  // one block per series
  EXPECT_EQ(order.size(), 38u);
  // The service's order is kept rather than sorted, and the feed must not assume sorting.
  EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));
  EXPECT_GT(grouped, 0);
  EXPECT_LT(grouped, 300);
  // Business days only: a Saturday, a Sunday, 17 May, Christmas Eve and Good Friday are absent.
  for (const char* closed : {"2026-09-19", "2026-09-20", "2025-05-17", "2024-12-24", "2025-04-18"})
    EXPECT_EQ(dates.count(closed), 0u) << closed;
  EXPECT_EQ(dates.count("2026-09-18"), 1u);
  EXPECT_EQ(*dates.begin(), "2023-09-19");

  // The same arguments reproduce the answer byte for byte, while another seed changes it.
  EXPECT_EQ(answer, testing::NorwegianAnswer({2023, 9, 19}, {2026, 9, 18}));
  EXPECT_NE(answer, testing::NorwegianAnswer({2023, 9, 19}, {2026, 9, 18}, {.seed = 2}));
  const std::string crlf = testing::NorwegianAnswer(
      {2026, 9, 14}, {2026, 9, 18}, {.crlf = true, .final_line_break = false, .codes = {"USD"}});
  // Five USD days without a final break: header plus 5 lines gives 6 pieces and 5 carriage
  // returns, since the last line has no terminator.
  EXPECT_EQ(SplitAt(crlf, '\n').size(), 6u);
  // Field 13 of a line ends in " CET", directly before the TIME_PERIOD field.
  EXPECT_NE(SplitAt(crlf, '\n').back().find(" CET;2026-09-18;"), std::string::npos);
  EXPECT_EQ(std::count(crlf.begin(), crlf.end(), '\r'), 5);
}

TEST(DanishXml, LooksLikeTheBankFile) {
  const std::string file = testing::DanishXml(5, {.bom = true, .decimal_mark = ','});
  ASSERT_EQ(file.substr(0, 3), "\xEF\xBB\xBF");
  testing::FakeXmlRecorder tree;
  ReadXmlDocument(file, file.size(), tree);
  const testing::FakeXml& root = tree.root;
  EXPECT_EQ(root.base_name, "Envelope");
  // The third child of the envelope holds one element per day, newest first.
  const testing::FakeXml& container = root.children.at(2);
  ASSERT_EQ(container.children.size(), 5u);
  // 18 September 2026 is a Friday: the four days before it and no weekend.
  const char* days[] = {"2026-09-18", "2026-09-17", "2026-09-16", "2026-09-15", "2026-09-14"};
  for (size_t d = 0; d < 5; ++d) {
    const testing::FakeXml& day = container.children[d];
    EXPECT_EQ(day.attributes.at(0).second, days[d]);
    ASSERT_EQ(day.children.size(), 30u);
    for (const testing::FakeXml& rate : day.children) {
      ASSERT_EQ(rate.attributes.size(), 3u);
      EXPECT_EQ(rate.attributes[0].first, "rate");
      EXPECT_NE(rate.attributes[0].second.find(','), std::string::npos);
      EXPECT_EQ(rate.attributes[1].first, "currency");
      EXPECT_EQ(rate.attributes[2].first, "name");
    }
  }
  // The newest day's first rate is EUR.
  EXPECT_EQ(container.children[0].children[0].attributes[1].second, "EUR");

  // The days the bank does not publish are left out: 1 May 2026 is a Friday.
  const std::string may = testing::DanishXml(2, {.last_day = {2026, 5, 4}, .codes = {"USD"}});
  // Two days ending Monday 4 May: the Friday holiday and the weekend are skipped, so the other day
  // is 30 April.
  EXPECT_NE(may.find("time=\"2026-04-30\""), std::string::npos);
  EXPECT_EQ(may.find("time=\"2026-05-01\""), std::string::npos);
  EXPECT_EQ(testing::DanishXml(3), testing::DanishXml(3));
}

class HttpClientTest : public ::testing::Test {
 protected:
  // The limits are a 2 s connect timeout, a 1 s total timeout and a 1 MiB body. The timeout routes
  // and the /huge routes below rely on these.
  HttpClientTest()
      : regional_(*RegionalSettings::Profile("iso")),
        platform_(regional_, HttpSettings{.connect_timeout_s = 2,
                                          .total_timeout_s = 1,
                                          .max_body_bytes = size_t{1} << 20}) {}

  std::unique_ptr<HttpRequest> Get(const std::string& url) {
    auto request = platform_.CreateHttpRequest();
    request->Open("GET", url);
    request->Send();
    return request;
  }
  // Returns the code of the Failure that Get throws, or 0 when it throws nothing. The request
  // itself is dropped.
  int32_t FailureOf(const std::string& url) {
    try {
      Get(url);
    } catch (const Failure& failure) {
      EXPECT_FALSE(failure.description().empty());
      return failure.code();
    }
    return 0;
  }

  SettingsRegional regional_;
  PosixPlatform platform_;
  HttpServer server_;
};

TEST_F(HttpClientTest, ServesAFixtureWithStatusBodyAndUserAgent) {
  const std::string answer = testing::NorwegianAnswer({2026, 9, 1}, {2026, 9, 18});
  const std::string target =
      "/api/data/EXR/B..NOK.SP?startPeriod=2023-09-18&endPeriod=2026-09-18&format=csv&locale=no";
  server_.Route(target, {.headers = {{"Content-Type", "text/csv;charset=UTF-8"}}, .body = answer});
  server_.Route("/api/data/EXR/B..NOK.SP", {.status = 404, .body = "No data"});

  auto request = Get(server_.Url(target));
  EXPECT_EQ(request->Status(), 200);
  EXPECT_EQ(request->StatusText(), "OK");
  EXPECT_EQ(request->TakeResponseText(), answer);

  // Another query on the same path gets the path's answer; an unknown path gets 404. Neither
  // is a failure of the request itself.
  auto other = Get(server_.Url("/api/data/EXR/B..NOK.SP?startPeriod=1900-01-01"));
  EXPECT_EQ(other->Status(), 404);
  EXPECT_EQ(other->StatusText(), "Not Found");
  EXPECT_EQ(other->TakeResponseText(), "No data");
  EXPECT_EQ(Get(server_.Url("/nothing"))->Status(), 404);

  // All three requests are recorded, the 404s included, with path and query kept apart.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/data/EXR/B..NOK.SP");
  EXPECT_EQ(requests[0].query, "startPeriod=2023-09-18&endPeriod=2026-09-18&format=csv&locale=no");
  EXPECT_EQ(requests[0].Header("user-agent"), std::string("zelkor/") + kVersion);
}

TEST_F(HttpClientTest, GzipRedirectsAndXml) {
  const std::string file = testing::DanishXml(20, {.bom = true});
  server_.Route("/valuta-hist.xml", {.body = file, .gzip = true});
  server_.Redirect("/DNDK/valuta.nsf/valuta-hist.xml", server_.Url("/valuta-hist.xml"), 301);

  auto request = Get(server_.Url("/DNDK/valuta.nsf/valuta-hist.xml"));
  EXPECT_EQ(request->Status(), 200);
  testing::FakeXmlRecorder tree;
  request->ReadXml(tree);
  EXPECT_EQ(tree.root.children.at(2).children.size(), 20u);
  EXPECT_EQ(request->TakeResponseText(), file);  // decoded
  EXPECT_EQ(request->TakeResponseText(), "") << "handed over, not copied";
  EXPECT_NE(server_.requests().back().Header("Accept-Encoding").find("gzip"), std::string::npos);

  // A 500 does not make Send throw. Reading this HTML body as XML is what ends in kXmlParse.
  server_.Route("/error", {.status = 500, .body = "<html><body>Error<br></body></html>"});
  auto error = Get(server_.Url("/error"));
  EXPECT_EQ(error->Status(), 500);
  try {
    testing::FakeXmlRecorder nothing;
    error->ReadXml(nothing);
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), codes::kXmlParse);
  }
}

TEST_F(HttpClientTest, LocalFiles) {
  // The process id keeps concurrent runs from sharing the file.
  const std::string path = ::testing::TempDir() + "zelkor_support_" + std::to_string(getpid());
  const std::string answer = testing::NorwegianAnswer({2026, 9, 14}, {2026, 9, 18});
  std::ofstream(path, std::ios::binary) << answer;
  auto request = Get("file://" + path);
  EXPECT_EQ(request->Status(), 200);
  EXPECT_EQ(request->TakeResponseText(), answer);
  std::remove(path.c_str());
  // Once the file is removed, the same URL must fail as not found.
  EXPECT_EQ(FailureOf("file://" + path), codes::kResourceNotFound);
  // A server cannot send the client to a local file.
  server_.Redirect("/to-file", "file:///etc/hostname");
  EXPECT_NE(FailureOf(server_.Url("/to-file")), 0);
}

TEST_F(HttpClientTest, FaultsEndInFailures) {
  using Fault = HttpServer::Fault;
  const std::string body(4000, 'x');
  server_.Route("/silent", {.fault = Fault::kNeverAnswer});
  server_.Route("/slow", {.body = body, .fault = Fault::kSlowTrickle});
  server_.Route("/truncated", {.body = body, .fault = Fault::kTruncatedBody});
  // A 1 MiB body makes sure the reset comes while the body is still being sent.
  server_.Route("/reset", {.body = std::string(1 << 20, 'x'), .fault = Fault::kResetMidBody});
  // One byte over the limit, announced in advance, and 3 MiB with no length sent, both end in
  // kTooLarge. Exactly the limit is accepted, as checked below.
  server_.Route("/huge", {.generated_bytes = (size_t{1} << 20) + 1});
  server_.Route("/huge-unannounced", {.generated_bytes = 3 << 20, .close_delimited = true});
  server_.Route("/almost-huge", {.generated_bytes = size_t{1} << 20});
  server_.RedirectLoop("/loop");

  struct Case {
    std::string url;
    int32_t code;
  };
  const Case cases[] = {
      {server_.Url("/silent"), codes::kTimeout},
      {server_.Url("/slow"), codes::kTimeout},
      {server_.Url("/truncated"), codes::kDownloadFailure},
      {server_.Url("/reset"), codes::kDownloadFailure},
      {server_.Url("/huge"), codes::kTooLarge},
      {server_.Url("/huge-unannounced"), codes::kTooLarge},
      {server_.Url("/loop"), codes::kRedirectFailed},
      {"http://127.0.0.1:" + std::to_string(HttpServer::ClosedPort()) + "/", codes::kCannotConnect},
      {"http://zelkor-test.invalid/", codes::kResourceNotFound},
      {"ftp://127.0.0.1/rates.xml", codes::kInvalidUrl},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.url), c.code) << c.url;
  EXPECT_EQ(Get(server_.Url("/almost-huge"))->TakeResponseText().size(), size_t{1} << 20);

  // The loop was followed five times after the first request, then given up.
  const auto requests = server_.requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return r.path == "/loop"; }),
            6);
}

TEST(HttpServer, StopsWhileAClientWaits) {
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  // One try: a second would find the server gone and fail another way.
  PosixPlatform platform(regional, HttpSettings{.total_timeout_s = 30, .retries = 0});
  int32_t code = 0;
  std::thread client;
  {
    HttpServer server;
    server.Route("/silent", {.fault = HttpServer::Fault::kNeverAnswer});
    client = std::thread([&] {
      auto request = platform.CreateHttpRequest();
      request->Open("GET", server.Url("/silent"));
      try {
        request->Send();
      } catch (const Failure& failure) {
        code = failure.code();
      }
    });
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }  // the server goes while the client waits for its answer
  // The join comes after the server is gone, so Send must return on its own.
  client.join();
  EXPECT_EQ(code, codes::kDownloadFailure);  // the connection closed without an answer
}

}  // namespace
}  // namespace zelkor
