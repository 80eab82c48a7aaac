#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/base/failure.h"

namespace zelkor::win32 {

// The system's standard message text for an error code, without the trailing line break.
std::string SystemMessageText(int32_t code);

// A failed call as a Failure: the description the failing object left in the thread's error
// information, or else the system's text for the code.
Failure FailureFrom(HRESULT hr);

}  // namespace zelkor::win32
