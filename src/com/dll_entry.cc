// The four exports and the entry point of a server DLL, built into each DLL beside the file
// that names its server (ThisServer).

#include <windows.h>

#include <ole2.h>

#include "com/class_factory.h"
#include "com/com_module.h"
#include "com/registration.h"

namespace zelkor::com {
const ServerEntry& ThisServer();
}  // namespace zelkor::com

using namespace zelkor::com;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Thread notifications stay on: the statically linked runtime relies on them.
  if (reason == DLL_PROCESS_ATTACH) SetModule(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  const ServerEntry& server = ThisServer();
  return GetClassObject(server.classes, server.class_count, clsid, riid, out);
}

STDAPI DllCanUnloadNow() {
  if (ModuleInUse()) return S_FALSE;
  ReleaseTypeLibraries();
  return S_OK;
}

STDAPI DllRegisterServer() { return RegisterServer(ThisServer()); }

STDAPI DllUnregisterServer() { return UnregisterServer(ThisServer()); }
