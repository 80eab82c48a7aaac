/*
 * A template base for the DLLs' automation objects, implementing IUnknown, IDispatch and
 * ISupportErrorInfo for one interface. IDispatch is served from the interface's type information,
 * fetched on first use from the module's type libraries and kept. Names and DISPIDs therefore
 * resolve to the declared vtable members. Derived classes run member bodies through Call, which
 * turns exceptions into HRESULTs with error information under the object's IID, and use Fail for
 * explicit errors. Construction and destruction move the module count, and HandOut passes a new
 * object to its caller.
 */
#pragma once

#include <windows.h>

#include <ole2.h>
#include <wrl/client.h>

#include <string>

#include "com/com_module.h"

namespace zelkor::com {

// The common frame of the DLLs' objects: reference counting, IDispatch through the interface's
// type information (so late-bound calls reach the same vtable members by the declared DISPIDs),
// and ISupportErrorInfo. A live object keeps the module loaded.
template <typename Interface>
class DispatchObject : public Interface, public ISupportErrorInfo {
 public:
  explicit DispatchObject(REFIID iid) : iid_(iid) { AddModuleReference(); }
  virtual ~DispatchObject() { ReleaseModuleReference(); }
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // IUnknown, IDispatch and the object's interfaces all return the same Interface pointer, so
    // the object has one IUnknown identity.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, iid_) || AnswersTo(riid)) {
      *out = static_cast<Interface*>(this);
    } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
      *out = static_cast<ISupportErrorInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // Every successful answer gives the caller its own reference.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  STDMETHODIMP_(ULONG) Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;
    // The caller gets its own reference while type_info_ keeps the cached one.
    type_info_->AddRef();
    *info = type_info_.Get();
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    // Only IID_NULL is accepted as the interface argument, as IDispatch requires.
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;
    return DispGetIDsOfNames(type_info_.Get(), names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* bad_argument) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;
    // DispInvoke calls through the Interface pointer, so the type information's vtable offsets
    // match this object's layout.
    return DispInvoke(static_cast<Interface*>(this), type_info_.Get(), id, flags, params, result,
                      exception, bad_argument);
  }

  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
    // Only the object's own IIDs report error support; IDispatch and others get S_FALSE.
    return IsEqualIID(riid, iid_) || AnswersTo(riid) ? S_OK : S_FALSE;
  }

 protected:
  // Further identities of the same interface (an earlier version's IID).
  virtual bool AnswersTo(REFIID) const { return false; }

  template <typename Body>
  HRESULT Call(Body&& body) noexcept {
    // The cast forwards the body with its value category kept.
    return Guarded(iid_, static_cast<Body&&>(body));
  }
  HRESULT Fail(HRESULT code, const std::string& description) noexcept {
    return ReportError(iid_, code, description);
  }

 private:
  HRESULT LoadTypeInfo() {
    // A failed load leaves type_info_ empty, so the next dispatch call tries again.
    if (type_info_) return S_OK;
    return ModuleTypeInfo(iid_, &type_info_);
  }

  const IID iid_;
  // Starts at one for the creator; HandOut drops that reference.
  LONG refs_ = 1;
  Microsoft::WRL::ComPtr<ITypeInfo> type_info_;
};

// Hands a new object out for an interface and drops the creator's own reference.
template <typename Object>
HRESULT HandOut(Object* object, REFIID riid, void** out) {
  HRESULT hr = object->QueryInterface(riid, out);
  // If QueryInterface failed, this release takes the count to zero and deletes the object;
  // otherwise only the caller's reference remains.
  object->Release();
  return hr;
}

}  // namespace zelkor::com
