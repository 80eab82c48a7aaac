/*
 * Implements an IDispatch whose members are C++ functions kept in a vector in the order they were
 * added. GetIDsOfNames turns a name into its entry's position plus one. Invoke turns that DISPID
 * back into the entry and calls it, with Arguments presenting the caller's reversed rgvarg in call
 * order. A HostError thrown by a member becomes DISP_E_EXCEPTION with a filled EXCEPINFO. The
 * reference count starts at one, and the Release that brings it to zero deletes the object.
 */
#include "host_object.h"

#include <oleauto.h>

#include <cwchar>

namespace zelkor::testing {

// Converts argument i to a BSTR copy. A conversion failure returns an empty string, so it cannot
// be told apart from an empty text.
std::wstring Arguments::Text(UINT i) const {
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&(*this)[i]), 0, VT_BSTR))) return {};
  // Takes the length from SysStringLen rather than the first null, so embedded nulls survive into
  // the wstring.
  std::wstring result(V_BSTR(&text), SysStringLen(V_BSTR(&text)));
  VariantClear(&text);
  return result;
}

void HostObject::Add(std::wstring name, Member member) {
  members_.push_back({std::move(name), std::move(member)});
}

void HostObject::AddValue(std::wstring name, const VARIANT& value) {
  VARIANT copy;
  VariantInit(&copy);
  // VariantCopy takes its own reference for interface values, so the caller's VARIANT can be
  // cleared or reused after this returns.
  VariantCopy(&copy, const_cast<VARIANT*>(&value));
  // The deleter clears the held VARIANT, so every copy of the member function shares one value,
  // released when the last copy goes.
  std::shared_ptr<VARIANT> shared(new VARIANT(copy), [](VARIANT* v) {
    VariantClear(v);
    delete v;
  });
  Add(std::move(name), [shared](const Arguments&, VARIANT* result) {
    // A call without a result slot, such as a property put or a statement call, succeeds without
    // copying anything.
    return result ? VariantCopy(result, shared.get()) : S_OK;
  });
}

void HostObject::AddText(std::wstring name, std::wstring text) {
  Add(std::move(name), [text](const Arguments&, VARIANT* result) {
    if (result) {
      V_VT(result) = VT_BSTR;
      V_BSTR(result) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    return S_OK;
  });
}

// The caller keeps its own reference to object, because AddValue stores a VariantCopy.
void HostObject::AddObject(std::wstring name, IDispatch* object) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_DISPATCH;
  V_DISPATCH(&value) = object;
  AddValue(std::move(name), value);
}

STDMETHODIMP HostObject::QueryInterface(REFIID riid, void** out) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) HostObject::AddRef() { return InterlockedIncrement(&refs_); }

STDMETHODIMP_(ULONG) HostObject::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP HostObject::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

STDMETHODIMP HostObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}

// The inner loop does not stop at a match, so a later member with the same name, ignoring case,
// wins. With "Kurs" at index 0 and "kurs" at index 2, the id is 3. Ids start at 1, so no member
// shares DISPID_UNKNOWN. One unknown name fails the whole call, but the other names still get
// their ids.
STDMETHODIMP HostObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  HRESULT hr = S_OK;
  for (UINT n = 0; n < count; ++n) {
    ids[n] = DISPID_UNKNOWN;
    for (size_t i = 0; i < members_.size(); ++i) {
      if (_wcsicmp(members_[i].name.c_str(), names[n]) == 0) ids[n] = static_cast<DISPID>(i + 1);
    }
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

STDMETHODIMP HostObject::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* exception, UINT*) {
  if (id < 1 || static_cast<size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
  // Counts every call that reaches a member, including ones that fail or throw.
  ++calls_;
  // Members can assign into result directly, because it starts as VT_EMPTY here.
  if (result) VariantInit(result);
  try {
    return members_[id - 1].member(Arguments{params}, result);
  } catch (const HostError& error) {
    if (exception) {
      *exception = EXCEPINFO{};
      exception->scode = error.code;
      exception->bstrSource = SysAllocString(L"TestHost");
      exception->bstrDescription = SysAllocString(error.description.c_str());
    }
    return DISP_E_EXCEPTION;
  }
}

}  // namespace zelkor::testing
