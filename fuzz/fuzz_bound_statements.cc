// Builds statements of the shapes the feeds and the register use from any bytes (hostile texts,
// amounts of the whole range, dates and texts that are none) and runs each twice: its text on
// one in-memory SQLite database, as a host's database receives it, and the statement itself,
// prepared and bound, on another. Both must accept and refuse alike with the same message,
// answer every query with the same rows in the same order, and hold the same rows to the bit.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/util/settings_regional.h"
#include "db/sqlite_driver.h"
#include "fuzz_check.h"
#include "sqlite_answer.h"

namespace {

using zelkor::Currency;
using zelkor::kValuta;
using zelkor::kValutaDag;
using zelkor::SqlArgument;
using zelkor::SqlBatch;
using zelkor::SqlStatement;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return empty() ? 0 : data_[pos_++]; }
  int64_t Int64() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | Byte();
    return static_cast<int64_t>(value);
  }
  // Up to max raw bytes: quotes, NUL bytes and broken UTF-8 included.
  std::string Text(size_t max) {
    std::string text;
    for (size_t n = Byte() % (max + 1); n > 0 && !empty(); --n)
      text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A year-month-day the command's tables take, mostly; or any text as a date.
SqlArgument Day(Input& in) {
  const uint8_t form = in.Byte();
  if (form % 4 == 3) return SqlArgument::QuotedDate(in.Text(12), std::nullopt);
  const int year = 2020 + form / 4 % 8;
  const int month = 1 + in.Byte() % 12;
  const int day = 1 + in.Byte() % 31;  // the 31st of a short month is refused by the CHECK
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  const auto value = zelkor::Date::FromCivil(year, month, day);
  // The register writes its dates between the database's qualifiers, the feeds in quotes.
  return form % 4 == 2 ? SqlArgument::QualifiedDate(text, value, "'")
                       : SqlArgument::QuotedDate(text, value);
}

SqlArgument Amount(Input& in) {
  switch (in.Byte() % 3) {
    case 0:
      return SqlArgument::Amount(Currency::FromScaled(in.Int64()));
    case 1:  // a rate or a factor as the feeds give them
      return SqlArgument::Amount(Currency::FromScaled(static_cast<int16_t>(in.Int64()) * 97));
    default:
      return SqlArgument::Amount(*Currency::FromWhole(static_cast<int8_t>(in.Byte())));
  }
}

// A value to compare with: a text, a date, an integer or null. An amount is a value to store.
SqlArgument Comparable(Input& in) {
  switch (in.Byte() % 5) {
    case 0:
      return SqlArgument::Integer(static_cast<int8_t>(in.Byte()));
    case 1:
      return SqlArgument::Integer(in.Int64());
    case 2:
      return Day(in);
    case 3:
      return SqlArgument::Null();
    default:
      return SqlArgument::Text(in.Text(16));
  }
}

SqlArgument Any(Input& in) { return in.Byte() % 3 == 0 ? Amount(in) : Comparable(in); }

SqlStatement Write(Input& in) {
  switch (in.Byte() % 5) {
    case 0:  // the Norwegian and Danish rows
      return SqlStatement::InsertRow(
          kValutaDag, "vdato, kurs, kode, faktor",
          {Day(in), Amount(in), SqlArgument::Text(in.Text(4)),
           in.Byte() % 2 ? SqlArgument::Integer(in.Byte() % 2 ? 1 : 100) : Amount(in)});
    case 1: {  // the register's update
      SqlStatement update("update ");
      update << kValuta << " set eurokurs=";
      const SqlArgument rate = Amount(in);
      update << rate << ", eurokjopskurs=" << rate << ", omregningsenhet=" << Amount(in)
             << ", gyldig_fra_dato = " << Day(in)
             << ",beskrivelse=" << SqlArgument::Text(in.Text(8))
             << " where id=" << SqlArgument::Integer(in.Byte() % 4);
      return update;
    }
    case 2:  // the register's insert
      return SqlStatement::InsertRow(
          kValuta,
          "id, kode, eurokurs, omregningsenhet, sist_oppdatert, gyldig_fra_dato,"
          "LandKode,Beskrivelse",
          {SqlArgument::Integer(in.Byte() % 4), SqlArgument::Text(in.Text(4)), Amount(in),
           Amount(in), Day(in), Day(in), SqlArgument::Text(in.Text(3)),
           SqlArgument::Text(in.Text(8))});
    case 3:
      return SqlStatement::InsertRow({.table = "t"}, "a, b, c, d",
                                     {Any(in), Any(in), Any(in), Any(in)});
    default:
      return SqlStatement::InsertRow({.table = "n"}, "a, b, c, d",
                                     {Any(in), Any(in), Any(in), Any(in)});
  }
}

SqlStatement Ask(Input& in) {
  SqlStatement query;
  switch (in.Byte() % 7) {
    case 0:
      query << "select count(*) as it from " << kValutaDag << " where vdato = " << Day(in)
            << " and kode = " << SqlArgument::Text(in.Text(4));
      break;
    case 1: {
      query << "select count(distinct kode) as it from " << kValutaDag
            << " where vdato = " << Day(in) << " and kode in (";
      for (int n = 1 + in.Byte() % 4; n > 0; --n)
        query << SqlArgument::Text(in.Text(4)) << (n > 1 ? "," : ")");
      break;
    }
    case 2:
      query << "select id, kode, eurokurs from " << kValuta << " where kode like "
            << SqlArgument::Text(in.Text(4));
      break;
    case 3:
      query << "Select kode,faktor,kurs,vdato from " << kValutaDag << " where vdato = " << Day(in);
      break;
    case 4:
      query << "select * from t where a = " << Comparable(in) << " or b > " << Comparable(in);
      break;
    case 5:
      query << "select * from n where a = " << Comparable(in) << " or b like " << Comparable(in)
            << " or c in (" << Comparable(in) << ", " << Comparable(in) << ")";
      break;
    default:
      query = zelkor::DatabaseGateway::NewestDaysQuery();
  }
  return query;
}

constexpr const char* kTables =
    "create table t (a, b, c, d);"
    "create table n (a numeric, b text, c integer, d real);"
    "create index n_b on n (b);"
    "create index t_a on t (a)";

std::string Dump(sqlite3* db) {
  std::string out;
  for (const char* table : {"valuta_dag", "valuta", "Landkoder", "t", "n"}) {
    const std::string query = std::string("select * from ") + table + " order by rowid";
    sqlite3_stmt* statement = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const int type = sqlite3_column_type(statement, i);
        out += std::to_string(type) + ':';
        if (type == SQLITE_FLOAT) {
          const double value = sqlite3_column_double(statement, i);
          out.append(reinterpret_cast<const char*>(&value), sizeof value);
        } else if (type != SQLITE_NULL) {
          out.append(reinterpret_cast<const char*>(sqlite3_column_blob(statement, i)),
                     sqlite3_column_bytes(statement, i));
        }
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(statement);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zelkor::SettingsRegional regional(*zelkor::RegionalSettings::Profile("iso"));
  sqlite3* texts_handle = nullptr;
  sqlite3* bound_handle = nullptr;
  zelkor::CommandDatabase texts = zelkor::SqliteDatabase(
      ":memory:", regional, zelkor::DatabaseAccess::kReadWrite, 5000, &texts_handle);
  zelkor::CommandDatabase bound = zelkor::SqliteDatabase(
      ":memory:", regional, zelkor::DatabaseAccess::kReadWrite, 5000, &bound_handle);
  for (zelkor::CommandDatabase* db : {&texts, &bound}) {
    FUZZ_CHECK(db->EnsureSchema().ok());
    FUZZ_CHECK(db->execute(kTables));
  }

  Input in(data, size);
  while (!in.empty()) {
    if (in.Byte() % 3 == 0) {
      const SqlStatement query = Ask(in);
      FUZZ_CHECK(zelkor::AskGateway(bound, query) ==
                 zelkor::AskGateway(texts, query.Text(zelkor::TableNaming::kTableOnly)));
      continue;
    }
    // A batch of writes, all or nothing: a refused one undoes those before it.
    SqlBatch batch;
    for (int n = 1 + in.Byte() % 6; n > 0; --n) batch.Add(Write(in));
    const bool text_ok = texts.execute(batch.Text(zelkor::TableNaming::kTableOnly));
    FUZZ_CHECK(bound.execute(batch) == text_ok);
    if (!text_ok) FUZZ_CHECK(bound.m_error() == texts.m_error());
  }
  FUZZ_CHECK(Dump(bound_handle) == Dump(texts_handle));
  return 0;
}
