// Zelkor.dll: the in-process server of ZelkorLib.

#include <windows.h>

#include <ole2.h>

#include <initguid.h>

#include "com/dk_zelkor_object.h"
#include "com/registration.h"
#include "com/zelkor_object.h"
#include "zelkor.h"

namespace {

using namespace zelkor::com;

const ClassEntry kClasses[] = {
    {&CLSID_Zelkor, L"Zelkor", L"ZelkorLib.Zelkor", &ZelkorObject::Create},
    {&CLSID_dkZelkor, L"dkZelkor", L"ZelkorLib.dkZelkor", &DkZelkorObject::Create},
};
const InterfaceEntry kAliases[] = {{&IID_Zelkor___v0, L"_Zelkor"}};
const IID* const kLibraryInterfaces[] = {&IID__Zelkor, &IID__dkZelkor};
const ServerEntry kServer{&LIBID_ZelkorLib,
                          1,
                          2,
                          kClasses,
                          std::size(kClasses),
                          kAliases,
                          std::size(kAliases),
                          kLibraryInterfaces,
                          std::size(kLibraryInterfaces)};

}  // namespace

namespace zelkor::com {
const ServerEntry& ThisServer() { return kServer; }
}  // namespace zelkor::com
