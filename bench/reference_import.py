#!/usr/bin/python3
"""A reference importer for the benchmarks, standard library only.

It does the database work of `zelkor nok` and `zelkor dk` on a SQLite file that `zelkor init`
prepared, with the same settings (WAL, synchronous=NORMAL, a 5 s busy timeout) and the same
kind of statements: SQL built as text, each statement group in its own BEGIN IMMEDIATE ...
COMMIT.

  nok: the newest stored day of each currency in one query, then the lines newer than it as
       inserts, 101 to a transaction; then the currency register refresh.
  dk:  the XML walked into rows; for the first rate of each day one count query over the day's
       codes (the day is passed over when it is complete), else for each rate one count query
       and, when the rate is missing, one insert in a transaction of its own; then the currency
       register refresh.

The register refresh: the newest day, the register's newest validity, and when they differ,
for each currency of the newest day a country look-up, an id look-up and an update or insert.

Usage: reference_import.py nok|dk --db FILE --source URL
  nok: URL is the base address; the bank's path and the three-year query are added.
"""

import argparse
import datetime
import decimal
import re
import sqlite3
import sys
import urllib.request
import xml.etree.ElementTree as ElementTree

NORWEGIAN_PATH = "/api/data/EXR/B..NOK.SP?startPeriod={start}&endPeriod={end}&format=csv&locale=no"
STATEMENTS_PER_BATCH = 101
FOUR_PLACES = decimal.Decimal("0.0001")
CONTROL_CHARACTER = re.compile("[\x00-\x1f]")


def quoted(text):
    return text.replace("'", "''")


def writable_code(code):
    return bool(code) and not CONTROL_CHARACTER.search(code)


def amount(text):
    """The feed's number: ',' or '.' as decimal mark (the last one), blanks as grouping;
    four places, half to even. None when it is no number."""
    text = text.strip().replace("\u00a0", "").replace(" ", "")
    mark = max(text.rfind(","), text.rfind("."))
    if mark >= 0:
        text = text[:mark].replace(",", "").replace(".", "") + "." + text[mark + 1:]
    try:
        value = decimal.Decimal(text).quantize(FOUR_PLACES, rounding=decimal.ROUND_HALF_EVEN)
    except (decimal.InvalidOperation, ValueError):
        return None
    return value if value.is_finite() else None


def amount_text(value):
    text = format(value.normalize(), "f")
    return "0" if text in ("-0", "0") else text


def dash_date(text):
    try:
        return datetime.date.fromisoformat(text.strip()).isoformat()
    except ValueError:
        return None


def connect(path):
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=NORMAL")
    db.execute("PRAGMA busy_timeout=5000")
    return db


def execute(db, statements):
    db.executescript("BEGIN IMMEDIATE;" + statements + ";COMMIT;")


def scalar(db, query):
    row = db.execute(query).fetchone()
    return row[0] if row else None


def download(url):
    with urllib.request.urlopen(url, timeout=120) as answer:
        return answer.read()


def refresh_register(db, names):
    newest = scalar(db, "select max(vdato)as it from valuta_dag") or ""
    valid = scalar(db, "select max(gyldig_til_dato)as it from valuta") or ""
    if newest == valid:
        return 0
    today = datetime.date.today().isoformat()
    day = db.execute("Select kode,faktor,kurs,vdato from valuta_dag where vdato = '%s'"
                     % quoted(newest)).fetchall()
    refreshed = 0
    for code, factor, rate, valid_from in day:
        code = str(code)
        countries = db.execute("Select landkode, valuta from Landkoder where valutakode like '%s'"
                               % quoted(code)).fetchall()
        country = countries[0][0] if len(countries) == 1 else ""
        description = names.get(code) or (countries[0][1] if countries else "") or ""
        rate_text = amount_text(amount(str(rate)))
        factor_text = amount_text(amount(str(factor)))
        row = db.execute("select id from valuta where kode like '%s'" % quoted(code)).fetchone()
        if row and row[0] and row[0] > 0:
            statement = ("update valuta set eurokurs=%s, eurokjopskurs=%s, eurokalkkurs=%s, "
                         "omregningsenhet=%s, gyldig_fra_dato = '%s', Sist_oppdatert = '%s'"
                         % (rate_text, rate_text, rate_text, factor_text, valid_from, today))
            if country:
                statement += ",landkode='%s'" % quoted(country)
            if description:
                statement += ",beskrivelse='%s'" % quoted(description)
            statement += " where id=%d" % row[0]
        else:
            new_id = (scalar(db, "select max(id) as it from valuta") or 0) + 1
            columns = ("id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, "
                       "sist_oppdatert, gyldig_fra_dato")
            values = "%d,'%s',%s,%s,%s,%s,'%s','%s'" % (new_id, quoted(code), rate_text, rate_text,
                                                       rate_text, factor_text, today, valid_from)
            if country:
                columns += ",LandKode"
                values += ",'%s'" % quoted(country)
            if description:
                columns += ",Beskrivelse"
                values += ",'%s'" % quoted(description)
            statement = "insert into valuta (%s) values (%s)" % (columns, values)
        execute(db, statement)
        refreshed += 1
    return refreshed


