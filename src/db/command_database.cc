#include "db/command_database.h"

namespace zelkor {

std::string DatabaseInUseText(long waited_s) {
  return "the database is in use by another run or writer; gave up after waiting " +
         std::to_string(waited_s) + " s for it";
}

}  // namespace zelkor
