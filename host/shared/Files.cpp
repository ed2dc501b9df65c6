// Files the commands read and write.
#include "host/shared/Files.h"

#include "host/shared/Terminal.h"

#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {

// Resolves the running executable through /proc/self/exe, then maps a drawing host's folder back
// to the command's. For example, /usr/lib/vistrel/vistrel-draw gives the folder /usr/lib/vistrel;
// dropping its 12 characters of "/lib/vistrel" leaves /usr, so the result is /usr/bin. A
// build-tree build/lib gives build. Any other folder is returned unchanged.
std::string commandFolder()
{
    char executable[4096];
    // readlink does not write a terminating NUL, so the string is built from the returned length
    // rather than from the buffer alone.
    ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0)
        return {};
    std::string folder = vs::stringByDeletingLastPathComponent(std::string(executable, std::size_t(length)));
    // The folder must be strictly longer than the tail, so a bare "/lib" is not matched and is
    // returned as it stands.
    auto endsWith = [&folder](std::string const& tail) {
        return folder.size() > tail.size() && folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith("/lib/vistrel"))
        return folder.substr(0, folder.size() - 12) + "/bin";
    if (endsWith("/lib"))
        return folder.substr(0, folder.size() - 4);
    return folder;
}

// The build-tree place comes first, then the installed one: from /usr/bin the second candidate is
// /usr/bin/../lib/vistrel/NAME. Only existence is tested (F_OK), not whether the file can be read
// or run.
std::string drawingLibraryFile(std::string const& name)
{
    std::string folder = commandFolder();
    if (folder.empty())
        return {};
    for (char const* relative : { "/lib/", "/../lib/vistrel/" }) {
        std::string path = folder + relative + name;
        if (::access(path.c_str(), F_OK) == 0)
            return path;
    }
    return {};
}

std::string pathFromArgument(std::string const& argument)
{
    if (argument.rfind("file://", 0) != 0)
        return argument;
    std::string rest = argument.substr(7);
    // file://host/path: only the local host is ours.
    std::size_t slash = rest.find('/');
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    std::string path;
    for (std::size_t index = 0; index < rest.size(); ++index) {
        // Only a '%' followed by two hex digits is decoded ("%20" becomes a space). Any other '%'
        // is copied literally. Two hex digits give 0 to 255, narrowed to a char.
        if (rest[index] == '%' && index + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[index + 1]))
            && std::isxdigit(static_cast<unsigned char>(rest[index + 2]))) {
            path += char(std::stoi(rest.substr(index + 1, 2), nullptr, 16));
            index += 2;
        } else {
            path += rest[index];
        }
    }
    return path;
}

bool checkReadableFile(std::string const& path)
{
    if (auto problem = unreadableFileProblem(path)) {
        report(path + ": " + *problem);
        return false;
    }
    return true;
}

// stat follows links, so a link to a regular file passes these checks. The open then tests
// permission on the file itself, and its descriptor is closed at once: the answer holds only for
// that moment.
std::optional<std::string> unreadableFileProblem(std::string const& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::string(std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        return std::string("is a folder, not a document");
    // A FIFO would keep the command waiting for a writer; a device is nobody's document.
    if (!S_ISREG(status.st_mode))
        return std::string("not a regular file");
    int descriptor = vs::openRegularFileForReading(path);
    if (descriptor < 0)
        return std::string(errno == EINVAL ? "not a regular file" : std::strerror(errno));
    ::close(descriptor);
    return std::nullopt;
}

// For example, mode 0666 under a umask of 022 gives 0644.
mode_t underUmask(mode_t mode)
{
    // The umask can only be read by setting it; it is put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask;
}

namespace {

// The whole of bytes to descriptor, then its close, whose error (a full disk on a delayed write) counts too.
// Returns the errno of what failed, or 0.
int writeAllAndClose(int descriptor, std::string_view bytes)
{
    // Short writes are resumed from where they stopped, and EINTR is retried. A write that returns
    // 0 is counted as EIO so the loop cannot spin. The descriptor is closed even after a failed
    // write, and the first error found is the one returned.
    int error = 0;
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            error = count < 0 ? errno : EIO;
            break;
        }
        done += std::size_t(count);
    }
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    return error;
}

}

std::optional<std::string> writeFileByRenaming(std::string const& path, std::string const& bytes, mode_t mode)
{
    std::string folder = vs::stringByDeletingLastPathComponent(path);
    if (folder.empty())
        folder = ".";
    // The temporary name sits in the same folder as path, so the rename stays on one filesystem
    // and replaces path in one step. For "out.png" the folder is "." and the pattern is
    // "./.out.png.XXXXXX".
    std::string temporary = vs::stringByAppendingPathComponent(folder, "." + vs::lastPathComponent(path) + ".XXXXXX");
    int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        return folder + ": " + std::strerror(errno);
    // mkstemp creates the file as 0600, so mode is applied here. fchmod is not reduced by the
    // umask; a caller wanting umask behaviour passes underUmask(mode).
    int error = ::fchmod(descriptor, mode) == 0 ? 0 : errno;
    // writeAllAndClose is skipped on this path, so the descriptor must be closed here.
    if (error)
        ::close(descriptor);
    else
        error = writeAllAndClose(descriptor, bytes);
    // rename replaces whatever is at path, a symbolic link included, instead of writing through
    // it.
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        // Only the file made here is removed; path itself was never touched.
        ::unlink(temporary.c_str());
        return path + ": cannot be written (" + std::strerror(error) + ")";
    }
    return std::nullopt;
}

