// grix.dll: the in-process server of GRIXLib, the text matrix c_grix.

#include <windows.h>

#include <ole2.h>

#include <initguid.h>

#include "com/registration.h"
#include "com/text_matrix_object.h"
#include "grix.h"

namespace {

using namespace zelkor::com;

const ClassEntry kClasses[] = {
    {&CLSID_c_grix, L"c_grix", L"c_grix.c_grix.1", &TextMatrixObject::CreateEmpty},
};
const IID* const kLibraryInterfaces[] = {&IID__c_grix};
const LibraryEntry kLibraries[] = {
    {1, &LIBID_GRIXLib, 1, 0, kLibraryInterfaces, std::size(kLibraryInterfaces)}};
const ServerEntry kServer{kClasses, std::size(kClasses), kLibraries, std::size(kLibraries)};

}  // namespace

namespace zelkor::com {
const ServerEntry& ThisServer() { return kServer; }
}  // namespace zelkor::com
