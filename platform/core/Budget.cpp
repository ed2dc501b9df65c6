// The request budget, kept per thread: the host may run several requests side by side.
#include "platform/core/Budget.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace vs {

namespace {

// The absolute cap on decoded pixels (the image module's maximumImagePixels).
constexpr std::int64_t absoluteDecodedPixels = 100'000'000;

struct ThreadBudget {
    bool open { false };
    std::chrono::steady_clock::time_point deadline {};
    std::int64_t decodedPixels { absoluteDecodedPixels };
    std::uint64_t memoryBytes { requestMemoryBytes };
};

thread_local ThreadBudget t_budget;

// The line the process deadline writes, made before it is armed: the signal handler only writes it.
char deadlineLine[4096];
std::size_t deadlineLineLength = 0;
int deadlineDescriptor = STDERR_FILENO;

void endAtDeadline(int)
{
    // Only async-signal-safe calls here: the process may be anywhere, in malloc included.
    ssize_t written = ::write(deadlineDescriptor, deadlineLine, deadlineLineLength);
    (void)written;
    ::_exit(1);
}

}

bool limitProcessMemory(std::uint64_t memoryBytes, unsigned threads)
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory is terabytes of private mappings: under it no such limit can
    // hold, and the run that checks it bounds the memory from outside.
    (void)memoryBytes;
    (void)threads;
    return true;
#endif
    rlimit stack {};
    std::uint64_t stackBytes = ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
        ? std::uint64_t(stack.rlim_cur)
        : 8ull << 20;
    rlimit limit {};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0)
        return false;
    rlim_t wanted = rlim_t(memoryBytes + std::uint64_t(threads) * stackBytes);
    // Never above what the process was given, nor above the hard limit.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted)
        return true;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    return ::setrlimit(RLIMIT_DATA, &limit) == 0;
}

void armProcessDeadline(std::string const& line, int descriptor, std::chrono::milliseconds wallTime)
{
    disarmProcessDeadline();
    deadlineDescriptor = descriptor;
    deadlineLineLength = std::min(line.size(), sizeof deadlineLine);
    std::memcpy(deadlineLine, line.data(), deadlineLineLength);
    struct sigaction action {};
    action.sa_handler = endAtDeadline;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    itimerval timer {};
    timer.it_value.tv_sec = wallTime.count() / 1000;
    timer.it_value.tv_usec = (wallTime.count() % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void disarmProcessDeadline()
{
    itimerval none {};
    ::setitimer(ITIMER_REAL, &none, nullptr);
}

ProcessMemory processMemory(pid_t process)
{
    char path[32];
    if (process > 0)
        std::snprintf(path, sizeof path, "/proc/%d/statm", int(process));
    else
        std::snprintf(path, sizeof path, "/proc/self/statm");
    // statm: total, resident (pages).
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return {};
    unsigned long long total = 0, resident = 0;
    int read = std::fscanf(file, "%llu %llu", &total, &resident);
    std::fclose(file);
    std::uint64_t const page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    return read == 2 ? ProcessMemory { total * page, resident * page } : ProcessMemory {};
}

RequestBudget::RequestBudget(double shownPixels, std::chrono::milliseconds wallTime, std::uint64_t memoryBytes)
{
    // A request started inside another (the page's picture inside a preview) shares its budget.
    if (t_budget.open)
        return;
    m_outermost = true;
    t_budget.open = true;
    t_budget.deadline = std::chrono::steady_clock::now() + wallTime;
    t_budget.memoryBytes = memoryBytes;
    double wanted = shownPixels > 0 ? shownPixels * double(decodedPixelsPerShownPixel) : double(absoluteDecodedPixels);
    t_budget.decodedPixels = std::int64_t(std::clamp(wanted, double(minimumDecodedPixels), double(absoluteDecodedPixels)));
}

RequestBudget::~RequestBudget()
{
    if (m_outermost)
        t_budget = ThreadBudget {};
}

std::chrono::steady_clock::time_point requestDeadline()
{
    return t_budget.open ? t_budget.deadline : std::chrono::steady_clock::now() + requestWallTime;
}

std::int64_t requestDecodedPixelLimit()
{
    return t_budget.decodedPixels;
}

std::uint64_t childMemoryLimit(std::uint64_t answerRoom)
{
    std::uint64_t used = processMemory().resident + answerRoom;
    std::uint64_t memory = t_budget.memoryBytes;
    std::uint64_t left = used < memory ? memory - used : 0;
    return std::max(left, minimumChildMemoryBytes);
}

}
