#pragma once

// What every COM object of the two DLLs shares: the module handle, the counts that decide
// DllCanUnloadNow, the type information from the module's own type libraries and the
// translation of failures into HRESULTs with error information.

#include <windows.h>

#include <ole2.h>

#include <string>

namespace zelkor::com {

void SetModule(HMODULE module);
HMODULE Module();
std::wstring ModulePath();

// Live objects and class factory locks; the DLL may go when both are zero.
void AddModuleReference();
void ReleaseModuleReference();
bool ModuleInUse();

// The type information of an interface, from one of the type libraries carried as resources
// of this module (resources 1 and 2 of type "TYPELIB"); loaded once, kept until the module may
// unload. The caller gets its own reference.
HRESULT ModuleTypeInfo(REFGUID iid, ITypeInfo** info);
void ReleaseTypeLibraries();

// Runs a member's body: a zelkor::Failure becomes its code with its description in the
// thread's error information, any other exception E_OUTOFMEMORY or E_FAIL.
template <typename Body>
HRESULT Guarded(REFGUID iid, Body&& body) noexcept;

HRESULT ReportError(REFGUID iid, HRESULT code, const std::string& description) noexcept;
HRESULT ReportCurrentException(REFGUID iid) noexcept;

template <typename Body>
HRESULT Guarded(REFGUID iid, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return ReportCurrentException(iid);
  }
}

}  // namespace zelkor::com
