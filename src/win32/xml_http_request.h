#pragma once

#include <memory>

#include "core/platform.h"

namespace zelkor::win32 {

// One download through the system's XML HTTP request object ("MSXML2.XMLHTTP"), created anew
// for each download. Throws Failure (with the failing HRESULT) when it cannot be created.
std::unique_ptr<HttpRequest> CreateXmlHttpRequest();

}  // namespace zelkor::win32
