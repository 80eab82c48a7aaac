#pragma once

#include <wrl/client.h>

#include "com/dispatch_gateway.h"
#include "com/late_bound.h"
#include "core/host/user_context.h"

namespace zelkor::com {

// The host's user context (the object set as us), presented to the core.
class DispatchUserContext final : public UserContext {
 public:
  explicit DispatchUserContext(Microsoft::WRL::ComPtr<IDispatch> us)
      : us_(std::move(us), "us"), db_(us_) {}

  DatabaseGateway& db() override { return db_; }
  HostValue GetLayout(std::string_view name) override;
  HostValue Textdateformat() override;

 private:
  LateBound us_;
  DispatchGateway db_;
};

}  // namespace zelkor::com
