/*
 * Rounds a buffer's range inward to whole pages before each madvise call, because madvise takes
 * only page-aligned ranges. It asks for huge pages over the 2 MiB-aligned part and, when populate
 * is set, for the whole-page part to be mapped at once. Its results are never checked.
 */
#include "posix/fresh_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zelkor {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it
#endif

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// Both assume unit is a power of two: with 2 MiB (0x200000), RoundUp(0x201000) gives 0x400000 and
// RoundDown(0x201000) gives 0x200000.
uintptr_t RoundUp(uintptr_t value, uintptr_t unit) { return (value + unit - 1) & ~(unit - 1); }
uintptr_t RoundDown(uintptr_t value, uintptr_t unit) { return value & ~(unit - 1); }

}  // namespace

void AdviseFreshBuffer(void* data, size_t size, bool populate) {
  if (size < kHugePage) return;  // small buffers fault in a handful of pages anyway
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t huge_start = RoundUp(start, kHugePage);
  // Rounding inward keeps the advice inside the buffer, so a buffer that straddles one boundary
  // may hold no whole huge page at all.
  const uintptr_t huge_end = RoundDown(start + size, kHugePage);
  if (huge_end > huge_start)
    madvise(reinterpret_cast<void*>(huge_start), huge_end - huge_start, MADV_HUGEPAGE);
  if (populate) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = RoundUp(start, page);
    const uintptr_t end = RoundDown(start + size, page);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
  }
}

}  // namespace zelkor
