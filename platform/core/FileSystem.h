// Files: read handles, attributes, existence, the Library folders of the search domains, path text.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vs {

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) { }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_descriptor(other.release()) { }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return m_descriptor; }
    // The descriptor, no longer closed by this owner.
    int release()
    {
        int descriptor = m_descriptor;
        m_descriptor = -1;
        return descriptor;
    }
    void reset(int descriptor = -1)
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }

private:
    int m_descriptor;
};

// A read-only descriptor on the regular file at path, or -1 with errno set (EINVAL for a FIFO, a
// device or a socket, EISDIR for a folder). Nothing else is opened, so no open can block or act on a
// device; the file is checked before opening and again after.
int openRegularFileForReading(std::string const& path);

// A folder of its own under $TMPDIR (else /tmp), NAME-XXXXXX, made 0700, removed with all it holds
// when this object goes; an empty path when it could not be made. It is removed too when this
// process is stopped by SIGTERM, SIGINT or SIGHUP (unless the process handles or ignores the
// signal itself), the child using it (setUser) killed first, so that it can write nothing more there.
class PrivateTemporaryFolder {
public:
    explicit PrivateTemporaryFolder(char const* name);
    PrivateTemporaryFolder(PrivateTemporaryFolder const&) = delete;
    PrivateTemporaryFolder& operator=(PrivateTemporaryFolder const&) = delete;
    ~PrivateTemporaryFolder();
    std::string const& path() const { return m_path; }
    // The child process that works in the folder (0: none).
    void setUser(int processID);

private:
    std::string m_path;
    int m_slot { -1 }; // in the list the signal handler removes
};

// Bytes read from a file, in memory of their own. A large read goes into transparent huge pages
// where the system offers them: each fresh 4 KiB page costs a fault to fill, and the faults of half
// a megabyte cost more than the rest of a metadata request.
class ReadBytes {
public:
    ReadBytes() = default;
    ReadBytes(ReadBytes&& other) noexcept;
    ReadBytes& operator=(ReadBytes&& other) noexcept;
    ReadBytes(ReadBytes const&) = delete;
    ReadBytes& operator=(ReadBytes const&) = delete;
    ~ReadBytes();

    char* data() { return m_data; }
    char const* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return { m_data, m_size }; }
    // Keeps the first size bytes (never grows).
    void truncate(std::size_t size);

private:
    friend class FileHandle;
    explicit ReadBytes(std::size_t capacity);
    char* m_data { nullptr };
    std::size_t m_size { 0 };
    std::size_t m_mappedLength { 0 }; // 0: m_data came from the heap
    void* m_mapping { nullptr };
};

// A read handle on one regular file (FIFOs, devices and folders are not opened). A handle that could not be opened behaves as an empty file:
// its reads give no bytes and its end is offset 0.
class FileHandle {
public:
    static FileHandle forReadingAtPath(std::string const& path);
    FileHandle() = default;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(FileHandle const&) = delete;
    FileHandle& operator=(FileHandle const&) = delete;
    ~FileHandle();

    bool isOpen() const { return m_descriptor >= 0; }
    // Moves to the end and returns that offset, the file's size.
    std::uint64_t seekToEndOfFile();
    void seekToFileOffset(std::uint64_t offset);
    std::uint64_t offsetInFile() const { return m_offset; }
    // Up to length bytes from the current offset (fewer at the end); the offset moves past them.
    std::string readDataOfLength(std::size_t length);
    // The same bytes as readDataOfLength, in memory suited to a large read.
    ReadBytes readBytesOfLength(std::size_t length);

private:
    explicit FileHandle(int descriptor) : m_descriptor(descriptor) { }
    // How many of length bytes the file still holds from the offset (length when not a regular file).
    std::size_t lengthRemaining(std::size_t length) const;
    // Fills up to length bytes from the offset and moves past them; the count read.
    std::size_t readInto(char* bytes, std::size_t length);
    int m_descriptor { -1 };
    std::uint64_t m_offset { 0 };
};

using FileTime = std::chrono::system_clock::time_point;

struct FileAttributes {
    std::uint64_t fileSize { 0 };
    std::optional<FileTime> creationDate; // absent where the file system keeps no birth time
    std::optional<FileTime> modificationDate;
    bool isDirectory { false };
};

// Attributes of the file at path; traverseLink follows a symbolic link to its target.
std::optional<FileAttributes> fileAttributesAtPath(std::string const& path, bool traverseLink);
bool fileExistsAtPath(std::string const& path);
bool fileExistsAtPath(std::string const& path, bool& isDirectory);
// The whole file, when it can be read and is at most maximumSize bytes.
std::optional<std::string> readWholeFile(std::string const& path, std::uint64_t maximumSize);

// Search domains of the Library folder.
enum SearchPathDomainMask : unsigned { NSUserDomainMask = 1, NSLocalDomainMask = 2 };
// The Library folders of the given domains, user first: the user domain is
// ${XDG_DATA_HOME:-$HOME/.local/share}, the local domain /usr/local/share.
std::vector<std::string> librarySearchPaths(unsigned domainMask);

// Path text, by "/" components.
std::string lastPathComponent(std::string const& path);
std::string stringByAppendingPathComponent(std::string const& path, std::string const& component);
std::string pathExtension(std::string const& path);
std::string stringByDeletingLastPathComponent(std::string const& path);

}
