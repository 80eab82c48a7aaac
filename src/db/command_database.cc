#include "db/command_database.h"

namespace zelkor {

int32_t CommandDatabase::Count(std::string_view name) {
  return static_cast<int32_t>(record_sets_.Find(name).rows.size());
}

HostValue CommandDatabase::getfield(std::string_view field, std::string_view name,
                                    const HostValue& def) {
  return record_sets_.Find(name).FirstRowField(field, def);
}

std::string CommandDatabase::getString(std::string_view name, char column_separator,
                                       char row_separator) {
  return record_sets_.Text(name, column_separator, row_separator, regional_);
}

void CommandDatabase::CloseRS(std::string_view name) { record_sets_.Close(name); }

std::string DatabaseInUseText(long waited_s) {
  return "the database is in use by another run or writer; gave up after waiting " +
         std::to_string(waited_s) + " s for it";
}

}  // namespace zelkor
