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

struct Walk {
    std::vector<DocumentEntry> entries;
    std::set<FileIdentity> visited; // every folder entered, so that links cannot make the walk repeat itself
    std::vector<FileIdentity> ancestors; // the folders being walked, to tell a loop from a second way in

    void problem(std::string path, std::string text) { entries.push_back({ std::move(path), std::nullopt, std::move(text) }); }

    void folder(std::string const& path, struct stat const& status);
    void file(std::string const& path);
};

std::string joined(std::string const& folder, std::string const& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool isSidecar(std::string const& name, bool isFolder)
{
    return name.rfind("._", 0) == 0 || (isFolder && name == "__MACOSX");
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

void Walk::folder(std::string const& path, struct stat const& status)
{
    FileIdentity identity { status.st_dev, status.st_ino };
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
    errno = 0;
    while (dirent* entry = ::readdir(directory.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    if (errno != 0)
        problem(path, std::strerror(errno));
    directory.reset();
    std::sort(names.begin(), names.end());
    ancestors.push_back(identity);
    for (auto const& name : names) {
        std::string child = joined(path, name);
        struct stat childStatus {};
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
    if (auto type = contentTypeForExtension(vs::pathExtension(path))) {
        entries.push_back({ path, type, std::nullopt });
        return;
    }
    auto handle = vs::FileHandle::forReadingAtPath(path);
    if (!handle.isOpen()) {
        problem(path, std::strerror(errno));
        return;
    }
    if (auto type = contentTypeForContents(handle.readDataOfLength(vs::documentSniffBytes)))
        entries.push_back({ path, type, std::nullopt });
}

}

std::vector<DocumentEntry> documentEntries(std::vector<std::string> const& paths, bool recursive)
{
    Walk walk;
    for (auto const& path : paths) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            if (recursive)
                walk.folder(path, status);
            else
                walk.problem(path, "is a folder (use -r to read the documents in it)");
            continue;
        }
        // A file named on the command line is answered whatever it is; what is wrong with it is found
        // when it is read, as for a single file.
        walk.entries.push_back({ path, std::nullopt, std::nullopt });
    }
    return walk.entries;
}

}
