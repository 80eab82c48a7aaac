#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/host/user_context.h"
#include "db/record_sets.h"
#include "db/row_query.h"

namespace zelkor {

// The one database interface the command opens: the host's gateway, plus what the command does
// beyond the host's calls: run bounds and the overlap lock, whole results with typed values (for
// status, the checks and the report), and creating the tables it writes.
class CommandDatabase : public DatabaseGateway, public RowQuery {
 public:
  // The host's calls on the record sets a gateway opened (OpenRecordSet): read whole, held by
  // name, their values in the regional forms.
  int32_t Count(std::string_view name) final;
  HostValue getfield(std::string_view field, std::string_view name, const HostValue& def) final;
  std::string getString(std::string_view name, char column_separator, char row_separator) final;
  void CloseRS(std::string_view name) final;

  // Takes the database's overlap lock, which serializes runs (of this host or another, a
  // timer's and a person's) from before the run reads what is stored until CommitRun, so that
  // the next run finds what this one wrote. From here until CommitRun each execute stays all or
  // nothing and the rows accepted before a cancel, a refused statement or a failure are kept.
  // Waits at most the lock timeout for another run or writer; false, with a text saying so in
  // m_error(), when it is still held then. Throws Failure when the database fails otherwise.
  virtual bool BeginRun() = 0;
  // Makes the run's rows lasting and releases the lock; false, with the reason in m_error,
  // when the database refuses. Without a run, true at once.
  virtual bool CommitRun() = 0;
  // True when the database ended the run's transaction on its own (a full disk, say): none of
  // the rows written in the run were kept, and the database refuses further writes of the run.
  virtual bool RunLost() const = 0;

  // Creates the tables c..valuta_dag, c..valuta and m..Landkoder (and what holds them) where
  // they are missing. Throws Failure.
  virtual void EnsureSchema() = 0;

 protected:
  // regional gives getString its number and date forms; it outlives the database.
  explicit CommandDatabase(const Regional& regional) : regional_(regional) {}
  // Holds a query's result under name for the calls above, in place of one of that name.
  void OpenRecordSet(std::string_view name, RecordSet set) {
    record_sets_.Open(name, std::move(set));
  }

 private:
  const Regional& regional_;
  RecordSets record_sets_;
};

// The text of a run that gave up waiting for the overlap lock.
std::string DatabaseInUseText(long waited_s);

}  // namespace zelkor
