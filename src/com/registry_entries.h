#pragma once

// What the two servers write below HKEY_CLASSES_ROOT, as plain data and plain functions (no
// Windows header): DllRegisterServer reads it, and so does the build tool that writes the
// installer's registry table (packaging/windows), so that installing and regsvr32 write the
// same keys.

#include <cstddef>
#include <cwchar>
#include <span>
#include <string>
#include <vector>

namespace zelkor::com::registry {

// GUIDs are written as the registry holds them: braces, upper-case hexadecimal digits.
struct Class {
  const wchar_t* clsid;
  const wchar_t* name;     // the coclass name
  const wchar_t* prog_id;  // bound to the class in both directions
};

// A dual interface of a type library: registering the library registers it, marshalled
// through the type library.
struct Interface {
  const wchar_t* iid;
  const wchar_t* name;  // its name in the library
};

// A type library carried as a "TYPELIB" resource of the module.
struct Library {
  int resource;  // 1 is the module's own library, the one LoadTypeLib finds by the path alone
  const wchar_t* libid;
  const wchar_t* name;  // its name in the IDL
  unsigned major_version;
  unsigned minor_version;
  unsigned flags;  // its LIBFLAGS: 8 has a disk image (every library widl writes), 4 hidden
  std::span<const Interface> interfaces;
};

struct Server {
  const wchar_t* file;  // the DLL's file name
  std::span<const Class> classes;
  std::span<const Library> libraries;  // the first is the classes' own
};

// Zelkor.dll (ZelkorLib, ZelkorLibV0) and grix.dll (GRIXLib).
extern const Server kZelkorServer;
extern const Server kGrixServer;

struct Value {
  std::wstring key;   // below HKEY_CLASSES_ROOT
  std::wstring name;  // empty for the key's default value
  std::wstring data;  // every value is a string
};

// The classes' keys as DllRegisterServer writes them: in-process server at module_path,
// threading model Apartment, ProgID both ways, the classes' library and its version.
std::vector<Value> ClassValues(const Server& server, const std::wstring& module_path);

// The keys that RegisterTypeLib writes for the server's libraries and their interfaces when
// they are registered from module_path, whose folder is folder: each library's name, file
// (the resource number appended for any but the first), flags and help folder, and each
// interface's name, marshaller and library.
std::vector<Value> LibraryValues(const Server& server, const std::wstring& module_path,
                                 const std::wstring& folder);

// Every key the registration owns, whole trees: what unregistering removes.
std::vector<std::wstring> OwnedKeys(const Server& server);

// Where LoadTypeLib finds a library of the module at module_path.
std::wstring LibraryPath(const Library& library, const std::wstring& module_path);

// The folder of module_path, with its closing backslash (as an installer writes folders).
std::wstring Folder(const std::wstring& module_path);

}  // namespace zelkor::com::registry
