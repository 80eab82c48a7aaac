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

// Pairs each CLSID from zelkor.h with the function that creates its object.
const ClassEntry kClasses[] = {
    {&CLSID_Zelkor, &ZelkorObject::Create},
    {&CLSID_dkZelkor, &DkZelkorObject::Create},
};
// Joins the registry data with the class table. std::size keeps the count in step with the rows.
const ServerEntry kServer{registry::kZelkorServer, kClasses, std::size(kClasses)};

}  // namespace

namespace zelkor::com {
const ServerEntry& ThisServer() { return kServer; }
}  // namespace zelkor::com
