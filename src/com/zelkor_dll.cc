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
const IID* const kLibraryInterfaces[] = {&IID__Zelkor, &IID__dkZelkor};
// ZelkorLibV0 (zelkor_v0.idl): the interface behind the alias Zelkor___v0, for the marshaller.
DEFINE_GUID(LIBID_ZelkorLibV0, 0xF8B7FBBE, 0xC5CA, 0x407E, 0xA3, 0x81, 0x43, 0xF7, 0x30, 0xEA, 0x47,
            0x60);
const IID* const kV0Interfaces[] = {&IID_Zelkor___v0};
const LibraryEntry kLibraries[] = {
    {1, &LIBID_ZelkorLib, 1, 2, kLibraryInterfaces, std::size(kLibraryInterfaces)},
    {3, &LIBID_ZelkorLibV0, 1, 0, kV0Interfaces, std::size(kV0Interfaces)},
};
const ServerEntry kServer{kClasses, std::size(kClasses), kLibraries, std::size(kLibraries)};

}  // namespace

namespace zelkor::com {
const ServerEntry& ThisServer() { return kServer; }
}  // namespace zelkor::com
