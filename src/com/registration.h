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

// An interface identity registered beside those the type library registers itself (an alias
// that stands for an earlier version of an interface).
struct InterfaceEntry {
  const IID* iid;
  const wchar_t* name;
};

// What a server writes into the registry and removes again.
struct ServerEntry {
  const GUID* libid;
  WORD major_version;
  WORD minor_version;
  const ClassEntry* classes;
  size_t class_count;
  const InterfaceEntry* extra_interfaces;
  size_t extra_interface_count;
  const IID* const* library_interfaces;  // those the type library registers, removed with it
  size_t library_interface_count;
};

// Registers the type library carried as resource 1 of the module (and with it its dual
// interfaces), the extra interfaces and every class: in-process server, threading model
// Apartment, ProgID. Anything left from an earlier registration is overwritten.
HRESULT RegisterServer(const ServerEntry& server);
// Removes all that RegisterServer wrote. Removing what is not there is no error, so
// unregistering twice is harmless.
HRESULT UnregisterServer(const ServerEntry& server);

}  // namespace zelkor::com
