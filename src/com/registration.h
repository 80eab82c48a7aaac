#pragma once

#include <windows.h>

#include <ole2.h>

#include <cstddef>

#include "com/class_factory.h"
#include "com/registry_entries.h"

namespace zelkor::com {

// A server: what it writes into the registry, and its class factories.
struct ServerEntry {
  const registry::Server& registry;
  const ClassEntry* classes;
  size_t class_count;
};

// Registers the type libraries (and with them their dual interfaces) and every class:
// in-process server, threading model Apartment, ProgID. Anything left from an earlier
// registration is overwritten.
HRESULT RegisterServer(const ServerEntry& server);
// Removes all that RegisterServer wrote. Removing what is not there is no error, so
// unregistering twice is harmless.
HRESULT UnregisterServer(const ServerEntry& server);

}  // namespace zelkor::com
