// Files through POSIX calls.
#include "platform/core/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vs {

int openRegularFileForReading(std::string const& path)
{
    // Looked at before opening: opening a FIFO waits for a writer, and opening a device can act on it.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return -1;
    if (!S_ISREG(before.st_mode)) {
        errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Non-blocking and checked again after, for a file swapped for a FIFO in between.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return -1;
    struct stat after {};
    if (::fstat(descriptor, &after) != 0 || !S_ISREG(after.st_mode) || after.st_dev != before.st_dev
        || after.st_ino != before.st_ino) {
        ::close(descriptor);
        errno = EINVAL;
        return -1;
    }
    int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return descriptor;
}

FileHandle FileHandle::forReadingAtPath(std::string const& path)
{
    return FileHandle(openRegularFileForReading(path));
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : m_descriptor(other.m_descriptor)
    , m_offset(other.m_offset)
{
    other.m_descriptor = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = other.m_descriptor;
        m_offset = other.m_offset;
        other.m_descriptor = -1;
    }
    return *this;
}

FileHandle::~FileHandle()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::uint64_t FileHandle::seekToEndOfFile()
{
    if (m_descriptor < 0)
        return 0;
    off_t end = ::lseek(m_descriptor, 0, SEEK_END);
    m_offset = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    return m_offset;
}

void FileHandle::seekToFileOffset(std::uint64_t offset)
{
    m_offset = offset;
}

std::size_t FileHandle::lengthRemaining(std::size_t length) const
{
    // Never reserve (and zero) more than the file still holds: a 512 KiB window over a small file
    // would otherwise cost its page faults for nothing.
    struct stat status {};
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return length;
    std::uint64_t size = std::uint64_t(status.st_size);
    std::uint64_t remaining = m_offset < size ? size - m_offset : 0;
    return remaining < length ? std::size_t(remaining) : length;
}

std::size_t FileHandle::readInto(char* bytes, std::size_t length)
{
    std::size_t filled = 0;
    while (filled < length) {
        ssize_t count = ::pread(m_descriptor, bytes + filled, length - filled, off_t(m_offset + filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filled += std::size_t(count);
    }
    m_offset += filled;
    return filled;
}

std::string FileHandle::readDataOfLength(std::size_t length)
{
    std::string bytes;
    if (m_descriptor < 0 || (length = lengthRemaining(length)) == 0)
        return bytes;
    bytes.resize(length);
    bytes.resize(readInto(bytes.data(), length));
    return bytes;
}

ReadBytes FileHandle::readBytesOfLength(std::size_t length)
{
    if (m_descriptor < 0 || (length = lengthRemaining(length)) == 0)
        return {};
    ReadBytes bytes(length);
    bytes.truncate(readInto(bytes.data(), length));
    return bytes;
}

namespace {

// Below this a read goes to the heap: a huge page is zeroed whole, 2 MiB for a few pages' worth.
constexpr std::size_t hugePageReadMinimum = 128 * 1024;
constexpr std::size_t hugePageSize = 2 * 1024 * 1024;

// The last huge-page range a thread let go of, kept for its next read: a folder's documents then
// reuse one range instead of each zeroing a fresh 2 MiB page.
struct SpareRange {
    void* mapping { nullptr };
    std::size_t length { 0 };
    ~SpareRange()
    {
        if (mapping)
            ::munmap(mapping, length);
    }
};
thread_local SpareRange spareRange;

char* alignedToHugePage(void* mapping)
{
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(mapping) + hugePageSize - 1) & ~std::uintptr_t(hugePageSize - 1));
}

}

ReadBytes::ReadBytes(std::size_t capacity)
    : m_size(capacity)
{
    if (capacity >= hugePageReadMinimum) {
        // A huge page needs an aligned 2 MiB range: map one more huge page's worth and align within it.
        std::size_t rounded = (capacity + hugePageSize - 1) / hugePageSize * hugePageSize;
        std::size_t length = rounded + hugePageSize;
        if (spareRange.mapping && spareRange.length >= length) {
            m_mapping = std::exchange(spareRange.mapping, nullptr);
            m_mappedLength = spareRange.length;
            m_data = alignedToHugePage(m_mapping);
            return;
        }
        void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) {
            m_data = alignedToHugePage(mapping);
            // Only advice: without huge pages the range fills page by page, as heap memory would.
            ::madvise(m_data, rounded, MADV_HUGEPAGE);
            m_mapping = mapping;
            m_mappedLength = length;
            return;
        }
    }
    m_data = static_cast<char*>(std::malloc(capacity));
    if (!m_data)
        throw std::bad_alloc();
}

