#pragma once

#include <windows.h>

#include <ole2.h>

#include <cstddef>

#include "com/class_factory.h"

namespace zelkor::com {

// One creatable class of a server.
struct ClassEntry {
  const CLSID* clsid;
  const wchar_t* name;     // the coclass name
  const wchar_t* prog_id;  // bound to the class in both directions
  Creator create;
};

// A type library carried as a "TYPELIB" resource of the module. Registering it registers its
// dual interfaces too, marshalled through the type library.
struct LibraryEntry {
  int resource;  // 1 is the module's own library, the one LoadTypeLib finds by the path alone
  const GUID* libid;
  WORD major_version;
  WORD minor_version;
  const IID* const* interfaces;  // those it registers, removed with it
  size_t interface_count;
};

// What a server writes into the registry and removes again.
struct ServerEntry {
  const ClassEntry* classes;
  size_t class_count;
  const LibraryEntry* libraries;  // the first is the classes' own
  size_t library_count;
};

// Registers the type libraries (and with them their dual interfaces) and every class:
// in-process server, threading model Apartment, ProgID. Anything left from an earlier
// registration is overwritten.
HRESULT RegisterServer(const ServerEntry& server);
// Removes all that RegisterServer wrote. Removing what is not there is no error, so
// unregistering twice is harmless.
HRESULT UnregisterServer(const ServerEntry& server);

}  // namespace zelkor::com