def import_norwegian(db, base):
    today = datetime.date.today()
    try:
        start = today.replace(year=today.year - 3)
    except ValueError:  # 29 February
        start = today.replace(year=today.year - 3, day=28)
    body = download(base.rstrip("/") + NORWEGIAN_PATH.format(start=start.isoformat(),
                                                             end=today.isoformat()))
    lines = body.decode("utf-8", errors="replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    newest = dict(db.execute("select kode, max(vdato) as it from valuta_dag group by kode"))
    batch = []
    written = 0
    for line in lines[1:]:
        fields = line.rstrip("\r").split(";")
        if len(fields) < 16:
            continue
        code = fields[2]
        if not writable_code(code):
            continue
        date = dash_date(fields[14])
        if date is None or (code in newest and date <= newest[code]):
            continue
        rate = amount(fields[15])
        if rate is None or rate == 0:
            continue
        factor = "1" if fields[11].lower() == "enheter" else "100"
        batch.append("insert into valuta_dag (vdato, kurs, kode, faktor) values ('%s',%s,'%s',%s)"
                     % (date, amount_text(rate), quoted(code), factor))
        if len(batch) >= STATEMENTS_PER_BATCH:
            execute(db, ";".join(batch))
            written += len(batch)
            batch = []
    if batch:
        execute(db, ";".join(batch))
        written += len(batch)
    refreshed = refresh_register(db, {})
    return len(lines), written, refreshed


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def import_danish(db, source):
    root = ElementTree.fromstring(download(source))
    rows = []  # (date, code, rate)
    names = {}
    for container in root:
        if local_name(container.tag) != "Cube":
            continue
        for day in container:
            date = day.get("time")
            if date is None:
                continue
            date = dash_date(date)
            for rate in day:
                code = (rate.get("currency") or "").strip()
                rows.append((date, code, amount(rate.get("rate") or "")))
                if rate.get("name") is not None and code not in names:
                    names[code] = rate.get("name")
    factor = "100"
    written = 0
    i = 0
    while i < len(rows):
        date = rows[i][0]
        if date is None:
            i += 1
            continue
        if i == 0 or rows[i - 1][0] != date:
            end = i
            codes = set()
            while end < len(rows) and rows[end][0] == date:
                if writable_code(rows[end][1]) and rows[end][2]:
                    codes.add(rows[end][1])
                end += 1
            complete = not codes
            if not complete:
                query = ("select count(distinct kode) as it from valuta_dag where vdato = '%s' "
                         "and kode in (%s)" % (date, ",".join("'%s'" % quoted(c) for c in sorted(codes))))
                complete = scalar(db, query) == len(codes)
            if complete:
                i = end
                continue
        _, code, rate = rows[i]
        present = scalar(db, "select count(*) as it from valuta_dag where vdato = '%s' and kode = '%s'"
                         % (date, quoted(code)))
        if present == 0 and writable_code(code) and rate:
            execute(db, "insert into valuta_dag (vdato, kurs, kode, faktor) values ('%s',%s,'%s',%s)"
                    % (date, amount_text(rate), quoted(code), factor))
            written += 1
        i += 1
    refreshed = refresh_register(db, names)
    return len(rows), written, refreshed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("feed", choices=["nok", "dk"])
    parser.add_argument("--db", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    db = connect(options.db)
    if options.feed == "nok":
        read, written, refreshed = import_norwegian(db, options.source)
    else:
        read, written, refreshed = import_danish(db, options.source)
    db.close()
    print("%s: %d lines read, %d rows written, %d currencies refreshed"
          % (options.feed, read, written, refreshed), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
