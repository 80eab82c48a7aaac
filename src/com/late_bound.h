#pragma once

#include <windows.h>

#include <oaidl.h>
#include <wrl/client.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com/variant.h"

namespace zelkor::com {

// A host object called by member name at run time. Names are looked up with GetIDsOfNames;
// script objects that do not answer that (Wine's VBScript) through IDispatchEx::GetDispID,
// ignoring case. A failed call throws Failure: the host's own description when it raised an
// error, otherwise the system's text for the code.
class LateBound {
 public:
  LateBound() = default;
  explicit LateBound(Microsoft::WRL::ComPtr<IDispatch> object, std::string name = "object");

  explicit operator bool() const { return object_ != nullptr; }
  IDispatch* get() const { return object_.Get(); }

  // A property read, or a method called without arguments.
  Variant Get(const wchar_t* member);
  // A method (or indexed property) with the arguments in call order.
  Variant Call(const wchar_t* member, std::vector<Variant> arguments);
  // A property that holds an object.
  LateBound Object(const wchar_t* member);
  // The member's DISPID, or nothing when the object has no member of that name.
  std::optional<DISPID> Find(const wchar_t* member);

 private:
  DISPID Id(const wchar_t* member);
  Variant Invoke(const wchar_t* member, std::vector<Variant>& arguments);

  Microsoft::WRL::ComPtr<IDispatch> object_;
  std::string name_;
  std::map<std::wstring, DISPID> ids_;
};

}  // namespace zelkor::com
