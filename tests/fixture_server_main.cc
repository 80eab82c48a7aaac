// Serves realistic answers of both feeds on 127.0.0.1 for whole-process runs (benchmarks, the
// Windows tests): the Norwegian three years up to 11 December 2026 under the bank's path, as
// the bank serves them (the lines from startPeriod to endPeriod, 404 when there are none), and
// an XML rate file of about 32 000 rates under /dk.xml, and the Riksbank's API under /swea/v1
// (support/riksbank_api.h: 33 series over three years up to 11 December 2026; the key
// "fixture-key" lifts its limit of 5 requests a minute). Prints the port, then serves until
// stdin closes.
//
//   zelkor_fixture_server [--files DIR] [--log FILE] [--shapes] [XML_DAYS]
//
// --shapes adds hostile answers for the memory benchmark, 200 MB or more once decoded unless
// said otherwise:
//   /shapes/junk-lines          64-byte lines of junk, with Content-Length
//   /shapes/junk-lines-chunked  the same, chunked (no size known up front)
//   /shapes/empty-lines         nothing but line breaks, chunked
//   /shapes/empty-lines-under-limit  line breaks, one byte short of 64 MiB, chunked
//   /shapes/gzip-bomb           1 GiB of line breaks, gzip-encoded into about 1 MB
//   /shapes/large-xml           a well-formed rate file of about 60 MB (under the default limit)
// Each also answers under PATH/api/data/EXR/B..NOK.SP.
// --files DIR adds what the Windows suites ask for, each bank under a path prefix of its own:
//   /nok/<name>/api/data/EXR/B..NOK.SP   DIR/nok_<name>.csv, or for "batch" a generated answer
//                                        of more than one batch of inserts (two series of 82 days)
//   /dk/<file>                           DIR/<file>
// and prints a second line: a port on 127.0.0.1 where nothing listens. Anything else is 404.
// --log FILE writes the request lines ("GET <target>") there when the server stops.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/fixtures.h"
#include "support/http_server.h"
#include "support/norwegian_api.h"
#include "support/riksbank_api.h"

namespace {

using zelkor::testing::HttpServer;

constexpr char kNorwegianPath[] = "/api/data/EXR/B..NOK.SP";

HttpServer::Response Answer(std::string body, std::string content_type) {
  HttpServer::Response response;
  // No client-side cache may answer a later run with an earlier body.
  response.headers = {{"Content-Type", std::move(content_type)}, {"Cache-Control", "no-store"}};
  response.body = std::move(body);
  return response;
}

void RouteFiles(HttpServer& server, const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    if (name.starts_with("nok_") && name.ends_with(".csv")) {
      const std::string series = name.substr(4, name.size() - 8);
      server.Route("/nok/" + series + kNorwegianPath, Answer(body.str(), "text/csv;charset=UTF-8"));
    } else {
      server.Route("/dk/" + name,
                   Answer(body.str(), name.ends_with(".xml") ? "text/xml" : "text/plain"));
    }
  }
  zelkor::testing::NorwegianAnswerOptions batch;
  batch.codes = {"USD", "SEK"};
  server.Route(
      std::string("/nok/batch") + kNorwegianPath,
      Answer(NorwegianAnswer({2023, 1, 2}, {2023, 4, 28}, batch), "text/csv;charset=UTF-8"));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelkor::testing;
  int xml_days = 1067;
  bool shapes = false;
  std::string files, log;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--shapes") {
      shapes = true;
    } else if (argument == "--files" && i + 1 < argc) {
      files = argv[++i];
    } else if (argument == "--log" && i + 1 < argc) {
      log = argv[++i];
    } else {
      xml_days = std::stoi(argument);
    }
  }
  HttpServer server;
  ServeNorwegianApi(server, NorwegianAnswer({2023, 12, 12}, {2026, 12, 11}));
  HttpServer::Response danish;
  danish.headers = {{"Content-Type", "text/xml"}};
  danish.body = DanishXml(xml_days);
  server.Route("/dk.xml", danish);
  const RiksbankApi riksbank(server, RiksbankApiOptions{});

  if (shapes) {
    // Each shape also answers under the Norwegian path, so that it can be the nok command's
    // --source.
    auto shape = [&](const std::string& path, const HttpServer::Response& response) {
      server.Route(path, response);
      server.Route(path + "/api/data/EXR/B..NOK.SP", response);
    };
    constexpr size_t kShape = size_t{200} * 1000 * 1000;
    shape("/shapes/junk-lines", {.generated_bytes = kShape});
    shape("/shapes/junk-lines-chunked", {.generated_bytes = kShape, .chunked = true});
    shape("/shapes/empty-lines",
          {.generated_bytes = kShape, .generated_line = "\n", .chunked = true});
    // The most lines an answer under the default limit of 64 MiB can have.
    shape("/shapes/empty-lines-under-limit",
          {.generated_bytes = (size_t{64} << 20) - 1, .generated_line = "\n", .chunked = true});
    shape("/shapes/gzip-bomb",
          {.headers = {{"Content-Encoding", "gzip"}}, .body = GzipRepeated("\n", size_t{1} << 30)});
    // About 1900 bytes a day: 31 000 days come to some 60 MB.
    shape("/shapes/large-xml", {.body = DanishXml(31000)});
  }
  if (!files.empty()) RouteFiles(server, files);
  std::cout << server.port() << std::endl;
  if (!files.empty()) std::cout << HttpServer::ClosedPort() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  if (!log.empty()) {
    std::ofstream out(log, std::ios::app);
    for (const HttpServer::Request& request : server.requests()) {
      out << request.method << ' ' << request.target << '\n';
    }
  }
  return 0;
}
