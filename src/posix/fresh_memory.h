#pragma once

#include <cstddef>

namespace zelkor {

// Asks the kernel to back a large buffer that is about to be filled with huge pages where
// they are to be had, and, with `populate`, to map all of it in one call. A first touch of a
// 4 KiB page costs a fault each (tens of microseconds on a virtual machine); a 4 MB answer
// written page by page pays that a thousand times. Only advice: any refusal is ignored.
void AdviseFreshBuffer(void* data, size_t size, bool populate);

}  // namespace zelkor
