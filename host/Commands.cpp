// Helpers shared by the subcommands.
#include "Commands.h"

#include "ContentTypes.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

void report(std::string const& message)
{
    std::cerr << "vistrel: " << message << std::endl;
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
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        report(path + ": " + std::strerror(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        report(path + ": is a folder, not a document");
        return false;
    }
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        report(path + ": " + std::strerror(errno));
        return false;
    }
    ::close(descriptor);
    return true;
}

std::optional<std::string> resolveContentType(std::string const& path, std::optional<std::string> const& forced)
{
    if (forced)
        return forced;
    if (auto type = contentTypeForFile(path))
        return type;
    report(path + ": not a document type Vistrel Pro reads (use -c TYPE to say which it is)");
    return std::nullopt;
}

}
