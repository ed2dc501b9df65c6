// Fresh memory is paid for page by page: the first touch of each page traps into the kernel, and on
// a virtual machine that keeps shadow page tables each trap costs well over ten microseconds. A
// process that lives for one picture touches a few hundred such pages, so the library and the
// engines map the pages they are about to fill in one call instead. Shared by the library and the
// engines it runs, header only, as the engines link nothing of ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace vs {

// Takes about `bytes` of the main heap, maps all of its pages at once and gives it back, so that
// the allocations that follow from the main heap find their pages present. Only allocations below
// malloc's mapping threshold come from there, and only while the heap keeps its free top (a trim
// threshold above `bytes`); a block malloc maps apart, or one taken on another thread's arena, is
// left alone. Best effort: without MADV_POPULATE_WRITE (Linux before 5.14) the pages are faulted
// in one by one as before.
inline void prefaultHeap(std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    // volatile: a compiler may otherwise see through the pair and drop both calls.
    void* volatile block = std::malloc(bytes);
    if (!block)
        return;
    auto const start = reinterpret_cast<std::uintptr_t>(block);
    // The main heap lies below its break, the mappings above it.
    if (start + bytes <= reinterpret_cast<std::uintptr_t>(::sbrk(0))) {
        std::uintptr_t const pageMask = std::uintptr_t(::sysconf(_SC_PAGESIZE)) - 1;
        std::uintptr_t const first = (start + pageMask) & ~pageMask, last = (start + bytes) & ~pageMask;
        if (last > first)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
    std::free(block);
#else
    (void)bytes;
#endif
}

}
