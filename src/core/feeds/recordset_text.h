#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/host/user_context.h"

namespace zelkor {

// A query's rows as one text in the default separators of a new text matrix, one record a row;
// nullopt when the query cannot be opened (the gateway's m_error says why).
std::optional<std::string> OpenedRecordsetText(DatabaseGateway& db, const SqlStatement& query,
                                               std::string_view name);
// The rows of the record set opened under name, as OpenedRecordsetText gives them; closes it.
std::string TakeRecordsetText(DatabaseGateway& db, std::string_view name);
// The same, empty when the query cannot be opened.
std::string RecordsetText(DatabaseGateway& db, const SqlStatement& query, std::string_view name);

}  // namespace zelkor
