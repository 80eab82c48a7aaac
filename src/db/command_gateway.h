#pragma once

#include <string>

#include "core/host/user_context.h"

namespace zelkor {

// A database gateway of the command's own, which knows where an import run begins and ends:
// each gateway makes a run as cheap as its database allows while every execute stays all or
// nothing and the rows accepted before a cancel, a refused statement or a failure are kept.
class CommandGateway : public DatabaseGateway {
 public:
  // Takes the database's overlap lock, which serializes runs (of this host or another, a
  // timer's and a person's) from before the run reads what is stored until CommitRun, so that
  // the next run finds what this one wrote. Waits at most the gateway's lock timeout for
  // another run or writer; false, with a text saying so in m_error(), when it is still held
  // then. Throws Failure when the database fails otherwise.
  virtual bool BeginRun() = 0;
  // Makes the run's rows lasting and releases the lock; false, with the reason in m_error,
  // when the database refuses.
  virtual bool CommitRun() = 0;
  // True when the database ended the run's transaction on its own (a full disk, say): none of
  // the rows written in the run were kept, and the gateway refuses further writes of the run.
  virtual bool RunLost() const = 0;
};

// The text of a run that gave up waiting for the overlap lock.
std::string DatabaseInUseText(long waited_s);

}  // namespace zelkor
