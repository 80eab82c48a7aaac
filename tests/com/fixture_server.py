#!/usr/bin/env python3
"""Loopback HTTP server for the Wine suites.

  /nok/<name>/api/data/EXR/B..NOK.SP?...  fixtures/nok_<name>.csv, or the generated answer
                                          "batch" (more than one batch of inserts)
  /dk/<file>                              fixtures/<file>
  /status/<code>[/...]                    an HTML error page with that status

Every request line is appended to the log file. The port is written to the port file once the
server listens. Usage: fixture_server.py PORT_FILE LOG_FILE
"""

import datetime
import http.server
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
NOK_PATH = "/api/data/EXR/B..NOK.SP"
HEADER = ("FREQ;Frekvens;BASE_CUR;Basisvaluta;QUOTE_CUR;Kvoteringsvaluta;TENOR;L\u00f8petid;"
          "DECIMALS;CALCULATED;UNIT_MULT;Multiplikator;COLLECTION;Innsamlingstidspunkt;"
          "TIME_PERIOD;OBS_VALUE")


def nok_line(code, name, per_hundred, day, value):
    unit = "2;Hundre" if per_hundred else "0;Enheter"
    return (f"B;Virkedag;{code};{name};NOK;Norske kroner;SP;Spot;4;false;{unit};C;"
            f"ECB concertation tidspunkt 14:15 CET;{day.isoformat()};{value}")


def batch_answer():
    """Two series of 80 business days each from 2 January 2023: 160 lines, more than one batch
    of 101 inserts. USD 10,0001 + n/10000; SEK (per 100) 95,01 + n/100."""
    days = []
    day = datetime.date(2023, 1, 2)
    while len(days) < 80:
        if day.weekday() < 5:
            days.append(day)
        day += datetime.timedelta(days=1)
    lines = [HEADER]
    for n, d in enumerate(days):
        lines.append(nok_line("USD", "Amerikanske dollar", False, d, f"10,{1 + n:04d}"))
    for n, d in enumerate(days):
        lines.append(nok_line("SEK", "Svenske kroner", True, d, f"95,{1 + n:02d}"))
    return "\n".join(lines) + "\n"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        with open(self.server.log_file, "a", encoding="utf-8") as log:
            log.write(self.requestline + "\n")

    def answer(self, status, body, content_type):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        parts = path.split("/")
        if len(parts) >= 3 and parts[1] == "nok" and path.endswith(NOK_PATH):
            name = parts[2]
            if name == "batch":
                return self.answer(200, batch_answer(), "text/csv;charset=UTF-8")
            return self.file(f"nok_{name}.csv", "text/csv;charset=UTF-8")
        if len(parts) == 3 and parts[1] == "dk":
            kind = "text/xml" if parts[2].endswith(".xml") else "text/plain"
            return self.file(parts[2], kind)
        if len(parts) >= 3 and parts[1] == "status" and parts[2].isdigit():
            code = int(parts[2])
            return self.answer(code, f"<html><body>Feil {code}</body></html>", "text/html")
        self.answer(404, "<html><body>Not found</body></html>", "text/html")

    def file(self, name, content_type):
        path = os.path.join(FIXTURES, os.path.basename(name))
        if not os.path.isfile(path):
            return self.answer(404, "<html><body>Not found</body></html>", "text/html")
        with open(path, "rb") as f:
            self.answer(200, f.read(), content_type)


def main():
    port_file, log_file = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.log_file = log_file
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
