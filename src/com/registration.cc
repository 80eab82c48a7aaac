#include "com/registration.h"

#include <olectl.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "com/com_module.h"

namespace zelkor::com {
namespace {

// The type library marshaller (PSOAInterface), which proxies dual and automation interfaces.
constexpr wchar_t kTypeLibraryMarshaller[] = L"{00020424-0000-0000-C000-000000000046}";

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

std::wstring VersionText(const ServerEntry& server) {
  return std::to_wstring(server.major_version) + L"." + std::to_wstring(server.minor_version);
}

std::vector<Value> Values(const ServerEntry& server, const std::wstring& module_path) {
  std::vector<Value> values;
  std::wstring libid = GuidText(*server.libid);
  std::wstring version = VersionText(server);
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
  for (size_t i = 0; i < server.extra_interface_count; ++i) {
    const InterfaceEntry& entry = server.extra_interfaces[i];
    std::wstring key = L"Interface\\" + GuidText(*entry.iid);
    values.push_back({key, L"", entry.name});
    values.push_back({key + L"\\ProxyStubClsid", L"", kTypeLibraryMarshaller});
    values.push_back({key + L"\\ProxyStubClsid32", L"", kTypeLibraryMarshaller});
    values.push_back({key + L"\\TypeLib", L"", libid});
    values.push_back({key + L"\\TypeLib", L"Version", version});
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
  for (size_t i = 0; i < server.extra_interface_count; ++i) {
    keys.push_back(L"Interface\\" + GuidText(*server.extra_interfaces[i].iid));
  }
  for (size_t i = 0; i < server.library_interface_count; ++i) {
    keys.push_back(L"Interface\\" + GuidText(*server.library_interfaces[i]));
  }
  keys.push_back(L"TypeLib\\" + GuidText(*server.libid));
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
  std::wstring path = ModulePath();
  Microsoft::WRL::ComPtr<ITypeLib> library;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (SUCCEEDED(hr)) hr = RegisterTypeLib(library.Get(), path.data(), nullptr);
  if (FAILED(hr)) return SELFREG_E_TYPELIB;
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
  // Fails harmlessly when the library is not registered; the trees below go either way.
  UnRegisterTypeLib(*server.libid, server.major_version, server.minor_version, LOCALE_NEUTRAL,
                    kind);
  HRESULT result = S_OK;
  for (const std::wstring& key : OwnedKeys(server)) {
    HRESULT hr = DeleteTree(key);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

}  // namespace zelkor::com
