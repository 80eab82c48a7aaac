/*
 * Holds the constant registry data of the two servers and turns it into lists of values and keys
 * below HKEY_CLASSES_ROOT. Each Server points at spans of Class and Library entries. ClassValues,
 * LibraryValues and OwnedKeys walk those spans and build key paths from the GUID strings. The
 * first library of a server is the one its classes' keys name.
 */
#include "com/registry_entries.h"

namespace zelkor::com::registry {
namespace {

// The GUIDs are those of the IDL (zelkor.idl, zelkor_v0.idl, grix.idl), which never change.
constexpr Class kZelkorClasses[] = {
    {L"{D76F08BB-61E2-4FDC-BB9A-CE6DE44931A5}", L"Zelkor", L"ZelkorLib.Zelkor"},
    {L"{6EB07BC0-BB36-4E20-9CAB-B481D81FA4DC}", L"dkZelkor", L"ZelkorLib.dkZelkor"},
};
constexpr Interface kZelkorInterfaces[] = {
    {L"{751CF150-5EC1-440D-B5A4-EB9741AE9E1A}", L"_Zelkor"},
    {L"{24618A6C-B436-4AAB-A2FB-59E4968F8B38}", L"_dkZelkor"},
};
// ZelkorLibV0: the interface behind the alias Zelkor___v0, for the marshaller.
constexpr Interface kZelkorV0Interfaces[] = {
    {L"{F5B49494-3EAF-457D-8591-B37C114E1B3B}", L"_Zelkor"},
};
// Fields in order: resource number, libid, name, major, minor, flags. ZelkorLib is therefore
// resource 1, version 1.2, flags 8, and ZelkorLibV0 is resource 3, version 1.0, flags 12.
constexpr Library kZelkorLibraries[] = {
    {1, L"{E706790B-C718-4913-8CF4-64450AE14C52}", L"ZelkorLib", 1, 2, 8, kZelkorInterfaces},
    {3, L"{F8B7FBBE-C5CA-407E-A381-43F730EA4760}", L"ZelkorLibV0", 1, 0, 12, kZelkorV0Interfaces},
};

constexpr Class kGrixClasses[] = {
    {L"{1A6123D2-AAC1-4BC1-B98E-87ED636A76C0}", L"c_grix", L"c_grix.c_grix.1"},
};
constexpr Interface kGrixInterfaces[] = {
    {L"{056F25CD-992A-49EA-A8B3-1734D227B806}", L"_c_grix"},
};
constexpr Library kGrixLibraries[] = {
    {1, L"{52371DBC-D608-4695-B662-83FCF166A669}", L"GRIXLib", 1, 0, 8, kGrixInterfaces},
};

// The universal marshaller, through the type library.
constexpr wchar_t kTypeLibraryMarshaller[] = L"{00020424-0000-0000-C000-000000000046}";

// Versions as the registry writes them: hexadecimal numbers.
std::wstring VersionText(unsigned major, unsigned minor) {
  // Two 32-bit values in hexadecimal need at most 8 + 1 + 8 characters plus the null, so 24 is
  // enough. VersionText(1, 2) gives "1.2" and VersionText(10, 0) gives "a.0".
  wchar_t text[24];
  swprintf(text, 24, L"%x.%x", major, minor);
  return text;
}

}  // namespace

const Server kZelkorServer{L"Zelkor.dll", kZelkorClasses, kZelkorLibraries};
const Server kGrixServer{L"grix.dll", kGrixClasses, kGrixLibraries};

std::wstring LibraryPath(const Library& library, const std::wstring& module_path) {
  // Resource 1 is found by the path alone. Any other number is appended, so resource 3 of
  // "C:\x\Zelkor.dll" gives "C:\x\Zelkor.dll\3".
  if (library.resource == 1) return module_path;
  return module_path + L"\\" + std::to_wstring(library.resource);
}

std::wstring Folder(const std::wstring& module_path) {
  // "C:\x\Zelkor.dll" gives "C:\x\", with the backslash kept. A path with no backslash gives the
  // empty text.
  size_t last = module_path.rfind(L'\\');
  return last == std::wstring::npos ? std::wstring() : module_path.substr(0, last + 1);
}

std::vector<Value> ClassValues(const Server& server, const std::wstring& module_path) {
  std::vector<Value> values;
  // The classes' library is the first in the span. Its version here is written with
  // std::to_wstring in decimal, so 1.2 gives "1.2".
  const Library& own = server.libraries.front();
  std::wstring version =
      std::to_wstring(own.major_version) + L"." + std::to_wstring(own.minor_version);
  for (const Class& c : server.classes) {
    std::wstring key = std::wstring(L"CLSID\\") + c.clsid;
    // The CLSID key's default value is the coclass name, and its subkeys carry server, ProgID,
    // library and version.
    values.push_back({key, L"", c.name});
    values.push_back({key + L"\\InprocServer32", L"", module_path});
    values.push_back({key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"});
    values.push_back({key + L"\\ProgID", L"", c.prog_id});
    values.push_back({key + L"\\TypeLib", L"", own.libid});
    values.push_back({key + L"\\VERSION", L"", version});
    // The ProgID key sits at the root and points back to the CLSID, so the class can be looked up
    // from either side.
    values.push_back({c.prog_id, L"", c.name});
    values.push_back({std::wstring(c.prog_id) + L"\\CLSID", L"", c.clsid});
  }
  return values;
}

std::vector<Value> LibraryValues(const Server& server, const std::wstring& module_path,
                                 const std::wstring& folder) {
  std::vector<Value> values;
  for (const Library& library : server.libraries) {
    std::wstring version = VersionText(library.major_version, library.minor_version);
    // Language-neutral (locale 0), 32-bit.
    std::wstring key = std::wstring(L"TypeLib\\") + library.libid + L"\\" + version;
    values.push_back({key, L"", library.name});
    values.push_back({key + L"\\0\\win32", L"", LibraryPath(library, module_path)});
    values.push_back({key + L"\\FLAGS", L"", std::to_wstring(library.flags)});
    values.push_back({key + L"\\HELPDIR", L"", folder});
    for (const Interface& interface : library.interfaces) {
      std::wstring interface_key = std::wstring(L"Interface\\") + interface.iid;
      values.push_back({interface_key, L"", interface.name});
      // Both proxy-stub values name the type-library marshaller, so these interfaces need no proxy
      // DLL of their own.
      values.push_back({interface_key + L"\\ProxyStubClsid", L"", kTypeLibraryMarshaller});
      values.push_back({interface_key + L"\\ProxyStubClsid32", L"", kTypeLibraryMarshaller});
      values.push_back({interface_key + L"\\TypeLib", L"", library.libid});
      // The same TypeLib key also gets a named "Version" value beside its default value.
      values.push_back({interface_key + L"\\TypeLib", L"Version", version});
    }
  }
  return values;
}

// Each entry is a root of a whole tree: a CLSID key, a ProgID key, an Interface key, or a TypeLib
// key covering all its versions.
std::vector<std::wstring> OwnedKeys(const Server& server) {
  std::vector<std::wstring> keys;
  for (const Class& c : server.classes) {
    keys.push_back(std::wstring(L"CLSID\\") + c.clsid);
    keys.push_back(c.prog_id);
  }
  for (const Library& library : server.libraries) {
    for (const Interface& interface : library.interfaces) {
      keys.push_back(std::wstring(L"Interface\\") + interface.iid);
    }
    keys.push_back(std::wstring(L"TypeLib\\") + library.libid);
  }
  return keys;
}

}  // namespace zelkor::com::registry
