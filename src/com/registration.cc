/*
 * Registers and unregisters a COM server under HKEY_CLASSES_ROOT from the data in
 * registry_entries. RegisterServer first loads and registers each type library of the module, then
 * writes each class value through Write. A failure at either stage calls UnregisterServer to
 * remove whatever was written and returns the SELFREG code of that stage. UnregisterServer
 * unregisters each library by libid and version, then deletes every owned key tree. It goes on
 * past failures and returns the last failing result.
 */
#include "com/registration.h"

#include <olectl.h>
#include <wrl/client.h>

#include <string>

#include "com/com_module.h"

namespace zelkor::com {
namespace {

HRESULT Write(const registry::Value& value) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, value.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  // An empty name selects the key's default value. The byte count includes the terminating null,
  // so "Apartment" takes (9 + 1) * 2 = 20 bytes.
  status = RegSetValueExW(key, value.name.empty() ? nullptr : value.name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.data.c_str()),
                          static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(status);
}

HRESULT DeleteTree(const std::wstring& path) {
  // RegDeleteTreeW removes the subkeys and values but leaves the key itself, so RegDeleteKeyW
  // follows. A missing key counts as success at both steps, which makes a second unregistration
  // return S_OK.
  LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
    status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
  }
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK
                                                                   : HRESULT_FROM_WIN32(status);
}

}  // namespace

HRESULT RegisterServer(const ServerEntry& server) {
  std::wstring module_path = ModulePath();
  // The help folder is given as an installer writes a folder, with its closing backslash, so
  // that the package's registry table and this registration write the same.
  std::wstring folder = registry::Folder(module_path);
  for (const registry::Library& entry : server.registry.libraries) {
    std::wstring path = registry::LibraryPath(entry, module_path);
    Microsoft::WRL::ComPtr<ITypeLib> library;
    // REGKIND_NONE only loads the library, so registration happens in the next call, where the
    // help folder can be passed.
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (SUCCEEDED(hr)) hr = RegisterTypeLib(library.Get(), path.data(), folder.data());
    if (FAILED(hr)) {
      // Rolls back the libraries already registered, since a half-registered server would be left
      // otherwise.
      UnregisterServer(server);
      return SELFREG_E_TYPELIB;
    }
  }
  for (const registry::Value& value : registry::ClassValues(server.registry, module_path)) {
    if (FAILED(Write(value))) {
      UnregisterServer(server);
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT UnregisterServer(const ServerEntry& server) {
  // The library kind follows the pointer size of this build: SYS_WIN64 in a 64-bit module,
  // SYS_WIN32 otherwise.
  SYSKIND kind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  // Fails harmlessly when a library is not registered; the trees below go either way.
  for (const registry::Library& library : server.registry.libraries) {
    GUID libid;
    if (FAILED(CLSIDFromString(library.libid, &libid))) continue;
    UnRegisterTypeLib(libid, library.major_version, library.minor_version, LOCALE_NEUTRAL, kind);
  }
  HRESULT result = S_OK;
  for (const std::wstring& key : registry::OwnedKeys(server.registry)) {
    HRESULT hr = DeleteTree(key);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

}  // namespace zelkor::com
