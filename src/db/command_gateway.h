#pragma once

#include "core/host/user_context.h"

namespace zelkor {

// A database gateway of the command's own, which knows where an import run begins and ends:
// each gateway makes a run as cheap as its database allows while every execute stays all or
// nothing and the rows accepted before a cancel, a refused statement or a failure are kept.
class CommandGateway : public DatabaseGateway {
 public:
  virtual void BeginRun() = 0;
  // Makes the run's rows lasting; false, with the reason in m_error, when the database refuses.
  virtual bool CommitRun() = 0;
};

}  // namespace zelkor
