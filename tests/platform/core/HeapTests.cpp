// The heap a request is about to fill is mapped ahead, in one call, not page by page.
#include "platform/core/Heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

long minorFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}

TEST(Heap, BuffersInAPrefaultedHeapAreFilledWithoutAFaultForEachPage)
{
    // As in the drawing host: buffers of a megabyte come from the heap, which keeps its free top.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    constexpr std::size_t megabyte = std::size_t(1) << 20, buffers = 8;
    std::size_t const pages = buffers * megabyte / std::size_t(::sysconf(_SC_PAGESIZE));

    vs::prefaultHeap(buffers * megabyte + megabyte);
    long const before = minorFaults();
    std::vector<std::unique_ptr<char[]>> filled;
    for (std::size_t index = 0; index < buffers; ++index) {
        filled.emplace_back(new char[megabyte]);
        std::memset(filled.back().get(), int(index + 1), megabyte);
    }
    long const faults = minorFaults() - before;
    // Faulted one by one, the buffers would take a fault for each of their pages.
    EXPECT_LT(faults, long(pages / 8)) << faults << " faults filling " << pages << " pages";
    EXPECT_EQ(filled.back()[megabyte - 1], char(buffers));
}
