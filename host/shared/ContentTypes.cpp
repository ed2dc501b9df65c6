// Content types of files, from the table of document types.
#include "host/shared/ContentTypes.h"

#include "host/shared/Terminal.h"

#include "platform/core/DocumentTypes.h"
#include "platform/core/FileSystem.h"

namespace host {

// Of a matched document type only the first of its content types is returned, so a type that lists
// several identifiers always answers with the front one.
std::optional<std::string> contentTypeForExtension(std::string const& extension)
{
    if (auto const* type = vs::documentTypeForExtension(extension))
        return std::string(type->contentTypes.front());
    return std::nullopt;
}

std::optional<std::string> contentTypeForContents(std::string const& head)
{
    if (auto const* type = vs::documentTypeForContents(head))
        return std::string(type->contentTypes.front());
    return std::nullopt;
}

std::optional<std::string> contentTypeForFile(std::string const& path)
{
    // The file is opened only when its extension names no document type; then its first
    // documentSniffBytes bytes decide, and a file that cannot be opened reads as no bytes.
    if (auto type = contentTypeForExtension(vs::pathExtension(path)))
        return type;
    auto handle = vs::FileHandle::forReadingAtPath(path);
    return contentTypeForContents(handle.readDataOfLength(vs::documentSniffBytes));
}

std::optional<std::string> resolveContentType(std::string const& path, std::optional<std::string> const& forced)
{
    // A forced type is returned as given, even when no document type declares it.
    if (forced)
        return forced;
    if (auto type = contentTypeForFile(path))
        return type;
    report(path + ": not a document type Vistrel Pro reads (use -c TYPE to say which it is)");
    return std::nullopt;
}

}
