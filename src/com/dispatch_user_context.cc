/*
 * Serves the core's user context from the host's us object: layouts through stdlib.getlayout, the
 * date format from its Textdateformat property.
 */
#include "com/dispatch_user_context.h"

namespace zelkor::com {

HostValue DispatchUserContext::GetLayout(std::string_view name) {
  std::vector<Variant> arguments;
  arguments.push_back(Variant::Text(name));
  // stdlib is looked up again on every call, not cached.
  return ToHostValue(*us_.Object(L"stdlib").Call(L"getlayout", std::move(arguments)));
}

HostValue DispatchUserContext::Textdateformat() { return ToHostValue(*us_.Get(L"Textdateformat")); }

}  // namespace zelkor::com
