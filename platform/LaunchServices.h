// What kind of document a file is, as the desktop's shared MIME database names it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vs {

// The MIME type for a file name by the database's globs (longest, highest-weighted match);
// "application/octet-stream" when none matches.
std::string mimeTypeForPath(std::string const& path);
// The database's English comment for a MIME type ("Adobe Illustrator document").
std::optional<std::string> commentForMimeType(std::string const& mimeType);
// The kind string of a document: the comment of its MIME type; folders are "Folder".
std::optional<std::string> LSCopyKindStringForPath(std::string const& path);
// The generic icon name the database gives a MIME type (e.g. "image-x-generic"), or none.
std::optional<std::string> genericIconForMimeType(std::string const& mimeType);

// Where the MIME database lives: $XDG_DATA_HOME/mime, then each of $XDG_DATA_DIRS/mime
// (default /usr/local/share:/usr/share).
std::vector<std::string> mimeDatabaseDirectories();

}
