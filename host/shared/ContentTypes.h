// Which content type a file has, as the platform would say: by extension, else by its first bytes.
#pragma once

#include <optional>
#include <string>

namespace host {

// The content type of a document type (its first identifier), found by extension (any case) or by the
// first bytes of the file.
std::optional<std::string> contentTypeForExtension(std::string const& extension);
std::optional<std::string> contentTypeForContents(std::string const& head);
// Extension first; a file whose extension names none of our types is sniffed.
std::optional<std::string> contentTypeForFile(std::string const& path);
// The content type forced by -c, else the file's own; reports when there is none.
std::optional<std::string> resolveContentType(std::string const& path, std::optional<std::string> const& forced);

}
