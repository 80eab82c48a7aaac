#pragma once

// A host object for the COM client: an IDispatch whose members are C++ functions, found by
// name (GetIDsOfNames, ignoring case) as a compiled host application's objects are.

#include <windows.h>

#include <oaidl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelkor::testing {

// The arguments in call order, as the member sees them.
struct Arguments {
  DISPPARAMS* params;
  UINT size() const { return params->cArgs; }
  const VARIANT& operator[](UINT i) const { return params->rgvarg[params->cArgs - 1 - i]; }
  std::wstring Text(UINT i) const;
};

// A member's body: fills result and returns S_OK, or returns a failure. Throwing HostError
// raises the host's own error (DISP_E_EXCEPTION with its code and description).
using Member = std::function<HRESULT(const Arguments&, VARIANT* result)>;

struct HostError {
  HRESULT code;
  std::wstring description;
};

class HostObject final : public IDispatch {
 public:
  HostObject() = default;
  void Add(std::wstring name, Member member);
  // A member that answers with a copy of value.
  void AddValue(std::wstring name, const VARIANT& value);
  void AddText(std::wstring name, std::wstring text);
  void AddObject(std::wstring name, IDispatch* object);
  int calls() const { return calls_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* bad_argument) override;

 private:
  ~HostObject() = default;
  struct Entry {
    std::wstring name;
    Member member;
  };
  LONG refs_ = 1;
  int calls_ = 0;
  std::vector<Entry> members_;
};

}  // namespace zelkor::testing