ReadBytes::ReadBytes(ReadBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_mappedLength(std::exchange(other.m_mappedLength, 0))
    , m_mapping(std::exchange(other.m_mapping, nullptr))
{
}

ReadBytes& ReadBytes::operator=(ReadBytes&& other) noexcept
{
    ReadBytes moved(std::move(other));
    std::swap(m_data, moved.m_data);
    std::swap(m_size, moved.m_size);
    std::swap(m_mappedLength, moved.m_mappedLength);
    std::swap(m_mapping, moved.m_mapping);
    return *this;
}

ReadBytes::~ReadBytes()
{
    if (!m_mapping) {
        std::free(m_data);
        return;
    }
    if (!spareRange.mapping) {
        spareRange.mapping = m_mapping;
        spareRange.length = m_mappedLength;
        return;
    }
    ::munmap(m_mapping, m_mappedLength);
}

void ReadBytes::truncate(std::size_t size)
{
    m_size = std::min(m_size, size);
}

namespace {

FileTime fileTime(struct statx_timestamp const& stamp)
{
    return FileTime(std::chrono::duration_cast<FileTime::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

}

std::optional<FileAttributes> fileAttributesAtPath(std::string const& path, bool traverseLink)
{
    struct statx status {};
    int flags = traverseLink ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return std::nullopt;
    FileAttributes attributes;
    attributes.fileSize = status.stx_size;
    attributes.isDirectory = S_ISDIR(status.stx_mode);
    if (status.stx_mask & STATX_MTIME)
        attributes.modificationDate = fileTime(status.stx_mtime);
    // Some file systems answer a birth time of the epoch itself when they keep none.
    if ((status.stx_mask & STATX_BTIME) && (status.stx_btime.tv_sec != 0 || status.stx_btime.tv_nsec != 0))
        attributes.creationDate = fileTime(status.stx_btime);
    return attributes;
}

bool fileExistsAtPath(std::string const& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool fileExistsAtPath(std::string const& path, bool& isDirectory)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    isDirectory = S_ISDIR(status.st_mode);
    return true;
}

std::optional<std::string> readWholeFile(std::string const& path, std::uint64_t maximumSize)
{
    auto handle = FileHandle::forReadingAtPath(path);
    if (!handle.isOpen())
        return std::nullopt;
    std::uint64_t size = handle.seekToEndOfFile();
    if (size > maximumSize)
        return std::nullopt;
    handle.seekToFileOffset(0);
    return handle.readDataOfLength(std::size_t(size));
}

std::vector<std::string> librarySearchPaths(unsigned domainMask)
{
    std::vector<std::string> paths;
    if (domainMask & NSUserDomainMask) {
        char const* dataHome = std::getenv("XDG_DATA_HOME");
        char const* home = std::getenv("HOME");
        if (dataHome && dataHome[0] == '/')
            paths.emplace_back(dataHome);
        else if (home && home[0])
            paths.push_back(std::string(home) + "/.local/share");
    }
    if (domainMask & NSLocalDomainMask)
        paths.emplace_back("/usr/local/share");
    return paths;
}

std::string lastPathComponent(std::string const& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    if (slash == std::string::npos || trimmed.size() == 1)
        return trimmed;
    return trimmed.substr(slash + 1);
}

std::string stringByAppendingPathComponent(std::string const& path, std::string const& component)
{
    if (path.empty())
        return component;
    if (path.back() == '/')
        return path + component;
    return path + "/" + component;
}

std::string pathExtension(std::string const& path)
{
    std::string name = lastPathComponent(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

std::string stringByDeletingLastPathComponent(std::string const& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return trimmed.substr(0, slash);
}

namespace {

// The folders to remove when a signal stops the process: fixed slots, so that the handler reads
// them without locks or allocation. A slot is in use while its state is 1.
struct FolderSlot {
    std::atomic<int> state { 0 };
    std::atomic<pid_t> owner { 0 }; // the process that made it (a forked child has a copy of the list)
    std::atomic<pid_t> user { 0 };
    char path[PATH_MAX] {};
};
constexpr int folderSlotCount = 32;
FolderSlot folderSlots[folderSlotCount];
int const stoppingSignals[] = { SIGTERM, SIGINT, SIGHUP };

// An entry as getdents64 gives it.
struct DirectoryEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Removes what the folder holds (gs writes plain files there; a folder in it is removed when empty)
// and the folder: system calls only.
void removeFolderNow(char const* path)
{
    int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folder >= 0) {
        alignas(8) char entries[4096];
        for (long count; (count = ::syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0;) {
            for (long at = 0; at < count;) {
                auto* entry = reinterpret_cast<DirectoryEntry const*>(entries + at);
                if (std::strcmp(entry->name, ".") != 0 && std::strcmp(entry->name, "..") != 0)
                    ::unlinkat(folder, entry->name, entry->type == DT_DIR ? AT_REMOVEDIR : 0);
                at += entry->length;
            }
        }
        ::close(folder);
    }
    ::rmdir(path);
}

void removeFoldersAndStop(int signal)
{
    pid_t self = ::getpid();
    auto const ours = [self](FolderSlot const& slot) { return slot.state.load() == 1 && slot.owner.load() == self; };
    for (auto& slot : folderSlots) {
        if (pid_t user = slot.user.load(); ours(slot) && user > 0) {
            ::kill(user, SIGKILL);
            ::waitpid(user, nullptr, 0);
        }
    }
    // Twice: a folder made inside another one (an engine's in the drawing host's) may come after it.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& slot : folderSlots) {
            if (ours(slot))
                removeFolderNow(slot.path);
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void handleStoppingSignals()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int signal : stoppingSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
                continue; // the process's own handling, or nohup's ignoring, stays
            struct sigaction handler {};
            handler.sa_handler = removeFoldersAndStop;
            sigemptyset(&handler.sa_mask);
            for (int other : stoppingSignals)
                sigaddset(&handler.sa_mask, other);
            ::sigaction(signal, &handler, nullptr);
        }
    });
}

}

PrivateTemporaryFolder::PrivateTemporaryFolder(char const* name)
{
    char const* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return;
    m_path = pattern;
    if (m_path.size() >= PATH_MAX)
        return;
    handleStoppingSignals();
    for (int index = 0; index < folderSlotCount; ++index) {
        int free = 0;
        if (!folderSlots[index].state.compare_exchange_strong(free, 2))
            continue;
        auto& slot = folderSlots[index];
        std::memcpy(slot.path, m_path.c_str(), m_path.size() + 1);
        slot.owner = ::getpid();
        slot.user = 0;
        slot.state = 1;
        m_slot = index;
        break;
    }
}

void PrivateTemporaryFolder::setUser(int processID)
{
    if (m_slot >= 0)
        folderSlots[m_slot].user = processID;
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    if (m_slot >= 0)
        folderSlots[m_slot].state = 0;
    if (m_path.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
    // remove_all ends with remove(), whose unlink a fence that lets folders be removed but no file
    // beside them refuses: then the folder, empty by now, goes by rmdir.
    ::rmdir(m_path.c_str());
}

}
