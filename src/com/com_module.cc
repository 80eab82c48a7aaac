/*
 * Keeps the state every COM object of the module shares. That is the module handle set at load, an
 * atomic count of live objects and locks, and up to two type libraries loaded lazily from the
 * module's resources and cached. It also writes a failure's code and text into the thread's error
 * information, and maps a caught exception to an HRESULT.
 */
#include "com/com_module.h"

#include <wrl/client.h>

#include <atomic>
#include <exception>
#include <new>

#include "core/base/failure.h"
#include "win32/wide_text.h"

namespace zelkor::com {
namespace {

using Microsoft::WRL::ComPtr;

HMODULE module_handle = nullptr;
std::atomic<long> module_references{0};
ComPtr<ITypeLib> type_libraries[2];

}  // namespace

void SetModule(HMODULE module) { module_handle = module; }
HMODULE Module() { return module_handle; }

std::wstring ModulePath() {
  // GetModuleFileNameW returns the full buffer size when it truncates, so only n below the size
  // proves the path fit. A 300-character path fails in 260, then succeeds on the retry with 520.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module_handle, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void AddModuleReference() { ++module_references; }
void ReleaseModuleReference() { --module_references; }
bool ModuleInUse() { return module_references.load() != 0; }

HRESULT ModuleTypeInfo(REFGUID iid, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  for (int i = 0; i < 2; ++i) {
    // Each library is loaded once and kept until ReleaseTypeLibraries resets it.
    if (!type_libraries[i]) {
      std::wstring path = ModulePath();
      // The second library is addressed by appending "\2" to the module path, the form
      // LoadTypeLibEx takes for a type library resource other than the first.
      if (i > 0) path += L"\\" + std::to_wstring(i + 1);
      // A library whose resource is absent is skipped, not treated as an error, so a module with
      // only resource 1 still answers.
      if (!FindResourceW(module_handle, MAKEINTRESOURCEW(i + 1), L"TYPELIB")) continue;
      HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &type_libraries[i]);
      if (FAILED(hr)) return hr;
    }
    // The libraries are searched in order; the first that knows the IID supplies the type
    // information.
    if (SUCCEEDED(type_libraries[i]->GetTypeInfoOfGuid(iid, info))) return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

void ReleaseTypeLibraries() {
  for (auto& library : type_libraries) library.Reset();
}

HRESULT ReportError(REFGUID iid, HRESULT code, const std::string& description) noexcept {
  // A success code becomes E_FAIL, so the value returned always reports a failure.
  if (SUCCEEDED(code)) code = E_FAIL;
  // Conversion and COM calls may throw, and this function is noexcept, so everything is caught.
  try {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      create->SetGUID(iid);
      create->SetSource(const_cast<LPOLESTR>(L"ZelkorLib"));
      std::wstring text = win32::Wide(description);
      create->SetDescription(text.data());
      ComPtr<IErrorInfo> info;
      if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
    }
  } catch (...) {
    // The code alone still reaches the caller.
  }
  return code;
}

HRESULT ReportCurrentException(REFGUID iid) noexcept {
  try {
    // Rethrows the exception currently being handled; this must run inside a catch block or the
    // program terminates.
    throw;
  } catch (const Failure& failure) {
    return ReportError(iid, failure.code(), failure.description());
  } catch (const std::bad_alloc&) {
    // Out of memory returns the bare code, with no error information built.
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    return ReportError(iid, E_FAIL, e.what());
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace zelkor::com
