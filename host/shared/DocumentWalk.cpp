// The documents named on a command line: files as given, folders descended in name order.
#include "host/shared/DocumentWalk.h"

#include "host/shared/ContentTypes.h"

#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace host {

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

// The state of one documentEntries call; visited lasts across every folder named, so a folder
// reached from two of them is descended once, while rootLength is set anew for each.
struct Walk {
    std::vector<DocumentEntry> entries;
    std::size_t rootLength = 0; // of the folder being walked, with its '/'
    std::set<FileIdentity> visited; // every folder entered, so that links cannot make the walk repeat itself
    std::vector<FileIdentity> ancestors; // the folders being walked, to tell a loop from a second way in

    // Strips the root prefix: with rootLength 5 for "docs", "docs/a/b.ai" gives "a/b.ai"; the min
    // keeps a path shorter than the root from throwing.
    std::string relative(std::string const& path) const { return path.substr(std::min(rootLength, path.size())); }
    void problem(std::string path, std::string text)
    {
        auto below = relative(path);
        entries.push_back({ std::move(path), std::nullopt, std::move(text), std::move(below) });
    }

    void folder(std::string const& path, struct stat const& status);
    void file(std::string const& path);
};

// "docs" and "x" give "docs/x"; "docs/" and "x" give "docs/x" too, with no doubled slash.
std::string joined(std::string const& folder, std::string const& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Trailing slashes are dropped first, but a lone "/" is kept: "a/b/" gives "b", "/" gives "/".
std::string lastComponent(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isSidecar(std::string const& name, bool isFolder)
{
    // rfind at position 0 tests for the "._" prefix; such names are skipped whatever they are,
    // "__MACOSX" only when it is a folder.
    return name.rfind("._", 0) == 0 || (isFolder && name == "__MACOSX");
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

void Walk::folder(std::string const& path, struct stat const& status)
{
    FileIdentity identity { status.st_dev, status.st_ino };
    // A folder already on the current path is reported as a loop; one merely seen before through
    // another path is skipped without a word.
    if (std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end()) {
        problem(path, "symbolic link loop: leads back into a folder it is in");
        return;
    }
    if (!visited.insert(identity).second)
        return;
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
    if (!directory) {
        problem(path, std::strerror(errno));
        return;
    }
    std::vector<std::string> names;
    // Cleared so that a nonzero errno once readdir returns null means a read error rather than the
    // end; the names read before it are still walked.
    errno = 0;
    while (dirent* entry = ::readdir(directory.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    if (errno != 0)
        problem(path, std::strerror(errno));
    // Closed before descending, so the open directories do not pile up with the depth of the tree.
    directory.reset();
    // Sorting std::string compares bytewise, which gives the name order the walk promises.
    std::sort(names.begin(), names.end());
    ancestors.push_back(identity);
    for (auto const& name : names) {
        std::string child = joined(path, name);
        struct stat childStatus {};
        // stat follows links; when it fails, ELOOP marks a loop, and ENOENT while lstat still
        // finds the entry marks a link whose target is gone.
        if (::stat(child.c_str(), &childStatus) != 0) {
            int error = errno;
            struct stat link {};
            if (error == ELOOP)
                problem(child, "symbolic link loop");
            else if (error == ENOENT && ::lstat(child.c_str(), &link) == 0)
                problem(child, "symbolic link to nothing");
            else
                problem(child, std::strerror(error));
            continue;
        }
        bool isFolder = S_ISDIR(childStatus.st_mode);
        // Tested only after stat succeeds, so a broken "._NAME" link is still reported as a
        // problem.
        if (isSidecar(name, isFolder))
            continue;
        // A link to a folder is not followed, as find does not: one planted link would otherwise take
        // the walk out of the tree (to /usr, or to / and on into /proc). A link to a document is read.
        struct stat link {};
        if (isFolder && ::lstat(child.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            continue;
        if (isFolder)
            folder(child, childStatus);
        else if (S_ISREG(childStatus.st_mode))
            file(child);
        else
            problem(child, "not a regular file");
    }
    ancestors.pop_back();
}

void Walk::file(std::string const& path)
{
    // A file whose extension matches no type and whose first bytes match none gets no entry at
    // all; only a file that cannot be opened is reported.
    if (auto type = contentTypeForExtension(vs::pathExtension(path))) {
        entries.push_back({ path, type, std::nullopt, relative(path) });
        return;
    }
    auto handle = vs::FileHandle::forReadingAtPath(path);
    if (!handle.isOpen()) {
        problem(path, std::strerror(errno));
        return;
    }
    if (auto type = contentTypeForContents(handle.readDataOfLength(vs::documentSniffBytes)))
        entries.push_back({ path, type, std::nullopt, relative(path) });
}

}

std::optional<Shard> parseShard(std::string const& text, std::string& error)
{
    // The message is set before any check so that every early return carries it; success clears
    // it. "0/4" passes, "4/4" and "/4" do not.
    error = "--shard " + text + ": give I/N, shard I of N, with 0 <= I < N (0/4 to 3/4 split an archive in four)";
    auto slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    auto number = [](std::string const& digits) -> std::optional<std::uint64_t> {
        // At most nine digits keeps stoull far from overflow.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoull(digits);
    };
    auto index = number(text.substr(0, slash));
    auto count = number(text.substr(slash + 1));
    if (!index || !count || *count < 1 || *index >= *count)
        return std::nullopt;
    error.clear();
    return Shard { *index, *count };
}

std::uint64_t pathHash(std::string const& relativePath)
{
    // FNV-1a: each byte is xored in, then the hash is multiplied by the prime, wrapping modulo
    // 2^64.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : relativePath) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint64_t shardOfPath(std::string const& relativePath, std::uint64_t count)
{
    // A count of zero gives shard 0 instead of dividing by zero.
    return count ? pathHash(relativePath) % count : 0;
}

std::vector<DocumentEntry> entriesInShard(std::vector<DocumentEntry> entries, Shard const& shard)
{
    std::erase_if(entries,
        [&](DocumentEntry const& entry) { return shardOfPath(entry.relativePath, shard.count) != shard.index; });
    return entries;
}

std::vector<DocumentEntry> documentEntries(std::vector<std::string> const& paths, bool recursive)
{
    Walk walk;
    for (auto const& path : paths) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            if (recursive) {
                // Counts the slash that joined adds: "docs" and "docs/" both give 5.
                walk.rootLength = path.empty() || path.back() == '/' ? path.size() : path.size() + 1;
                walk.folder(path, status);
            } else {
                walk.rootLength = 0;
                // Zero makes the problem entry's relative path the whole path as given.
                walk.problem(path, "is a folder (use -r to read the documents in it)");
            }
            continue;
        }
        // A file named on the command line is answered whatever it is; what is wrong with it is found
        // when it is read, as for a single file.
        walk.entries.push_back({ path, std::nullopt, std::nullopt, lastComponent(path) });
    }
    return walk.entries;
}

}
