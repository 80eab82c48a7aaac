// grix.dll: the in-process server of GRIXLib, the text matrix c_grix.

#include <windows.h>

#include <ole2.h>

#include <initguid.h>

#include "com/registration.h"
#include "com/text_matrix_object.h"
#include "grix.h"

namespace {

using namespace zelkor::com;

const ClassEntry kClasses[] = {{&CLSID_c_grix, &TextMatrixObject::CreateEmpty}};
const ServerEntry kServer{registry::kGrixServer, kClasses, std::size(kClasses)};

}  // namespace

namespace zelkor::com {
const ServerEntry& ThisServer() { return kServer; }
}  // namespace zelkor::com
