#pragma once

#include <windows.h>

#include <ole2.h>

#include <cstddef>

namespace zelkor::com {

// Creates a new object of one class and hands it out for the interface asked.
using Creator = HRESULT (*)(REFIID riid, void** out);

// The class factory of one class. Neither class can be aggregated.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(Creator creator);
  ~ClassFactory();
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  Creator creator_;
  LONG refs_ = 1;
};

// The class factory of one creatable class, in the order of the registry's classes.
struct ClassEntry {
  const CLSID* clsid;
  Creator create;
};

// DllGetClassObject for the classes of a server: CLASS_E_CLASSNOTAVAILABLE for any other CLSID.
HRESULT GetClassObject(const ClassEntry* classes, size_t count, REFCLSID clsid, REFIID riid,
                       void** out);

}  // namespace zelkor::com
