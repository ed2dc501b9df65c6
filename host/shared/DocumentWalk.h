// The documents named on a command line: files as given, folders descended in name order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

struct DocumentEntry {
    std::string path;
    // Set when the entry was recognised by its extension or first bytes while walking a folder.
    std::optional<std::string> contentType;
    // Why the entry cannot be answered (a folder without -r, a symbolic link loop, an unreadable
    // folder or file, a FIFO or device): it is reported on its own line and the rest goes on.
    std::optional<std::string> problem;
};

// The entries of paths in the order given. A folder is descended when recursive (its entries sorted
// by name, bytewise; every folder visited once), else it is an entry with a problem. Inside folders,
// only documents are kept (by extension, else by their first bytes); other files are skipped
// silently, as are AppleDouble sidecars ("._NAME", "__MACOSX/"), which belong to their documents.
std::vector<DocumentEntry> documentEntries(std::vector<std::string> const& paths, bool recursive);

}
