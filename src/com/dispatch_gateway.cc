/*
 * Forwards each DatabaseGateway member by late binding to the same-named member of the host's db
 * object. Arguments are packed into Variants in call order, and the returned Variant is converted
 * to the core's type. The db object is fetched from the user context on first use and reused
 * afterwards.
 */
#include "com/dispatch_gateway.h"

namespace zelkor::com {

LateBound& DispatchGateway::db() {
  // If the user context has no db object, Object throws and nothing is stored, so the next call
  // asks again.
  if (!db_) db_ = us_.Object(L"db");
  return db_;
}

HostValue DispatchGateway::getsql(std::string_view query, std::string_view field,
                                  const HostValue& def) {
  std::vector<Variant> arguments;
  arguments.push_back(Variant::Text(query));
  arguments.push_back(Variant::Text(field));
  // The default goes through Variant::From rather than as text.
  arguments.push_back(Variant::From(def));
  return ToHostValue(*db().Call(L"getsql", std::move(arguments)));
}

bool DispatchGateway::execute(std::string_view statements) {
  std::vector<Variant> arguments;
  arguments.push_back(Variant::Text(statements));
  // The host's reply is reduced to a bool by ToBool.
  return ToBool(*db().Call(L"execute", std::move(arguments)));
}

std::string DispatchGateway::m_error() { return ToText(*db().Get(L"m_error")); }

bool DispatchGateway::RunSql(std::string_view query, std::string_view name) {
  std::vector<Variant> arguments;
  arguments.push_back(Variant::Text(query));
  arguments.push_back(Variant::Text(name));
  return ToBool(*db().Call(L"RunSql", std::move(arguments)));
}

int32_t DispatchGateway::Count(std::string_view name) {
  std::vector<Variant> arguments;
  arguments.push_back(Variant::Text(name));
  return ToInt32(*db().Call(L"Count", std::move(arguments)));
}

HostValue DispatchGateway::getfield(std::string_view field, std::string_view name,
                                    const HostValue& def) {
  std::vector<Variant> arguments;
  arguments.push_back(Variant::Text(field));
  arguments.push_back(Variant::Text(name));
  arguments.push_back(Variant::From(def));
  return ToHostValue(*db().Call(L"getfield", std::move(arguments)));
}

std::string DispatchGateway::getString(std::string_view name, char column_separator,
                                       char row_separator) {
  // name, column separator, row separator, (left out), 0
  std::vector<Variant> arguments;
  arguments.push_back(Variant::Text(name));
  // Each separator character is sent as a one-character string.
  arguments.push_back(Variant::Text(std::string(1, column_separator)));
  arguments.push_back(Variant::Text(std::string(1, row_separator)));
  // The fourth argument is sent as missing, not skipped, so the trailing zero stays in fifth
  // position.
  arguments.push_back(Variant::Missing());
  arguments.push_back(Variant::Int(0));
  return ToText(*db().Call(L"getString", std::move(arguments)));
}

void DispatchGateway::CloseRS(std::string_view name) {
  std::vector<Variant> arguments;
  arguments.push_back(Variant::Text(name));
  // The returned value is discarded; only a failure, thrown by Call, reaches the caller.
  db().Call(L"CloseRS", std::move(arguments));
}

// Read as a property with Get, with no arguments.
std::string DispatchGateway::dateQualifier() { return ToText(*db().Get(L"dateQualifier")); }

}  // namespace zelkor::com
