/*
 * Calls host automation objects by member name. Find resolves DISPIDs and caches them per name,
 * falling back to a case-insensitive IDispatchEx lookup. Invoke reverses the arguments into
 * DISPPARAMS and calls the member as a method or property read. Any failure is thrown as a Failure
 * whose description comes from EXCEPINFO, the thread's error information or the system's text for
 * the code. Object wraps a member holding an object in a new LateBound named by the dotted path,
 * which then appears in error texts.
 */
#include "com/late_bound.h"

#include <dispex.h>

#include <algorithm>

#include "core/base/failure.h"
#include "win32/system_message.h"
#include "win32/wide_text.h"

namespace zelkor::com {
namespace {

using Microsoft::WRL::ComPtr;

Failure HostFailure(EXCEPINFO& exception, HRESULT hr) {
  // A deferred fill-in must run before scode and the description are read, or they may still be
  // empty.
  if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
  HRESULT code = exception.scode;
  // With no scode, wCode becomes a FACILITY_CONTROL error: wCode 91 gives 0x800A005B, the code
  // NoObject uses.
  if (code == S_OK && exception.wCode != 0) {
    code = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, exception.wCode);
  }
  if (code == S_OK) code = hr;
  std::string description = win32::Utf8(exception.bstrDescription);
  // The EXCEPINFO strings belong to this caller once filled, so they are freed after the
  // description is copied.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  if (description.empty()) description = win32::SystemMessageText(code);
  return Failure(code, description);
}

// The description the object left in the thread's error information, if any.
std::string ErrorInfoDescription() {
  ComPtr<IErrorInfo> info;
  // S_FALSE means no error information is set, and is treated as none.
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  win32::Bstr description;
  info->GetDescription(description.Receive());
  return description.ToUtf8();
}

// The host gave no object where one was needed (error 91 of the host's language).
Failure NoObject(const std::string& name) {
  // The dotted member path is appended to the message so the missing object can be traced.
  return Failure(static_cast<HRESULT>(0x800A005B), "Objektvariabelen er ikke satt (" + name + ")");
}

}  // namespace

LateBound::LateBound(ComPtr<IDispatch> object, std::string name)
    : object_(std::move(object)), name_(std::move(name)) {}

std::optional<DISPID> LateBound::Find(const wchar_t* member) {
  auto cached = ids_.find(member);
  // Only found IDs are cached, so a name the object lacks is looked up again on each call.
  if (cached != ids_.end()) return cached->second;
  // With no object nothing can be found; Id then throws NoObject instead of the unknown-name
  // failure.
  if (!object_) return std::nullopt;
  DISPID id = DISPID_UNKNOWN;
  auto* name = const_cast<LPOLESTR>(member);
  HRESULT hr = object_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    ComPtr<IDispatchEx> script;
    // The case-insensitive fallback applies only to objects that also offer IDispatchEx.
    if (FAILED(object_.As(&script))) return std::nullopt;
    win32::Bstr wide(std::wstring_view{member});
    if (FAILED(script->GetDispID(wide.get(), fdexNameCaseInsensitive, &id))) return std::nullopt;
  }
  // Entries are keyed by the name as given, so differently cased spellings get separate entries.
  ids_.emplace(member, id);
  return id;
}

DISPID LateBound::Id(const wchar_t* member) {
  if (auto id = Find(member)) return *id;
  std::string name = name_ + "." + win32::Utf8(std::wstring_view{member});
  if (!object_) throw NoObject(name);
  throw Failure(DISP_E_UNKNOWNNAME,
                win32::SystemMessageText(DISP_E_UNKNOWNNAME) + " (" + name + ")");
}

Variant LateBound::Invoke(const wchar_t* member, std::vector<Variant>& arguments) {
  DISPID id = Id(member);
  // DISPPARAMS holds the arguments last to first.
  std::vector<VARIANT> reversed;
  reversed.reserve(arguments.size());
  // The VARIANT structs are copied shallowly, so the arguments vector keeps ownership and must
  // outlive the call. Call(a, b, c) yields rgvarg c, b, a.
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) reversed.push_back(**it);
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  Variant result;
  EXCEPINFO exception{};
  UINT bad_argument = 0;
  HRESULT hr =
      object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                      &params, result.get(), &exception, &bad_argument);
  if (FAILED(hr)) {
    // Script engines differ: some report the host's own error as DISP_E_EXCEPTION with
    // EXCEPINFO, others return its code and leave the text in EXCEPINFO or error information.
    if (hr == DISP_E_EXCEPTION || exception.bstrDescription != nullptr ||
        exception.pfnDeferredFillIn != nullptr) {
      throw HostFailure(exception, hr);
    }
    // Without EXCEPINFO text, the thread's error information is tried, then the system text with
    // the dotted member name.
    std::string description = ErrorInfoDescription();
    if (description.empty()) {
      description = win32::SystemMessageText(hr) + " (" + name_ + "." +
                    win32::Utf8(std::wstring_view{member}) + ")";
    }
    throw Failure(hr, description);
  }
  return result;
}

Variant LateBound::Get(const wchar_t* member) {
  std::vector<Variant> none;
  // A property read is a call with an empty argument list.
  return Invoke(member, none);
}

Variant LateBound::Call(const wchar_t* member, std::vector<Variant> arguments) {
  // Call owns its arguments by value, so they live through Invoke's shallow copies.
  return Invoke(member, arguments);
}

LateBound LateBound::Object(const wchar_t* member) {
  Variant value = Get(member);
  VARIANT* v = value.get();
  ComPtr<IDispatch> object;
  // Accepts an IDispatch directly or an IUnknown queried for IDispatch; null or any other type
  // throws NoObject.
  if (V_VT(v) == VT_DISPATCH && V_DISPATCH(v) != nullptr) {
    object = V_DISPATCH(v);
  } else if (V_VT(v) == VT_UNKNOWN && V_UNKNOWN(v) != nullptr) {
    V_UNKNOWN(v)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object.GetAddressOf()));
  }
  std::string name = name_ + "." + win32::Utf8(std::wstring_view{member});
  if (!object) throw NoObject(name);
  // The child's name carries the path, such as us.db, into its later error texts.
  return LateBound(std::move(object), std::move(name));
}

}  // namespace zelkor::com
