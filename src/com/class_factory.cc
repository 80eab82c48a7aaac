/*
 * Implements a COM class factory around one creation function, and the CLSID lookup that
 * DllGetClassObject uses. Each factory holds a module reference for its whole life. LockServer
 * adds or drops a further one, so the module counts as in use while factories or locks remain.
 * GetClassObject matches the CLSID against a table of entries, builds a factory for the match, and
 * hands it out for the interface asked.
 */
#include "com/class_factory.h"

#include <new>

#include "com/com_module.h"

namespace zelkor::com {

// The reference count starts at one (refs_), owned by whoever created the factory.
ClassFactory::ClassFactory(Creator creator) : creator_(creator) { AddModuleReference(); }
ClassFactory::~ClassFactory() { ReleaseModuleReference(); }

STDMETHODIMP ClassFactory::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
  LONG left = InterlockedDecrement(&refs_);
  // Deleting at zero runs the destructor, which gives back the module reference taken at
  // construction.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Aggregation is refused before the creator runs, so no object is made for an outer unknown.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return creator_(riid, out);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    AddModuleReference();
  } else {
    ReleaseModuleReference();
  }
  return S_OK;
}

HRESULT GetClassObject(const ClassEntry* classes, size_t count, REFCLSID clsid, REFIID riid,
                       void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (!IsEqualCLSID(clsid, *classes[i].clsid)) continue;
    auto* factory = new (std::nothrow) ClassFactory(classes[i].create);
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, out);
    // Drops the creation reference. On success the caller's reference from QueryInterface keeps
    // the factory alive; on failure this deletes it.
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace zelkor::com
