// The tables the command writes, created where the catalog does not list them.

#include <set>
#include <string>

#include "core/base/failure.h"
#include "db/postgres_gateway.h"

namespace zelkor {

// Reads which of the schemas c and m and the three tables the catalog lists, then sends the create
// texts of the rest to execute as one text, throwing Failure when either step fails.
void PostgresGateway::EnsureSchema() {
  struct Part {
    // Matched against the catalog's names, so it stays lowercase, the form the server gives
    // unquoted names.
    const char* name;  // "schema" or "schema.table"
    const char* create;
  };
  // Schemas come before tables, so in the joined text each schema is created before its tables.
  static constexpr Part kParts[] = {
      {"c", "create schema if not exists c"},
      {"m", "create schema if not exists m"},
      {"c.valuta_dag",
       "create table if not exists c.valuta_dag (vdato date not null,"
       " kurs numeric(19,4) not null, kode text not null, faktor numeric(19,4) not null,"
       " unique (vdato, kode));"
       // The newest day of each currency, asked at the start of every run.
       "create index if not exists valuta_dag_kode_vdato on c.valuta_dag (kode, vdato)"},
      {"c.valuta",
       "create table if not exists c.valuta (id integer primary key, kode text,"
       " eurokurs numeric(19,4), eurokjopskurs numeric(19,4), eurokalkkurs numeric(19,4),"
       " omregningsenhet numeric(19,4), sist_oppdatert date, gyldig_fra_dato date,"
       " gyldig_til_dato date, landkode text, beskrivelse text)"},
      {"m.landkoder",
       "create table if not exists m.landkoder (valutakode text, landkode text, valuta text);"
       "create index if not exists landkoder_valutakode on m.landkoder (valutakode)"},
  };
  // Even "create ... if not exists" asks for the privilege to create: read the catalog first.
  RecordSet present;
  // The left join gives a schema with none of the tables one row with a null table, and a missing
  // schema gives no row.
  if (Fetch("select n.nspname as schema_name, c.relname as table_name"
            " from pg_catalog.pg_namespace n left join pg_catalog.pg_class c"
            " on c.relnamespace = n.oid and c.relkind in ('r', 'p', 'v', 'm', 'f')"
            " and c.relname in ('valuta_dag', 'valuta', 'landkoder')"
            " where n.nspname in ('c', 'm')",
            &present) != Outcome::kDone) {
    throw Failure(codes::kDatabase, "cannot read the catalog of the PostgreSQL database " +
                                        session_.redacted() + ": " + error_);
  }
  std::set<std::string> names;
  for (const std::vector<HostValue>& row : present.rows) {
    const std::string* schema = row[0].get_if<std::string>();
    const std::string* table = row[1].get_if<std::string>();
    if (schema) names.insert(*schema);
    // A table counts only together with its schema, as "c.valuta", the form of the part names.
    if (schema && table) names.insert(*schema + "." + *table);
  }
  // Example: with schema c and table c.valuta present, this joins the creates of m, c.valuta_dag
  // and m.landkoder with ';' in that order.
  std::string missing;
  for (const Part& part : kParts) {
    if (names.count(part.name)) continue;
    if (!missing.empty()) missing += ';';
    missing += part.create;
  }
  // With nothing missing, execute is never called, so a user without the create privilege gets
  // through.
  if (!missing.empty() && !execute(missing)) {
    throw Failure(codes::kDatabase, "cannot create the tables in the PostgreSQL database " +
                                        session_.redacted() + ": " + error_);
  }
}

}  // namespace zelkor
