// Serves realistic answers of both feeds on 127.0.0.1 for whole-process runs (benchmarks, the
// Windows tests): the Norwegian three-year answer under the bank's path, and an XML rate file
// of about 32 000 rates under /dk.xml. Prints the port, then serves until stdin closes.
// Usage: zelkor_fixture_server [XML_DAYS] [--shapes]
// --shapes adds hostile answers for the memory benchmark, 200 MB or more once decoded unless
// said otherwise:
//   /shapes/junk-lines          64-byte lines of junk, with Content-Length
//   /shapes/junk-lines-chunked  the same, chunked (no size known up front)
//   /shapes/empty-lines         nothing but line breaks, chunked
//   /shapes/empty-lines-under-limit  line breaks, one byte short of 64 MiB, chunked
//   /shapes/gzip-bomb           1 GiB of line breaks, gzip-encoded into about 1 MB
//   /shapes/large-xml           a well-formed rate file of about 60 MB (under the default limit)
// Each also answers under PATH/api/data/EXR/B..NOK.SP.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "support/fixtures.h"
#include "support/http_server.h"

int main(int argc, char** argv) {
  using namespace zelkor::testing;
  int xml_days = 1067;
  bool shapes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--shapes")
      shapes = true;
    else
      xml_days = std::stoi(argv[i]);
  }
  HttpServer server;
  HttpServer::Response norwegian;
  norwegian.headers = {{"Content-Type", "text/csv;charset=UTF-8"}};
  norwegian.body = NorwegianAnswer({2023, 12, 12}, {2026, 12, 11});
  server.Route("/api/data/EXR/B..NOK.SP", norwegian);
  HttpServer::Response danish;
  danish.headers = {{"Content-Type", "text/xml"}};
  danish.body = DanishXml(xml_days);
  server.Route("/dk.xml", danish);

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
  std::cout << server.port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