std::optional<std::string> writeFileBelowFolder(
    int folder, std::string const& relativePath, std::string const& bytes, mode_t mode, std::string const& where)
{
    // Splits on '/': "a/b/c.png" gives a, b and c.png. A leading, doubled or trailing slash yields
    // an empty component, so absolute paths and "a//b" are refused by the check below.
    std::vector<std::string> components;
    for (std::size_t start = 0;;) {
        auto slash = relativePath.find('/', start);
        components.push_back(
            relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    for (auto const& component : components) {
        if (component.empty() || component == "." || component == "..")
            return where + ": cannot be written (not a plain path below the folder)";
    }
    // The caller's descriptor is duplicated so the loop can close each level's descriptor, the
    // first included, without closing the caller's.
    int at = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (at < 0)
        return where + ": cannot be written (" + std::strerror(errno) + ")";
    // Every component but the last is a folder: it is made if missing (0777, reduced by the
    // umask), then opened without following links.
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        char const* name = components[index].c_str();
        if (::mkdirat(at, name, 0777) != 0 && errno != EEXIST) {
            int error = errno;
            ::close(at);
            return where + ": cannot be written (" + std::strerror(error) + ")";
        }
        // O_NOFOLLOW: a link planted where a folder goes would take the file out of the folder.
        int next = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is kept before the close so the close cannot overwrite the reason for a failed
        // openat.
        int error = errno;
        ::close(at);
        if (next < 0)
            return where + ": cannot be written (" + components[index]
                + (error == ELOOP || error == ENOTDIR ? std::string(" is not a folder")
                                                      : ": " + std::string(std::strerror(error)))
                + ")";
        at = next;
    }
    std::string const& name = components.back();
    std::string temporary;
    int descriptor = -1;
    // Temporary names are ".NAME.PID.N", for example ".c.png.4242.0". Only EEXIST moves on to the
    // next of at most 100 attempts; any other error stops the loop at once.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%d.%d", int(::getpid()), attempt);
        temporary = "." + name + suffix;
        descriptor = ::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    // When no temporary file could be made, errno still holds the last openat's error.
    int error = descriptor < 0 ? errno : writeAllAndClose(descriptor, bytes);
    // Both names are relative to the same folder descriptor, so the rename replaces the final name
    // in one step, a link there included.
    if (!error && ::renameat(at, temporary.c_str(), at, name.c_str()) != 0)
        error = errno;
    // The temporary file is removed only when it was actually created.
    if (error && descriptor >= 0)
        ::unlinkat(at, temporary.c_str(), 0);
    ::close(at);
    if (error)
        return where + ": cannot be written (" + std::strerror(error) + ")";
    return std::nullopt;
}

std::optional<std::string> writeNewFile(std::string const& path, std::string const& bytes, mode_t mode)
{
    // O_EXCL: whatever is already at that name, a link planted there among others, is never written through.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0)
        return path + ": cannot be written (" + std::strerror(errno) + ")";
    // The file was created by this call, so removing it on failure leaves nothing behind at path.
    if (int error = writeAllAndClose(descriptor, bytes)) {
        ::unlink(path.c_str());
        return path + ": cannot be written (" + std::strerror(error) + ")";
    }
    return std::nullopt;
}

std::optional<std::string> writeFileInPlace(std::string const& path, std::string const& bytes)
{
    // Never through a link, never into a FIFO or device swapped in since the caller looked.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return path + (errno == ELOOP ? std::string(": is a symbolic link; not followed")
                                      : ": cannot be written (" + std::string(std::strerror(errno)) + ")");
    struct stat status {};
    // fstat checks the object actually opened, not whatever the name points to now.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return path + ": not a regular file; a thumbnail replaces only a regular file";
    }
    // Truncating keeps the same inode, so a descriptor the caller holds open reads the new bytes.
    if (::ftruncate(descriptor, 0) != 0) {
        int error = errno;
        ::close(descriptor);
        return path + ": cannot be written (" + std::strerror(error) + ")";
    }
    if (int error = writeAllAndClose(descriptor, bytes))
        return path + ": cannot be written (" + std::strerror(error) + ")";
    return std::nullopt;
}

std::optional<std::string> previewsFolder()
{
    // A relative XDG_CACHE_HOME is ignored and HOME is used instead. For example, HOME=/home/u
    // gives /home/u/.cache/vistrel/previews.
    char const* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/vistrel/previews";
    char const* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/vistrel/previews";
    return std::nullopt;
}

}
