#pragma once

#include "com/late_bound.h"
#include "core/host/user_context.h"

namespace zelkor::com {

// The host's database gateway (us.db) reached by name. The gateway object is asked of the
// user context on first use and kept.
class DispatchGateway final : public DatabaseGateway {
 public:
  explicit DispatchGateway(LateBound& us) : us_(us) {}

  HostValue getsql(std::string_view query, std::string_view field, const HostValue& def) override;
  bool execute(std::string_view statements) override;
  std::string m_error() override;
  bool RunSql(std::string_view query, std::string_view name) override;
  int32_t Count(std::string_view name) override;
  HostValue getfield(std::string_view field, std::string_view name, const HostValue& def) override;
  std::string getString(std::string_view name, char column_separator, char row_separator) override;
  void CloseRS(std::string_view name) override;
  std::string dateQualifier() override;
  // Statements reach the host as their texts.
  using DatabaseGateway::execute;
  using DatabaseGateway::getsql;
  using DatabaseGateway::RunSql;

 private:
  LateBound& db();

  LateBound& us_;
  LateBound db_;
};

}  // namespace zelkor::com
