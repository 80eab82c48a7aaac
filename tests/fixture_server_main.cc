// Serves realistic answers of both feeds on 127.0.0.1 for whole-process runs (benchmarks, the
// Windows tests): the Norwegian three-year answer under the bank's path, and an XML rate file
// of about 32 000 rates under /dk.xml. Prints the port, then serves until stdin closes.

#include <cstdio>
#include <iostream>
#include <string>

#include "support/fixtures.h"
#include "support/http_server.h"

int main(int argc, char** argv) {
  using namespace zelkor::testing;
  const int xml_days = argc > 1 ? std::stoi(argv[1]) : 1067;
  HttpServer server;
  HttpServer::Response norwegian;
  norwegian.headers = {{"Content-Type", "text/csv;charset=UTF-8"}};
  norwegian.body = NorwegianAnswer({2023, 12, 12}, {2026, 12, 11});
  server.Route("/api/data/EXR/B..NOK.SP", norwegian);
  HttpServer::Response danish;
  danish.headers = {{"Content-Type", "text/xml"}};
  danish.body = DanishXml(xml_days);
  server.Route("/dk.xml", danish);
  std::cout << server.port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
