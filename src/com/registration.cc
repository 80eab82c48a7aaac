#include "com/registration.h"

#include <olectl.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "com/com_module.h"

namespace zelkor::com {
namespace {

struct Value {
  std::wstring key;   // below HKEY_CLASSES_ROOT
  std::wstring name;  // empty for the key's default value
  std::wstring data;
};

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring VersionText(const LibraryEntry& library) {
  return std::to_wstring(library.major_version) + L"." + std::to_wstring(library.minor_version);
}

// Where LoadTypeLib finds a library of the module: the module's path, with the resource number
// appended for any but the first.
std::wstring LibraryPath(const LibraryEntry& library) {
  std::wstring path = ModulePath();
  if (library.resource != 1) path += L"\\" + std::to_wstring(library.resource);
  return path;
}

std::vector<Value> Values(const ServerEntry& server, const std::wstring& module_path) {
  std::vector<Value> values;
  std::wstring libid = GuidText(*server.libraries[0].libid);
  std::wstring version = VersionText(server.libraries[0]);
  for (size_t i = 0; i < server.class_count; ++i) {
    const ClassEntry& c = server.classes[i];
    std::wstring key = L"CLSID\\" + GuidText(*c.clsid);
    values.push_back({key, L"", c.name});
    values.push_back({key + L"\\InprocServer32", L"", module_path});
    values.push_back({key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"});
    values.push_back({key + L"\\ProgID", L"", c.prog_id});
    values.push_back({key + L"\\TypeLib", L"", libid});
    values.push_back({key + L"\\VERSION", L"", version});
    values.push_back({c.prog_id, L"", c.name});
    values.push_back({std::wstring(c.prog_id) + L"\\CLSID", L"", GuidText(*c.clsid)});
  }
  return values;
}

// Every key that the registration owns, whole trees.
std::vector<std::wstring> OwnedKeys(const ServerEntry& server) {
  std::vector<std::wstring> keys;
  for (size_t i = 0; i < server.class_count; ++i) {
    keys.push_back(L"CLSID\\" + GuidText(*server.classes[i].clsid));
    keys.push_back(server.classes[i].prog_id);
  }
  for (size_t i = 0; i < server.library_count; ++i) {
    const LibraryEntry& library = server.libraries[i];
    for (size_t j = 0; j < library.interface_count; ++j) {
      keys.push_back(L"Interface\\" + GuidText(*library.interfaces[j]));
    }
    keys.push_back(L"TypeLib\\" + GuidText(*library.libid));
  }
  return keys;
}

HRESULT Write(const Value& value) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, value.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  status = RegSetValueExW(key, value.name.empty() ? nullptr : value.name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.data.c_str()),
                          static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(status);
}

HRESULT DeleteTree(const std::wstring& path) {
  LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
    status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
  }
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK
                                                                   : HRESULT_FROM_WIN32(status);
}

}  // namespace

HRESULT RegisterServer(const ServerEntry& server) {
  for (size_t i = 0; i < server.library_count; ++i) {
    std::wstring path = LibraryPath(server.libraries[i]);
    Microsoft::WRL::ComPtr<ITypeLib> library;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (SUCCEEDED(hr)) hr = RegisterTypeLib(library.Get(), path.data(), nullptr);
    if (FAILED(hr)) {
      UnregisterServer(server);
      return SELFREG_E_TYPELIB;
    }
  }
  std::wstring path = ModulePath();
  for (const Value& value : Values(server, path)) {
    if (FAILED(Write(value))) {
      UnregisterServer(server);
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT UnregisterServer(const ServerEntry& server) {
  SYSKIND kind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  // Fails harmlessly when a library is not registered; the trees below go either way.
  for (size_t i = 0; i < server.library_count; ++i) {
    const LibraryEntry& library = server.libraries[i];
    UnRegisterTypeLib(*library.libid, library.major_version, library.minor_version, LOCALE_NEUTRAL,
                      kind);
  }
  HRESULT result = S_OK;
  for (const std::wstring& key : OwnedKeys(server)) {
    HRESULT hr = DeleteTree(key);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

}  // namespace zelkor::com
